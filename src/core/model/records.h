#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::model {

// The live client record with that id, or nullptr.
const Json* findClient(const State& state, std::string_view id);
Json* findClient(State& state, std::string_view id);

// The client for an invoice's documents: the snapshot frozen at save, else the live record, else null.
Json invoiceClient(const State& state, const Json& invoice);

// A hybrid logical clock "millis.counter".
struct Clock {
    std::int64_t millis = 0;
    std::int64_t counter = 0;
    auto operator<=>(const Clock&) const = default;
};
std::optional<Clock> parseClock(std::string_view text);
std::string formatClock(const Clock& clock);

// Records an explicit user deletion for synchronisation; does nothing unless config.sync.enabled.
// `coll` is the collection name ("invoices", "clients", ...). Never fails.
void recordTombstone(
    State& state, std::string_view id, std::string_view coll, std::string_view deviceId, std::int64_t nowMs);

}
