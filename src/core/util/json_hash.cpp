/*
 * Computes a 64-bit in-memory hash of JSON values by feeding 64-bit words into hashMix. hashJson
 * walks the value recursively in member order. It mixes a type tag first, passes object keys and
 * strings through hashBytes, and mixes other scalars as single words. hashBytes reads text eight
 * bytes at a time.
 */
#include "core/util/json_hash.h"

#include <cstring>

namespace fenira::util {

// The value is scrambled on its own and XOR-ed into h, then h is multiplied and folded, so the
// result depends on the order in which words are mixed.
std::uint64_t hashMix(std::uint64_t h, std::uint64_t value)
{
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    h ^= value;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 29);
}

// Eight bytes at a time: the texts of a record are short, and a call into the library hash per member costs more
// than the hashing itself.
std::uint64_t hashBytes(std::string_view text, std::uint64_t h)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        h = hashMix(h, word);
    }
    std::uint64_t tail = 0;
    // Reads the last zero to seven bytes into a zeroed word. The length mixed afterwards tells "a"
    // apart from "a\0".
    std::memcpy(&tail, text.data() + i, text.size() - i);
    return hashMix(hashMix(h, tail), text.size());
}

std::uint64_t hashJson(const Json& value, std::uint64_t h)
{
    // Adding one keeps the tag non-zero. The tag separates, for example, the integer 1 from the
    // float 1.0.
    h = hashMix(h, static_cast<std::uint64_t>(value.type()) + 1);
    switch (value.type()) {
    case Json::value_t::object:
        for (const auto& member : value.get_ref<const Json::object_t&>())
            h = hashJson(member.second, hashBytes(member.first, h));
        // Mixing the count after the members tells [[1],2] apart from [[1,2]].
        return hashMix(h, value.size());
    case Json::value_t::array:
        for (const Json& element : value.get_ref<const Json::array_t&>())
            h = hashJson(element, h);
        return hashMix(h, value.size());
    case Json::value_t::string:
        return hashBytes(value.get_ref<const std::string&>(), h);
    case Json::value_t::boolean:
        // True and false mix 1 and 2, so neither mixes the zero word.
        return hashMix(h, value.get<bool>() ? 1 : 2);
    case Json::value_t::number_integer:
        return hashMix(h, static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return hashMix(h, value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        double number = value.get<double>();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        return hashMix(h, bits);
    }
    default:
        return h;
    }
}

}
