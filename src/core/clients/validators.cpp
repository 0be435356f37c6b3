/*
 * Field validators named by short keys, run by validateField over a space-separated annotation
 * such as "required email". Each returns nullopt when the value passes, or a FieldError carrying a
 * translation key. Every validator except "required" lets an empty value pass. zip_client and
 * vat_client choose Swiss or generic rules from the client's country, and vat_ch also checks the
 * UID check digit from uidCheckDigit.
 */
#include <algorithm>
#include <cctype>

#include "core/clients/clients.h"
#include "core/clients/detail.h"
#include "core/qrbill/qrbill.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace {

    // The names isValidator accepts and validatorNames lists; runValidator has a branch for each
    // of them.
    constexpr std::string_view NAMES[] = {
        "required",
        "email",
        "phone",
        "iban_ch",
        "vat_ch",
        "zip_ch",
        "zip_generic",
        "vat_generic",
        "zip_client",
        "vat_client",
        "number",
        "url",
    };

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

    // Copies text, leaving out every character found in drop.
    std::string withoutChars(std::string_view text, std::string_view drop)
    {
        std::string out;
        for (char c : text)
            if (drop.find(c) == std::string_view::npos)
                out += c;
        return out;
    }

    // /^[^\s@]+@[^\s@]+\.[^\s@]+$/ on the trimmed value: no blank anywhere, one "@" with text on both sides, and
    // a "." inside the domain with text on both sides.
    bool matchesEmail(std::string_view v)
    {
        if (detail::containsJsSpace(v))
            return false;
        auto at = v.find('@');
        if (at == std::string_view::npos || at == 0 || v.find('@', at + 1) != std::string_view::npos)
            return false;
        std::string_view domain = v.substr(at + 1);
        if (domain.size() < 3)
            return false;
        // The search starts at index 1, so a domain starting with "." finds no dot there.
        auto dot = domain.find('.', 1);
        return dot != std::string_view::npos && dot + 1 < domain.size();
    }

    // Accepts an optional "+", then digits mixed with "-", "/", "(", ")", "." and blanks; any
    // other character fails. The digit count must be 7 to 15. Example: "+41 79 123 45 67" has 11
    // digits and passes, while "0041 79 123 45 6" has 12 and fails.
    bool matchesPhone(std::string_view v)
    {
        std::string_view rest = v;
        bool plus = !rest.empty() && rest.front() == '+';
        if (plus)
            rest.remove_prefix(1);
        if (rest.empty())
            return false;
        std::string digits;
        for (std::size_t i = 0; i < rest.size();) {
            char c = rest[i];
            if (isDigit(c)) {
                digits += c;
                ++i;
            } else if (c == '-' || c == '/' || c == '(' || c == ')' || c == '.') {
                ++i;
            } else {
                // Any other character must start a blank recognised by jsSpaceLength, which may
                // span several bytes; a length of zero means it is not a blank.
                std::size_t length = detail::jsSpaceLength(rest.substr(i));
                if (length == 0)
                    return false;
                i += length;
            }
        }
        if (digits.size() < 7 || digits.size() > 15)
            return false;
        // A Swiss number has 9 digits after its country code, however it is written.
        if (digits.starts_with("0041"))
            return digits.size() == 4 + 9;
        if (plus && digits.starts_with("41"))
            return digits.size() == 2 + 9;
        return true;
    }

    bool matchesVatCh(std::string_view v)
    {
        // Spaces, dots and dashes go first, then other blanks, so "che-116.281.710 mwst" compacts
        // to "CHE116281710MWST".
        std::string compact = util::toUpperAscii(withoutChars(v, " .-"));
        compact = detail::withoutJsSpaces(compact);
        if (compact.size() < 12 || !compact.starts_with("CHE"))
            return false;
        std::string_view digits = std::string_view(compact).substr(3, 9);
        std::string_view suffix = std::string_view(compact).substr(12);
        if (!allDigits(digits))
            return false;
        if (!suffix.empty() && suffix != "MWST" && suffix != "IVA" && suffix != "TVA" && suffix != "VAT")
            return false;
        // The ninth digit must equal the check digit of the first eight. For 116281710 that digit
        // is 0, so CHE-116.281.710 passes.
        auto check = uidCheckDigit(digits.substr(0, 8));
        return check && *check == digits[8] - '0';
    }

    bool matchesZipGeneric(std::string_view v)
    {
        // Lengths are in bytes: 3 to 10 digits, ASCII letters, spaces or dashes, e.g. "SW1A 1AA".
        if (v.size() < 3 || v.size() > 10)
            return false;
        return std::all_of(
            v.begin(), v.end(), [](char c) { return isDigit(c) || isAsciiLetter(c) || c == ' ' || c == '-'; });
    }

    bool matchesVatGeneric(std::string_view v)
    {
        // Two ASCII letters, then 2 to 16 more digits, letters, spaces, dots or dashes, e.g.
        // "DE123456789".
        if (v.size() < 4 || v.size() > 18 || !isAsciiLetter(v[0]) || !isAsciiLetter(v[1]))
            return false;
        return std::all_of(v.begin() + 2, v.end(),
            [](char c) { return isDigit(c) || isAsciiLetter(c) || c == ' ' || c == '.' || c == '-'; });
    }

    // An optional "-", then digits, then optionally "." and at least one digit: "-12.5" passes,
    // while "12.", ".5" and "1e3" fail.
    bool matchesNumber(std::string_view v)
    {
        if (!v.empty() && v.front() == '-')
            v.remove_prefix(1);
        auto dot = v.find('.');
        std::string_view whole = v.substr(0, dot);
        if (whole.empty() || !allDigits(whole))
            return false;
        if (dot == std::string_view::npos)
            return true;
        std::string_view fraction = v.substr(dot + 1);
        return !fraction.empty() && allDigits(fraction);
    }

    // /^https?:\/\/\S+\.\S+$/i
    bool matchesUrl(std::string_view v)
    {
        // Only the first 8 characters are lowered, which is enough to compare the scheme
        // case-insensitively.
        std::string lower = util::toLowerAscii(v.substr(0, 8));
        std::string_view rest;
        if (lower.starts_with("https://"))
            rest = v.substr(8);
        else if (lower.starts_with("http://"))
            rest = v.substr(7);
        else
            return false;
        if (detail::containsJsSpace(rest) || rest.size() < 3)
            return false;
        auto dot = rest.find('.', 1);
        return dot != std::string_view::npos && dot + 1 < rest.size();
    }

    // Liechtenstein clients get the Swiss zip and VAT rules.
    bool usesSwissRules(std::string_view country) { return country == "CH" || country == "LI"; }

    FieldError error(std::string key) { return FieldError { std::move(key), {} }; }

}

std::span<const std::string_view> validatorNames() { return NAMES; }

bool isValidator(std::string_view name)
{
    return std::find(std::begin(NAMES), std::end(NAMES), name) != std::end(NAMES);
}

// Digits are weighted 5,4,3,2,7,6,5,4 and summed; the check digit is 11 minus the sum mod 11. A
// result of 11 means 0, and 10 means no valid check digit. For 11628171 the sum is 132 and the
// remainder 0, so the check digit is 0.
std::optional<int> uidCheckDigit(std::string_view eightDigits)
{
    if (eightDigits.size() != 8 || !allDigits(eightDigits))
        return std::nullopt;
    static constexpr int WEIGHTS[8] = { 5, 4, 3, 2, 7, 6, 5, 4 };
    int sum = 0;
    for (std::size_t i = 0; i < 8; ++i)
        sum += (eightDigits[i] - '0') * WEIGHTS[i];
    int check = 11 - sum % 11;
    if (check == 11)
        return 0;
    if (check == 10)
        return std::nullopt;
    return check;
}

std::optional<FieldError> runValidator(std::string_view name, std::string_view value, std::string_view country)
{
    // "required" tests the trimmed value, so a value of blanks only counts as empty.
    std::string trimmed = util::trim(value);
    if (name == "required")
        return trimmed.empty() ? std::optional(error("val.required")) : std::nullopt;
    // Every other validator passes an empty value; only "required" refuses one.
    if (trimmed.empty())
        return std::nullopt;

    // Resolved before dispatch, so a CH or LI client is checked by zip_ch or vat_ch.
    if (name == "zip_client")
        name = usesSwissRules(country) ? "zip_ch" : "zip_generic";
    else if (name == "vat_client")
        name = usesSwissRules(country) ? "vat_ch" : "vat_generic";

    if (name == "email") {
        if (matchesEmail(trimmed))
            return std::nullopt;
        return FieldError { "val.email_invalid", { { "example", "name@example.ch" } } };
    }
    if (name == "phone")
        return matchesPhone(trimmed) ? std::nullopt : std::optional(error("val.phone_invalid"));
    if (name == "iban_ch")
        return qrbill::validIBAN(value) ? std::nullopt : std::optional(error("val.iban_invalid"));
    if (name == "vat_ch")
        return matchesVatCh(value) ? std::nullopt : std::optional(error("val.vat_invalid"));
    if (name == "zip_ch")
        return trimmed.size() == 4 && allDigits(trimmed) ? std::nullopt : std::optional(error("val.zip_ch_invalid"));
    if (name == "zip_generic")
        return matchesZipGeneric(trimmed) ? std::nullopt : std::optional(error("val.zip_invalid"));
    if (name == "vat_generic")
        return matchesVatGeneric(trimmed) ? std::nullopt : std::optional(error("val.vat_invalid"));
    if (name == "number")
        return matchesNumber(trimmed) ? std::nullopt : std::optional(error("val.number_invalid"));
    if (name == "url")
        return matchesUrl(trimmed) ? std::nullopt : std::optional(error("val.url_invalid"));
    // An unknown name refuses nothing.
    return std::nullopt;
}

// Runs the names in order and returns the first refusal; repeated spaces produce empty names,
// which are skipped. "required email" gives val.required for an empty value and val.email_invalid
// for "x@".
std::optional<FieldError> validateField(std::string_view annotation, std::string_view value, std::string_view country)
{
    std::size_t position = 0;
    while (position < annotation.size()) {
        std::size_t end = annotation.find(' ', position);
        if (end == std::string_view::npos)
            end = annotation.size();
        std::string_view name = annotation.substr(position, end - position);
        if (!name.empty())
            if (auto refused = runValidator(name, value, country))
                return refused;
        position = end + 1;
    }
    return std::nullopt;
}

}
