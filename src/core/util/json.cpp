/*
 * Serialises JSON values as JavaScript's JSON.stringify prints them, and formats doubles as
 * Number::toString does. stringify walks the value recursively and writes into one shared output
 * string. Numbers go through appendNumber, which falls back to appendJsNumber for fractions and
 * large values. Strings go through appendQuoted. Object keys are checked with isArrayIndexKey to
 * decide whether members must be reordered. jsonStringify and jsonStringifyTo differ only in who
 * owns the output string.
 */
#include "core/util/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fenira::util {

namespace {

    // ECMAScript Number::toString(x) for a finite, non-zero double, appended without allocating
    // (ECMA-262, Number::toString, steps 5-12).
    void appendJsNumber(std::string& out, double value)
    {
        // Shortest round-trip digits from to_chars: "d.ddde±x".
        char buffer[64];
        // Scientific form yields the shortest digits that read back to the same double, plus a
        // decimal exponent, leaving the layout choice to the code below.
        auto [end, error]
            = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
        (void)error;
        char digits[24];
        int k = 0;
        const char* at = buffer;
        // Collects the mantissa digits without the point: 1.2345e+03 gives digits "12345" and k =
        // 5. With exponent 3, n = 4 is the number of digits before the point.
        for (; at != end && *at != 'e'; ++at)
            if (*at != '.')
                digits[k++] = *at;
        int exponent = 0;
        // Skips the 'e' and a '+' sign, which from_chars does not accept. A '-' is left for
        // from_chars to read.
        std::from_chars(at + 1 + (at[1] == '+'), end, exponent);
        int n = exponent + 1;

        if (value < 0)
            out += '-';
        // There are four layouts. 1081 (k 4, n 4) is the digits plus zeros. 8.1 (k 2, n 1) splits
        // at n. 0.0001 (k 1, n -3) gets "0." and three zeros. 1e21 (n 22) and 1e-7 (n -6) take the
        // exponent form, "1e+21" and "1e-7".
        if (k <= n && n <= 21) {
            out.append(digits, static_cast<std::size_t>(k));
            out.append(static_cast<std::size_t>(n - k), '0');
        } else if (0 < n && n <= 21) {
            out.append(digits, static_cast<std::size_t>(n));
            out += '.';
            out.append(digits + n, static_cast<std::size_t>(k - n));
        } else if (-6 < n && n <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-n), '0');
            out.append(digits, static_cast<std::size_t>(k));
        } else {
            out += digits[0];
            if (k > 1) {
                out += '.';
                out.append(digits + 1, static_cast<std::size_t>(k - 1));
            }
            out += 'e';
            out += n - 1 >= 0 ? '+' : '-';
            char exponentText[8];
            auto [exponentEnd, exponentError]
                = std::to_chars(exponentText, exponentText + sizeof exponentText, std::abs(n - 1));
            (void)exponentError;
            out.append(exponentText, exponentEnd);
        }
    }

}

std::string jsNumberToString(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    // Handled here because appendJsNumber expects a non-zero value.
    if (value == 0)
        return "0";
    std::string out;
    appendJsNumber(out, value);
    return out;
}

namespace {

    // A key that JavaScript treats as an array index: canonical decimal of 0 .. 2^32 - 2.
    bool isArrayIndexKey(const std::string& key, std::uint32_t& index)
    {
        // Keys longer than ten characters cannot be below 2^32. A leading zero, as in "01", is not
        // canonical, so such keys are plain names. "0" itself is an index.
        if (key.empty() || key.size() > 10)
            return false;
        if (key.size() > 1 && key[0] == '0')
            return false;
        std::uint64_t number = 0;
        for (char c : key) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Ten digits can reach 9999999999, so the value is checked in 64 bits before narrowing.
        // "4294967295" stays an ordinary key.
        if (number > 4294967294ull)
            return false;
        index = static_cast<std::uint32_t>(number);
        return true;
    }

    // True when none of the eight bytes must be escaped: no quote, backslash or control character ("Bit
    // Twiddling Hacks", hasless and haszero; exact as a yes/no answer for the whole word).
    bool needsNoEscape(const char* at)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        // XOR with the quote repeated in every byte turns quote bytes into zero, which the
        // zero-byte test then catches; backslash gets the same treatment. Subtracting 0x20 flags
        // bytes below space. AND-ing with the complement ignores bytes with the high bit set, so
        // UTF-8 bytes pass.
        std::uint64_t quote = word ^ (ones * '"');
        std::uint64_t backslash = word ^ (ones * '\\');
        std::uint64_t special
            = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
        return (special & highs) == 0;
    }

    void appendQuoted(std::string& out, const std::string& text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        std::size_t runStart = 0;
        std::size_t i = 0;
        const std::size_t size = text.size();
        for (;;) {
            // Skips eight plain bytes per step. The last fewer-than-eight bytes and any word with
            // a special byte are checked one byte at a time below.
            while (i + 8 <= size && needsNoEscape(text.data() + i))
                i += 8;
            if (i >= size)
                break;
            auto c = static_cast<unsigned char>(text[i]);
            // Bytes of 0x80 and above count as plain, so UTF-8 text is copied as it is rather than
            // escaped.
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            // Copies the plain run since the last escape in one append, then starts the next run
            // after the escaped byte.
            out.append(text, runStart, i - runStart);
            runStart = i + 1;
            ++i;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            }
        }
        out.append(text, runStart, size - runStart);
        out += '"';
    }

    void appendNumber(std::string& out, const Json& value)
    {
        // Integers are converted to double first, so a 64-bit integer above 2^53 prints as the
        // rounded Number that JavaScript would hold.
        double number = value.is_number_float() ? value.get<double>()
            : value.is_number_unsigned()        ? static_cast<double>(value.get<std::uint64_t>())
                                                : static_cast<double>(value.get<std::int64_t>());
        if (!std::isfinite(number)) {
            out += "null";
        } else if (number == std::trunc(number) && std::fabs(number) < 1e15) {
            // Whole numbers below 10^15 print as plain integers in JavaScript; skip the digit search.
            char buffer[24];
            // Below 10^15 the cast to int64 is exact and gives the same digits JavaScript prints.
            // -0.0 also takes this path and prints "0".
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number));
            (void)error;
            out.append(buffer, end);
        } else {
            appendJsNumber(out, number);
        }
    }

    // Indents two spaces per depth level, only in TwoSpaces mode. With None nothing is written,
    // not even the newline.
    void newline(std::string& out, Indent indent, int depth)
    {
        if (indent == Indent::None)
            return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void stringify(std::string& out, const Json& value, Indent indent, int depth)
    {
        switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            appendNumber(out, value);
            return;
        case Json::value_t::string:
            appendQuoted(out, value.get_ref<const std::string&>());
            return;
        // Binary values have no JSON form and print as null.
        case Json::value_t::binary:
            out += "null";
            return;
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out += ',';
                first = false;
                newline(out, indent, depth + 1);
                stringify(out, element, indent, depth + 1);
            }
            // When indenting, the closing bracket goes on its own line at the parent's depth.
            newline(out, indent, depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            // Shared by both member orders below. The first flag belongs to the enclosing case, so
            // commas come out right across both loops.
            auto member = [&](Json::const_iterator it) {
                if (!first)
                    out += ',';
                first = false;
                newline(out, indent, depth + 1);
                appendQuoted(out, it.key());
                out += indent == Indent::None ? ":" : ": ";
                stringify(out, it.value(), indent, depth + 1);
            };
            std::uint32_t ignored = 0;
            bool anyIndexKey = false;
            // Stops at the first index-like key. Objects with no such key are written in insertion
            // order without building the extra vectors.
            for (auto it = value.begin(); it != value.end() && !anyIndexKey; ++it)
                anyIndexKey = isArrayIndexKey(it.key(), ignored);
            if (!anyIndexKey) {
                for (auto it = value.begin(); it != value.end(); ++it)
                    member(it);
                newline(out, indent, depth);
                out += '}';
                return;
            }
            // JavaScript lists array-index keys first, ascending, then the others in insertion order.
            std::vector<std::pair<std::uint32_t, Json::const_iterator>> indexKeys;
            std::vector<Json::const_iterator> otherKeys;
            for (auto it = value.begin(); it != value.end(); ++it) {
                std::uint32_t index = 0;
                if (isArrayIndexKey(it.key(), index))
                    indexKeys.emplace_back(index, it);
                else
                    otherKeys.push_back(it);
            }
            // Sorts by numeric value, not by text: keys "10", "2" and "b" come out as "2", "10",
            // then "b".
            std::stable_sort(
                indexKeys.begin(), indexKeys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [index, it] : indexKeys)
                member(it);
            for (const auto& it : otherKeys)
                member(it);
            newline(out, indent, depth);
            out += '}';
            return;
        }
        }
    }

}

std::string jsonStringify(const Json& value, Indent indent)
{
    std::string out;
    stringify(out, value, indent, 0);
    return out;
}

// Appends without clearing out, so any text already there stays in front.
void jsonStringifyTo(std::string& out, const Json& value, Indent indent) { stringify(out, value, indent, 0); }

}
