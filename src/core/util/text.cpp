/*
 * Measures, cuts and cleans UTF-8 text the way JavaScript sees strings, without a decoding
 * library. Every loop steps one sequence at a time: the lead byte alone fixes its length, and the
 * length is clamped to the bytes left. Continuation bytes are never checked, and a stray byte
 * counts as one character. Lengths count UTF-16 units, so a 4-byte sequence costs 2. Cuts end only
 * at sequence boundaries. The trim and strip functions decode each sequence and test it against
 * JavaScript's white space set.
 */
#include "core/util/text.h"

#include <cstdint>

namespace fenira::util {

namespace {

    // Length in bytes of the UTF-8 sequence starting with `lead` (1 for stray bytes, so bad input
    // still advances).
    std::size_t sequenceLength(unsigned char lead)
    {
        // For example, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. Continuation bytes 0x80-0xBF
        // and bytes from 0xF8 up fall through to 1.
        if (lead < 0x80)
            return 1;
        if ((lead & 0xE0) == 0xC0)
            return 2;
        if ((lead & 0xF0) == 0xE0)
            return 3;
        if ((lead & 0xF8) == 0xF0)
            return 4;
        return 1;
    }

    // The length passed in, not the lead byte, picks the form. The caller keeps position + length
    // within the text. For example, "é" (0xC3 0xA9) gives (0x03 << 6) | 0x29 = 0xE9.
    std::uint32_t decodeAt(std::string_view text, std::size_t position, std::size_t length)
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
        switch (length) {
        case 2:
            return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        case 3:
            return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        case 4:
            return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        default:
            return byte(0);
        }
    }

    // JavaScript's WhiteSpace and LineTerminator code points (ECMA-262 12.2, 12.3).
    bool isJsSpace(std::uint32_t c)
    {
        // U+2000-U+200A are matched by the range in the default branch rather than by cases.
        switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
        }
    }

    // A sequence truncated at the end is shortened to the bytes left, so no caller reads past the
    // text. For example, a 3-byte lead with 2 bytes remaining gives 2.
    std::size_t clampedLength(std::string_view text, std::size_t position)
    {
        std::size_t length = sequenceLength(static_cast<unsigned char>(text[position]));
        return position + length > text.size() ? text.size() - position : length;
    }

}

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = clampedLength(utf8, i);
        // For example, "a😀" gives 1 + 2 = 3 units.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// Stops before the first character that would overflow. For example, "ab😀" with maxUnits 3 returns
// "ab", since 2 + 2 > 3. A maxUnits of 0 returns "".
std::string cutUtf16(std::string_view utf8, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t length = clampedLength(utf8, i);
        std::size_t cost = length == 4 ? 2 : 1;
        if (units + cost > maxUnits)
            break;
        units += cost;
        i += length;
    }
    return std::string(utf8.substr(0, i));
}

std::size_t codePointCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); i += clampedLength(utf8, i))
        ++count;
    return count;
}

std::string cutCodePoints(std::string_view utf8, std::size_t maxCharacters)
{
    std::size_t i = 0;
    for (std::size_t count = 0; i < utf8.size() && count < maxCharacters; ++count)
        i += clampedLength(utf8, i);
    return std::string(utf8.substr(0, i));
}

std::string trim(std::string_view utf8)
{
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        std::size_t length = clampedLength(utf8, begin);
        if (!isJsSpace(decodeAt(utf8, begin, length)))
            break;
        begin += length;
    }
    // end starts at begin, so text made only of white space returns "".
    std::size_t end = begin;
    for (std::size_t i = begin; i < utf8.size();) {
        std::size_t length = clampedLength(utf8, i);
        if (!isJsSpace(decodeAt(utf8, i, length)))
            end = i + length;
        i += length;
    }
    return std::string(utf8.substr(begin, end - begin));
}

// Stray bytes are not white space, so they are kept.
std::string withoutWhiteSpace(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = clampedLength(utf8, i);
        if (!isJsSpace(decodeAt(utf8, i, length)))
            out.append(utf8.substr(i, length));
        i += length;
    }
    return out;
}

// Only A-Z change. Bytes from 0x80 up are left as they are, so UTF-8 sequences stay intact.
std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty `from` would be found at the same position again and again, so the loop would never
    // end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t position = 0;
    // Matches are taken left to right without overlap, and inserted text is never scanned again.
    // For example, "aaa" with "aa" → "b" gives "ba".
    while (true) {
        std::size_t found = text.find(from, position);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

}
