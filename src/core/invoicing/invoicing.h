#pragma once

// Public face of core/invoicing.
#include "core/invoicing/calc.h"
#include "core/invoicing/invoice_list.h"
#include "core/invoicing/lifecycle.h"
#include "core/invoicing/schedule.h"
#include "core/invoicing/sending.h"
