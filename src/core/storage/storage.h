#pragma once

// The vault on disk: normalisation of adopted data, the crash-safe vault file with its generations and
// rescue copies, the store mirror, the start-up load and the strictly ordered save pipeline.
#include "core/storage/file_access.h"
#include "core/storage/key_value_store.h"
#include "core/storage/load.h"
#include "core/storage/normalize.h"
#include "core/storage/save.h"
#include "core/storage/vault.h"
