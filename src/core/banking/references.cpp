/*
 * Validates and extracts payment references. normaliseRef strips whitespace and upper-cases ASCII
 * letters, isValidQrr checks a 27-digit reference against qrbill::qrrChecksum, and isValidScor
 * applies the RF mod-97 check. extractStructuredRefs normalises free text once, scans it for both
 * kinds, and returns the distinct RF references before the distinct QRR ones.
 */
#include <algorithm>

#include "core/banking/banking.h"
#include "core/qrbill/reference.h"

namespace fenira::banking {
namespace {
    bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }
}

std::string normaliseRef(std::string_view ref)
{
    std::string out;
    out.reserve(ref.size());
    for (char c : ref) {
        if (isSpace(c))
            continue;
        // Only ASCII a–z are upper-cased, and other bytes pass unchanged; "rf 12 ab" gives
        // "RF12AB".
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

bool isValidQrr(std::string_view ref)
{
    std::string digits;
    for (char c : ref)
        if (!isSpace(c))
            digits += c;
    // Whitespace may group the digits; any other character fails.
    if (digits.size() != 27 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    // The 27th digit must equal the checksum of the first 26.
    return qrbill::qrrChecksum(std::string_view(digits).substr(0, 26)) == digits[26];
}

bool isValidScor(std::string_view ref)
{
    auto s = normaliseRef(ref);
    // After normalising, a candidate needs 5 to 25 characters: RF, two check digits, then letters
    // or digits only.
    if (s.size() < 5 || s.size() > 25 || s[0] != 'R' || s[1] != 'F' || !isDigit(s[2]) || !isDigit(s[3]))
        return false;
    if (!std::all_of(s.begin() + 4, s.end(), isAlnum))
        return false;
    // RF and the check digits are moved to the end before the mod-97 test, which must leave 1.
    return qrbill::detail::mod97(s.substr(4) + s.substr(0, 4)) == 1;
}

std::optional<std::string> scorReferenceFor(std::string_view documentNumber)
{
    return qrbill::generateScorReference(documentNumber);
}

std::vector<std::string> extractStructuredRefs(std::string_view text)
{
    auto s = normaliseRef(text);
    std::vector<std::string> scor;
    std::vector<std::string> qrr;
    // Keeps the first occurrence only, so each list holds distinct references in the order found.
    auto add = [](std::vector<std::string>& list, std::string ref) {
        if (std::find(list.begin(), list.end(), ref) == list.end())
            list.push_back(std::move(ref));
    };
    // An RF candidate is a run starting with RF plus two digits, capped at 25 characters. Every
    // prefix of at least 5 characters that validates is kept, longest first, and scanning resumes
    // after the run.
    for (std::size_t i = 0; i + 4 < s.size();) {
        if (s[i] == 'R' && s[i + 1] == 'F' && isDigit(s[i + 2]) && isDigit(s[i + 3]) && isAlnum(s[i + 4])) {
            std::size_t end = i + 4;
            while (end < s.size() && end - i < 25 && isAlnum(s[end]))
                ++end;
            for (std::size_t len = end - i; len >= 5; --len)
                if (auto cut = s.substr(i, len); isValidScor(cut))
                    add(scor, cut);
            i = end;
        } else {
            ++i;
        }
    }
    // Each 27-digit window of every digit run is tried. Whitespace was removed, so digits written
    // in groups form one run.
    for (std::size_t i = 0; i < s.size();) {
        if (!isDigit(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && isDigit(s[end]))
            ++end;
        for (std::size_t at = i; end - at >= 27; ++at)
            if (auto window = s.substr(at, 27); isValidQrr(window))
                add(qrr, window);
        i = end;
    }
    // RF references come first, then QRR.
    scor.insert(scor.end(), qrr.begin(), qrr.end());
    return scor;
}

}
