/*
 * Helpers for the form code: they detect and strip the characters JavaScript's \s matches and pick
 * ASCII digits out of a text. They also convert between a stored country code and the state of the
 * country selector, and look up a country's display name through ICU. countryChoiceFor and
 * getCountryValue are inverses for listed and typed codes, so a record opens and saves without
 * changing its country.
 */
#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/clients/clients.h"
#include "core/clients/detail.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace detail {

    // Matches on raw UTF-8 bytes. ASCII space and tab to carriage return take one byte, U+00A0
    // takes two and the rest take three. For example, "\xC2\xA0x" gives 2.
    std::size_t jsSpaceLength(std::string_view text)
    {
        if (text.empty())
            return 0;
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char first = byte(0);
        if (first == ' ' || (first >= 0x09 && first <= 0x0D))
            return 1;
        // U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
        if (first == 0xC2 && text.size() >= 2 && byte(1) == 0xA0)
            return 2;
        // Every remaining white-space character is a three-byte sequence, so a shorter text cannot
        // start with one.
        if (text.size() < 3)
            return 0;
        unsigned second = byte(1), third = byte(2);
        if (first == 0xE1 && second == 0x9A && third == 0x80)
            return 3;
        // E2 80 followed by 80–8A, A8, A9 or AF covers U+2000–U+200A, U+2028, U+2029 and U+202F.
        if (first == 0xE2 && second == 0x80
            && ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
            return 3;
        if (first == 0xE2 && second == 0x81 && third == 0x9F)
            return 3;
        if (first == 0xE3 && second == 0x80 && third == 0x80)
            return 3;
        if (first == 0xEF && second == 0xBB && third == 0xBF)
            return 3;
        return 0;
    }

    bool containsJsSpace(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (jsSpaceLength(text.substr(i)) > 0)
                return true;
        return false;
    }

    std::string withoutJsSpaces(std::string_view text)
    {
        std::string out;
        // Skips a white-space sequence whole and copies any other byte singly. Continuation bytes
        // (0x80–0xBF) never match a lead byte tested above, so other multi-byte characters come
        // through intact.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = jsSpaceLength(text.substr(i));
            if (length > 0) {
                i += length;
            } else {
                out += text[i];
                ++i;
            }
        }
        return out;
    }

    std::string digitsOf(std::string_view text)
    {
        std::string out;
        for (char c : text)
            if (c >= '0' && c <= '9')
                out += c;
        return out;
    }

}

// A stored "AT" opens as { "other", "AT" }, and getCountryValue("other", "AT") stores "AT" again.
CountryChoice countryChoiceFor(std::string_view storedCode)
{
    if (storedCode.empty())
        return { "CH", "" };
    if (std::find(COUNTRIES_BASE.begin(), COUNTRIES_BASE.end(), storedCode) != COUNTRIES_BASE.end())
        return { std::string(storedCode), "" };
    return { std::string(COUNTRY_OTHER), std::string(storedCode) };
}

std::string getCountryValue(std::string_view selected, std::string_view otherText)
{
    if (std::find(COUNTRIES_BASE.begin(), COUNTRIES_BASE.end(), selected) != COUNTRIES_BASE.end())
        return std::string(selected);
    // A value that is neither a listed code nor "other" falls back to CH.
    if (selected != COUNTRY_OTHER)
        return "CH";
    // An empty Other is stored as CH, so it is also validated and completed as CH: checking it with foreign
    // rules would let a Swiss address that never passed the Swiss checks reach the QR-bill.
    std::string code = util::cutUtf16(util::trim(upperCase(otherText)), 3);
    return code.empty() ? "CH" : code;
}

std::string countryDisplayName(std::string_view code, std::string_view lang)
{
    std::string upperCode = util::trim(upperCase(code));
    if (upperCode.empty())
        return {};
    // A locale with only a region makes getDisplayCountry give the country's name in `display`. An
    // empty lang reads as English.
    icu::Locale region("", upperCode.c_str());
    icu::Locale display(std::string(lang.empty() ? "en" : lang).c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(display, name);
    std::string utf8;
    name.toUTF8String(utf8);
    // ICU echoes the code back when it knows no name.
    return utf8.empty() ? upperCode : utf8;
}

}
