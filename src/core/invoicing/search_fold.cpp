/*
 * Folds text for accent- and case-insensitive matching. Pure ASCII input is lower-cased byte by
 * byte. Other text goes through ICU root-locale lower-casing, NFD decomposition and removal of
 * U+0300–U+036F marks. alnumKey and foldedContains both build on foldForSearch, and foldedContains
 * expects its needle already folded, so only the haystack is folded on each call.
 */
#include "core/invoicing/search_fold.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace fenira::invoicing {

namespace {

bool isAscii(std::string_view text)
{
    // Any byte at or above 0x80 belongs to a multi-byte UTF-8 sequence and sends the text down the
    // ICU path.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The block U+0300-U+036F, as the accent stripping of the description names it.
bool isCombiningDiacritic(UChar32 c)
{
    return c >= 0x300 && c <= 0x36F;
}

}

std::string foldForSearch(std::string_view text)
{
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
        return out;
    }
    // Worked example: "Müller" lowers to "müller", NFD splits ü into u plus U+0308, and the loop
    // below drops U+0308, giving "muller".
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lowered.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(lowered, status) : lowered;
    // If NFD is unavailable or fails, the lowered text is used with its accents kept.
    if (U_FAILURE(status))
        decomposed = lowered;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (!isCombiningDiacritic(c))
            kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string alnumKey(std::string_view text)
{
    std::string folded = foldForSearch(text);
    std::string out;
    // Letters that survive folding outside a-z, such as ß, are dropped here along with punctuation
    // and spaces.
    for (char c : folded)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    return out;
}

bool foldedContains(std::string_view haystack, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    // An ASCII haystack is matched by lower-casing each byte in place against the needle, so a
    // needle holding non-ASCII bytes cannot match it.
    if (isAscii(haystack)) {
        auto it = std::search(haystack.begin(), haystack.end(), foldedNeedle.begin(), foldedNeedle.end(),
                              [](char a, char b) { return lowerAscii(a) == b; });
        return it != haystack.end();
    }
    return foldForSearch(haystack).find(foldedNeedle) != std::string::npos;
}

}
