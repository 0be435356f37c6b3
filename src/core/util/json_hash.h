#pragma once

#include <cstdint>
#include <string_view>

#include "core/util/json.h"

// A 64-bit hash of JSON values, walking them without serialising. Kept indexes (the invoice list, the service
// catalogue) use it only to decide whether a prepared entry can be kept, so it must see every change of the
// value; a collision would keep a stale entry, which 64 bits make vanishingly unlikely. Not for anything stored
// or compared across runs or machines (it reads the bytes of doubles as they are in memory).
namespace fenira::util {

inline constexpr std::uint64_t HASH_SEED = 0x9e3779b97f4a7c15ULL;

// Mixes one 64-bit word into the running hash `h`.
std::uint64_t hashMix(std::uint64_t h, std::uint64_t value);

// Mixes the bytes of `text` (and its length) into `h`.
std::uint64_t hashBytes(std::string_view text, std::uint64_t h);

// Mixes a whole JSON value (type, members in order, elements, scalars) into `h`.
std::uint64_t hashJson(const Json& value, std::uint64_t h = HASH_SEED);

}
