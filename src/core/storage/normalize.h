#pragma once

#include <cstdint>
#include <string>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::storage {

// What normalisation needs from outside: the device identifier ("" while unknown) and the time.
struct NormalizeContext {
    std::string deviceId;
    std::int64_t nowMs = 0;
};

// Counts of the identity repair of one collection.
struct DesaliasCounts {
    int alias = 0;
    int ids = 0;
};

struct NormalizeReport {
    DesaliasCounts invoices;
    DesaliasCounts clients;
    DesaliasCounts services;
};

// Brings adopted stored data to today's record shapes in place: profile defaults, service catalogue, invoice
// lines, record identities, containers, accounting settings and synchronisation metadata. Keeps every valid
// value (historical VAT rates on documents included) and unknown fields. Idempotent.
NormalizeReport normalizeData(model::State& state, const NormalizeContext& context);

// Identity repair of one collection: an element whose id (as text) is empty or repeats an earlier one gets a
// new uid2. Arrays hold values, so two positions can never share one object here; `alias` stays 0.
DesaliasCounts desaliasCollection(Json& array, const NormalizeContext& context);

// Window-envelope profile values: a known layout id, else `fallback` when that is one, else "none"; an
// offset rounded to the nearest 0.5 mm and clamped to -5..5 (anything that is not a finite number gives 0).
std::string normalizePostalLayout(const Json& value, std::string_view fallback = {});
double clampPostalOffset(const Json& value);

// JavaScript Date.parse for the ISO forms stored records use ("2026-03-05", "2026-03-05T10:20:30.123Z",
// with or without offset); nullopt otherwise. A date-time without offset is read as UTC so that every
// device computes the same value.
std::optional<std::int64_t> parseIsoMillis(std::string_view text);

}
