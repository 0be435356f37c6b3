#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::model {

// One part of a snapshot: a record of a collection, or a whole member (config, openings, budget, journalMeta,
// _rev). Never changed once made, so the save worker reads it while the UI thread goes on with the state, and
// later snapshots share it for as long as the state holds an equal value.
using SharedPart = std::shared_ptr<const Json>;

// The vault payload of a state at one moment, immutable. Members hold what serializeVault writes for them
// (null, [] or {} where the state holds something else).
struct VaultSnapshot {
    SharedPart config;
    std::vector<SharedPart> clients;
    std::vector<SharedPart> invoices;
    std::vector<SharedPart> services;
    std::vector<SharedPart> accounts;
    std::vector<SharedPart> journal;
    SharedPart openings;
    SharedPart budget;
    SharedPart journalMeta;
    std::vector<SharedPart> tombstones;
    SharedPart rev;
};
using SnapshotHandle = std::shared_ptr<const VaultSnapshot>;

// The payload text of a snapshot: byte for byte what serializeVault gave for the state it was taken from.
std::string serializeSnapshot(const VaultSnapshot& snapshot);

// A snapshot that takes the persistent part of a state nobody else uses (such as one loaded on the worker for
// this purpose) without copying it.
SnapshotHandle snapshotFrom(State&& state);

// Takes the snapshots of one state on the UI thread. Copying or serialising a large book there would stall the
// interface at every save, so each part is compared with the previous snapshot's and shared when equal (also
// when a record moved: it is found by its id); only what changed is copied. Comparing costs a fraction of
// serialising. Holds a copy of the data: clear() it when the data leaves memory (lock, reset).
class SnapshotTaker {
public:
    SnapshotHandle take(const State& state);
    // A copy of freshly loaded data made off the UI thread, so that the first take after a load or an unlock
    // shares instead of copying the whole book.
    void prime(SnapshotHandle snapshot) { m_last = std::move(snapshot); }
    void clear() { m_last.reset(); }
    bool holdsData() const { return m_last != nullptr; }

private:
    SnapshotHandle m_last;
};

}
