#pragma once

// The application state, the vault payload and the record shapes. Records stay ordered JSON documents so
// unknown fields of stored records survive a load-save round trip.
#include "core/model/config.h"
#include "core/model/identifiers.h"
#include "core/model/records.h"
#include "core/model/state.h"
#include "core/model/vault_payload.h"
#include "core/model/vault_snapshot.h"
