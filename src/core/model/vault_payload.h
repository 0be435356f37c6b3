#pragma once

#include <cstdint>
#include <string>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::model {

// The vault payload as a document: exactly the eleven keys config, clients, invoices, services, accounts,
// journal, openings, budget, journalMeta, _tombstones, _rev in that order; absent values written as
// [] / null / {} (journalMeta null when unset).
Json vaultPayload(const State& state);

// The only writer of the stored payload text (JSON.stringify-identical).
std::string serializeVault(const State& state);

// The disk-backup variant: the first nine keys, then exportedAt and version 3; config without
// lockPinHash and bizKey; no _tombstones, no _rev.
Json snapshotPayload(const State& state, std::int64_t nowMs);

// A parsed payload is usable when it is an object whose present collections are arrays and whose present
// config, openings and budget are objects (null counts as absent). Otherwise the data is corrupt.
bool payloadTypesValid(const Json& payload);

// Replaces the persistent part of the state with the payload's (absent parts get their empty values).
// The payload must have passed payloadTypesValid.
void applyPayload(State& state, const Json& payload);
void applyPayload(State& state, Json&& payload);

// Empties the persistent part (data locked away or unreadable): what is left is never worth writing.
void clearPersistent(State& state);

// The data part of leaving this installation empty after sync was switched off: default profile, empty
// collections, protection off. Normalising, saving, dropping what the screens held and rendering are the
// caller's.
void wipeLocalData(State& state);

}
