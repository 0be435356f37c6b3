/*
 * Formats Swiss UID/VAT numbers as "CHE-123.456.789" with an optional suffix word. formatVatInput
 * reshapes text while it is typed and leaves anything not starting with "CHE" and a digit as
 * typed. normalizeVatNumber rewrites only a complete number whose suffix is empty or one of MWST,
 * IVA, TVA or VAT; otherwise it returns the trimmed input.
 */
#include "core/clients/clients.h"
#include "core/clients/detail.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace {

    // Drops blanks, dots and dashes and upper-cases ASCII letters, so "che-116.281 710" becomes
    // "CHE116281710".
    std::string compactVat(std::string_view text)
    {
        std::string out;
        for (char c : detail::withoutJsSpaces(text))
            if (c != '.' && c != '-')
                out += c;
        return util::toUpperAscii(out);
    }

    // "116281710" → "116.281.710"; shorter runs keep their partial last group ("1162" → "116.2").
    std::string groupUidDigits(std::string_view digits)
    {
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && i % 3 == 0)
                out += '.';
            out += digits[i];
        }
        return out;
    }

    bool isUidSuffix(std::string_view suffix)
    {
        return suffix == "MWST" || suffix == "IVA" || suffix == "TVA" || suffix == "VAT";
    }

}

std::string formatVatInput(std::string_view typed)
{
    std::string compact = compactVat(typed);
    if (compact.size() < 4 || !compact.starts_with("CHE") || compact[3] < '0' || compact[3] > '9')
        return std::string(typed);
    std::size_t end = 3;
    while (end < compact.size() && compact[end] >= '0' && compact[end] <= '9')
        ++end;
    // At most 9 digits are kept: "CHE1234567890" gives "CHE-123.456.789".
    std::string digits = compact.substr(3, std::min<std::size_t>(end - 3, 9));
    std::string suffix;
    // Only A–Z letters after the digit run form the suffix; any other character there is skipped.
    for (std::size_t i = end; i < compact.size(); ++i)
        if (compact[i] >= 'A' && compact[i] <= 'Z')
            suffix += compact[i];
    std::string out = "CHE-" + groupUidDigits(digits);
    if (!suffix.empty())
        out += " " + suffix;
    return out;
}

std::string normalizeVatNumber(std::string_view text)
{
    std::string compact = compactVat(text);
    // Needs "CHE" plus 9 digits at positions 3 to 11, with the rest as suffix: "che 116.281.710
    // tva" gives "CHE-116.281.710 TVA".
    bool shaped = compact.size() >= 12 && compact.starts_with("CHE");
    for (std::size_t i = 3; shaped && i < 12; ++i)
        shaped = compact[i] >= '0' && compact[i] <= '9';
    std::string suffix = shaped ? compact.substr(12) : std::string();
    if (!shaped || (!suffix.empty() && !isUidSuffix(suffix)))
        return util::trim(text);
    std::string out = "CHE-" + groupUidDigits(std::string_view(compact).substr(3, 9));
    if (!suffix.empty())
        out += " " + suffix;
    return out;
}

}
