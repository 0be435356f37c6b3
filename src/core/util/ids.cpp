/*
 * Produces random bytes and random base-36 text, and renders numbers and bytes as base-36 or
 * hexadecimal text. randomBase36 draws one byte at a time from randomBytes and keeps only the
 * bytes that map evenly onto 36 digits. toBase36 and toHex are pure conversions with no shared
 * state.
 */
#include "core/util/ids.h"

#include <cstdlib>

#include <openssl/rand.h>

namespace fenira::util {

void randomBytes(void* buffer, std::size_t length)
{
    // A failing system random source leaves no safe way to make keys or ids: stop here.
    if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) != 1)
        std::abort();
}

std::string randomBase36(std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    out.reserve(count);
    // Loops until count digits are kept. Each rejected byte (252 to 255) costs another draw, so
    // the number of draws varies.
    while (out.size() < count) {
        unsigned char byte = 0;
        randomBytes(&byte, 1);
        // 252 = 7 * 36: rejecting the rest keeps every digit equally likely.
        if (byte < 252)
            out += digits[byte % 36];
    }
    return out;
}

std::string toBase36(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0)
        return "0";
    std::string out;
    while (value > 0) {
        // Digits come least significant first, so each one goes in front: 71 gives 71 % 36 = 35
        // ('z'), then 1, so the result is "1z".
        out.insert(out.begin(), digits[value % 36]);
        value /= 36;
    }
    return out;
}

std::string toHex(const void* bytes, std::size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

}
