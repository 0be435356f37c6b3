#include "core/util/text_fold.h"

#include <algorithm>
#include <vector>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace fenira::util {

namespace {

    bool isAscii(std::string_view text)
    {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    // The block U+0300-U+036F, as the accent stripping of the description names it.
    bool isCombiningDiacritic(UChar32 c) { return c >= 0x300 && c <= 0x36F; }

}

// Canonical decomposition with the diacritical marks removed; the case is kept.
static icu::UnicodeString withoutDiacritics(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    if (U_FAILURE(status))
        decomposed = text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (!isCombiningDiacritic(c))
            kept.append(c);
        i += U16_LENGTH(c);
    }
    return kept;
}

std::string stripDiacritics(std::string_view text)
{
    std::string out;
    withoutDiacritics(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))))
        .toUTF8String(out);
    return out;
}

// The full fold through ICU: lower case, canonical decomposition, diacritical marks removed.
static std::string foldWithIcu(std::string_view text)
{
    icu::UnicodeString lowered
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lowered.toLower(icu::Locale::getRoot());
    std::string out;
    withoutDiacritics(lowered).toUTF8String(out);
    return out;
}

namespace {

    // Folds of the two-byte characters below the combining marks (Latin-1 Supplement to IPA), computed once by ICU
    // itself so the fast path can never disagree with it. Lower-casing and decomposing them needs no context.
    constexpr char32_t TABLE_END = 0x300;

    const std::vector<std::string>& twoByteFolds()
    {
        static const std::vector<std::string> table = [] {
            std::vector<std::string> folds(TABLE_END);
            for (char32_t c = 0x80; c < TABLE_END; ++c) {
                char utf8[2] = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
                folds[c] = foldWithIcu(std::string_view(utf8, 2));
            }
            return folds;
        }();
        return table;
    }

}

// Appends the fold of `text` to `out`; false when the text needs the full ICU path (nothing is appended then).
static bool foldFast(std::string& out, std::string_view text)
{
    std::size_t start = out.size();
    const std::vector<std::string>* table = nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(lowerAscii(static_cast<char>(byte)));
            continue;
        }
        if ((byte & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            char32_t c = (static_cast<char32_t>(byte & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if (c >= 0x80 && c < TABLE_END) {
                if (!table)
                    table = &twoByteFolds();
                out += (*table)[c];
                ++i;
                continue;
            }
        }
        // Combining marks, other scripts and malformed bytes take the full path for the whole text.
        out.resize(start);
        return false;
    }
    return true;
}

std::string foldForSearch(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    if (foldFast(out, text))
        return out;
    return foldWithIcu(text);
}

std::string alnumKey(std::string_view text)
{
    std::string folded = foldForSearch(text);
    std::string out;
    for (char c : folded)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    return out;
}

bool foldedContains(std::string_view haystack, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    if (isAscii(haystack)) {
        auto it = std::search(haystack.begin(), haystack.end(), foldedNeedle.begin(), foldedNeedle.end(),
            [](char a, char b) { return lowerAscii(a) == b; });
        return it != haystack.end();
    }
    // One buffer per thread: a search folds thousands of short texts per keystroke.
    thread_local std::string buffer;
    buffer.clear();
    if (foldFast(buffer, haystack))
        return buffer.find(foldedNeedle) != std::string::npos;
    return foldWithIcu(haystack).find(foldedNeedle) != std::string::npos;
}

}
