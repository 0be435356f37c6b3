#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace fenira::util {

// JavaScript Number(value) for a JSON value: null → 0, bool → 0/1, text per StringToNumber,
// arrays through their text form, objects → NaN. An absent value is NaN (see access.h).
double jsNumber(const Json& value);

// JavaScript Number(text): whitespace only → 0, " 12 " → 12, "1e3" → 1000, "0x1f" → 31,
// "Infinity" → inf, "12abc" → NaN.
double jsNumberFromText(std::string_view text);

// JavaScript Math.round: halves go toward +infinity (-2.5 → -2, 2.5 → 3).
double jsRound(double value);

// Invoice and accounting rounding to the centime: Math.round((x + 2^-52) * 100) / 100, so binary
// values just below a half centime (1.005) round up.
double round2(double value);

// Plain rounding to the centime, Math.round(x * 100) / 100, without epsilon (screens, openings,
// budget, reconciliation, VAT aggregation per document).
double roundCents(double value);

// JavaScript (x).toFixed(digits) for 0 <= digits <= 4: exact decimal rounding of the binary
// value, ties away from zero; |x| >= 1e21 gives jsNumberToString(x).
std::string toFixed(double value, int digits);

// The amount in whole centimes as toFixed(2) rounds it (exact, ties away from zero).
// Non-finite values give 0.
std::int64_t exactCentimes(double value);

}
