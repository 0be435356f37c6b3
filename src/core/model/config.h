#pragma once

#include "core/util/json.h"

namespace fenira::model {

// The business profile a first run starts from, with every default. A fresh copy on each call.
Json DEFAULT_CONFIG();

// The synchronisation and accounting settings blocks as normalisation creates them.
Json defaultSyncConfig();
Json defaultAccountingConfig();

// The keyboard shortcut defaults by name: newInvoice mod+n, save mod+s, lock mod+l, search mod+f.
Json defaultShortcuts();

}
