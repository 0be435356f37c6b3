#pragma once

// Public face of core/util: exact numbers, JSON, text, dates, formats, escaping and identifiers.
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/format.h"
#include "core/util/html.h"
#include "core/util/ids.h"
#include "core/util/js_number.h"
#include "core/util/json.h"
#include "core/util/json_hash.h"
#include "core/util/result.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"
