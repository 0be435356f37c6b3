/*
 * Reproduces JavaScript's number conversion and rounding so that amounts and texts match their
 * JavaScript forms. jsNumberFromText trims the text, sends 0x, 0o and 0b prefixes to
 * parseRadixLiteral, and sends everything else to parseDecimalLiteral. jsNumber applies the same
 * rules to JSON values. jsRound underlies round2 and roundCents. exactCentimes and toFixed scale
 * in long double so that half-way cases are judged on the exact binary value.
 */
#include "core/util/js_number.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/util/text.h"

namespace fenira::util {

static_assert(LDBL_MANT_DIG >= 64, "toFixed needs the 64-bit mantissa of x87 long double for exact products");

namespace {

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    double parseDecimalLiteral(std::string_view text)
    {
        // StrDecimalLiteral (ECMA-262 7.1.4.1.1): sign, "Infinity", or digits with optional point and exponent.
        std::size_t position = 0;
        bool negative = false;
        if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
            negative = text[position] == '-';
            ++position;
        }
        // The sign is consumed before the Infinity check, so "-Infinity" and "+Infinity" are
        // accepted, while "infinity" falls through to NaN.
        std::string_view rest = text.substr(position);
        if (rest == "Infinity")
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

        std::size_t index = 0;
        std::size_t integerDigits = 0;
        std::size_t fractionDigits = 0;
        while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
            ++index;
            ++integerDigits;
        }
        if (index < rest.size() && rest[index] == '.') {
            ++index;
            while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
                ++index;
                ++fractionDigits;
            }
        }
        // A point with no digits, as in "." or "-.e5", is NaN, while ".5" and "5." pass.
        if (integerDigits + fractionDigits == 0)
            return NaN;
        if (index < rest.size() && (rest[index] == 'e' || rest[index] == 'E')) {
            ++index;
            if (index < rest.size() && (rest[index] == '+' || rest[index] == '-'))
                ++index;
            std::size_t exponentDigits = 0;
            while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
                ++index;
                ++exponentDigits;
            }
            if (exponentDigits == 0)
                return NaN;
        }
        // Anything after the literal, as in "12abc", makes the whole text NaN instead of giving a
        // prefix value.
        if (index != rest.size())
            return NaN;

        // from_chars rejects a lone trailing point ("5."); it means the same as "5".
        std::string literal(rest);
        // A point directly before the exponent is dropped as well, so "5.e3" becomes "5e3", which
        // from_chars reads.
        if (literal.back() == '.')
            literal.pop_back();
        else if (auto point = literal.find(".e"); point != std::string::npos)
            literal.erase(point, 1);
        else if (auto pointE = literal.find(".E"); pointE != std::string::npos)
            literal.erase(pointE, 1);
        double value = 0;
        auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (error == std::errc::result_out_of_range) {
            // Overflow gives infinity, underflow zero, as in JavaScript.
            bool tiny = literal.find("e-") != std::string::npos || literal.find("E-") != std::string::npos;
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (error != std::errc() || end != literal.data() + literal.size()) {
            return NaN;
        }
        return negative ? -value : value;
    }

    double parseRadixLiteral(std::string_view digits, int radix)
    {
        if (digits.empty())
            return NaN;
        double value = 0;
        for (char c : digits) {
            // A character outside 0-9, a-z and A-Z gets 99, which is at least every radix used
            // here, so it yields NaN. An out-of-range letter does the same: "0x1g" fails at 'g'
            // (16).
            int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'z'       ? c - 'a' + 10
                : c >= 'A' && c <= 'Z'       ? c - 'A' + 10
                                             : 99;
            if (digit >= radix)
                return NaN;
            // Accumulates in a double, so very long digit strings lose precision instead of
            // overflowing.
            value = value * radix + digit;
        }
        return value;
    }

}

double jsNumberFromText(std::string_view text)
{
    std::string trimmed = trim(text);
    if (trimmed.empty())
        return 0;
    // Needs more than two characters, so "0x" alone goes to the decimal parser and is NaN. OR-ing
    // 0x20 lower-cases the marker, so "0X1F" gives 31. A signed prefix such as "-0x1" also goes to
    // the decimal parser and is NaN.
    if (trimmed.size() > 2 && trimmed[0] == '0') {
        char marker = static_cast<char>(trimmed[1] | 0x20);
        std::string_view digits = std::string_view(trimmed).substr(2);
        if (marker == 'x')
            return parseRadixLiteral(digits, 16);
        if (marker == 'o')
            return parseRadixLiteral(digits, 8);
        if (marker == 'b')
            return parseRadixLiteral(digits, 2);
    }
    return parseDecimalLiteral(trimmed);
}

double jsNumber(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return 0;
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return jsNumberFromText(value.get_ref<const std::string&>());
    case Json::value_t::array:
        // Number([]) is 0, Number([x]) is Number(String(x)), longer arrays are NaN.
        if (value.empty())
            return 0;
        if (value.size() == 1) {
            const Json& only = value[0];
            if (only.is_null())
                return 0;
            // A lone boolean or object element is NaN because its text form ("true", "[object
            // Object]") is not numeric. A nested array recurses.
            if (only.is_boolean() || only.is_object())
                return NaN;
            return jsNumber(only);
        }
        return NaN;
    // Objects, binary and discarded values are NaN.
    default:
        return NaN;
    }
}

double jsRound(double value)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    double floorValue = std::floor(value);
    // Rounds half up by comparing the fraction to 0.5. For -2.5, the floor is -3 and the fraction
    // is 0.5, so the result is -2. For 2.4, the result is 2.
    double result = value - floorValue >= 0.5 ? floorValue + 1 : floorValue;
    // Math.round keeps the sign of zero for -0.5 <= x < 0.
    if (result == 0 && value < 0)
        return -0.0;
    return result;
}

// 1.005 is stored slightly below 1.005, so 1.005 * 100 is just under 100.5 and roundCents gives 1.
// Adding epsilon first moves the value up a step, so round2 gives 1.01.
double round2(double value) { return jsRound((value + std::numeric_limits<double>::epsilon()) * 100) / 100; }

double roundCents(double value) { return jsRound(value * 100) / 100; }

std::int64_t exactCentimes(double value)
{
    if (!std::isfinite(value))
        return 0;
    // x * 100 is exact in the 64-bit mantissa, so ties are seen exactly, as toFixed sees them.
    long double scaled = static_cast<long double>(std::fabs(value)) * 100.0L;
    long double whole = std::floor(scaled);
    // Ties go away from zero because the magnitude is rounded and the sign is restored afterwards:
    // -0.125 scales to exactly 12.5, which rounds to 13, so the result is -13.
    if (scaled - whole >= 0.5L)
        whole += 1;
    auto centimes = static_cast<std::int64_t>(whole);
    return value < 0 ? -centimes : centimes;
}

std::string toFixed(double value, int digits)
{
    if (std::isnan(value))
        return "NaN";
    // From 1e21 upward, JavaScript's toFixed returns the ordinary number text, such as "1e+21".
    if (std::fabs(value) >= 1e21 || std::isinf(value))
        return jsNumberToString(value);
    long double scale = 1;
    // 10^digits is built by repeated multiplication, which stays exact in long double for the
    // documented 0 to 4 digits.
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    long double scaled = static_cast<long double>(std::fabs(value)) * scale;
    long double whole = std::floor(scaled);
    if (scaled - whole >= 0.5L)
        whole += 1;
    char buffer[64];
    // Prints the rounded integer with no fraction. For 1.5 with 2 digits, whole is 150, so the
    // text is "150" before the point is inserted.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    (void)error;
    std::string integerText(buffer, end);
    if (digits > 0) {
        // Pads with zeros so that at least one digit stays before the point: 0.05 with 2 digits
        // gives "5", which is padded to "005" and then becomes "0.05".
        if (integerText.size() <= static_cast<std::size_t>(digits))
            integerText.insert(0, static_cast<std::size_t>(digits) + 1 - integerText.size(), '0');
        integerText.insert(integerText.size() - static_cast<std::size_t>(digits), ".");
    }
    // (-0.001).toFixed(2) is "-0.00": JavaScript keeps the sign of any negative number but -0.
    if (value < 0)
        integerText.insert(0, "-");
    return integerText;
}

}
