/*
 * Formats money, amounts, quantities and dates for display in the Swiss style. Amounts and
 * quantities are first turned into whole hundredths by exactCentimes. groupedHundredths then
 * prints the sign, the apostrophe-grouped integer part and exactly two decimals, and fmtQty trims
 * that text afterwards.
 */
#include "core/util/format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/util/dates.h"
#include "core/util/js_number.h"

namespace fenira::util {

namespace {

    constexpr std::string_view SWISS_GROUP = "\u2019";
    constexpr std::string_view MINUS_SIGN = "\u2212";

    std::string groupThousands(std::string digits)
    {
        std::string out;
        // The first group takes the leftover digits: "1081" gives "1" then "’081", while six
        // digits give a full first group of three.
        std::size_t leading = digits.size() % 3;
        if (leading == 0)
            leading = 3;
        out.append(digits, 0, leading);
        for (std::size_t i = leading; i < digits.size(); i += 3) {
            out.append(SWISS_GROUP);
            out.append(digits, i, 3);
        }
        return out;
    }

    // Swiss text of a number of hundredths: "1’081.00".
    std::string groupedHundredths(std::int64_t hundredths)
    {
        // Negating hundredths + 1 and adding 1 afterwards avoids overflow for the smallest int64
        // value.
        std::uint64_t magnitude = hundredths < 0 ? static_cast<std::uint64_t>(-(hundredths + 1)) + 1
                                                 : static_cast<std::uint64_t>(hundredths);
        std::string out = hundredths < 0 ? "-" : "";
        out += groupThousands(std::to_string(magnitude / 100));
        out += '.';
        std::uint64_t fraction = magnitude % 100;
        out += static_cast<char>('0' + fraction / 10);
        out += static_cast<char>('0' + fraction % 10);
        return out;
    }

}

std::string fmtAmount(double amount) { return groupedHundredths(exactCentimes(std::isfinite(amount) ? amount : 0)); }

std::string fmtMoney(double amount, std::string_view currency)
{
    std::string out(currency.empty() ? std::string_view("CHF") : currency);
    out += ' ';
    out += fmtAmount(amount);
    return out;
}

std::string fmtMoneySigned(double amount, std::string_view currency)
{
    if (std::isfinite(amount) && amount < 0)
        return std::string(MINUS_SIGN) + fmtMoney(-amount, currency);
    return fmtMoney(amount, currency);
}

std::string fmtAmountPlain(double amount) { return toFixed(std::isfinite(amount) ? amount : 0, 2); }

std::string fmtDateNumeric(std::string_view isoDate)
{
    // Only the first ten characters are parsed, so a full timestamp also yields its date.
    auto date = parseIsoDate(isoDate.substr(0, 10));
    if (!date)
        return {};
    std::string iso = formatIsoDate(*date);
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::string fmtQty(double quantity)
{
    if (!std::isfinite(quantity))
        quantity = 0;
    std::int64_t hundredths = exactCentimes(quantity);
    std::string out = groupedHundredths(hundredths);
    // Trailing zeros and then a bare point are cut: 2.50 becomes "2.5" and 1250.00 becomes
    // "1’250".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    if (out == "-0")
        return "0";
    return out;
}

}
