#include <string>

#include <gtest/gtest.h>

#include "core/util/text_fold.h"

using fenira::util::alnumKey;
using fenira::util::foldedContains;
using fenira::util::foldForSearch;

namespace {

struct FoldCase {
    const char* name;
    const char* text;
    const char* folded;
};

// The invoice search and the client search each had a fold of their own; these are the texts both must fold alike.
const FoldCase kFoldCases[] = {
    { "umlaut", "Müller AG", "muller ag" },
    { "capitals_with_accents", "ÉCHÉANCE", "echeance" },
    { "capital_umlaut", "ZÜRICH", "zurich" },
    { "sharp_s_stays", "Zürich Straße", "zurich straße" },
    { "digits_and_dashes", "F-2026-0141", "f-2026-0141" },
    { "already_decomposed",
        "e\xCC\x81"
        "cole",
        "ecole" },
    { "dotted_capital_i", "\xC4\xB0stanbul", "istanbul" },
    { "letter_without_decomposition", "\xC3\x98rsted", "\xC3\xB8rsted" },
    { "cedilla_and_circumflex", "Français Genève", "francais geneve" },
    { "empty", "", "" },
};

}

TEST(FoldForSearch, Table)
{
    for (const auto& c : kFoldCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldForSearch(c.text), c.folded);
        // A folded text folds to itself, so a query can be folded once and compared with folded records.
        EXPECT_EQ(foldForSearch(c.folded), c.folded);
        EXPECT_TRUE(foldedContains(c.text, foldForSearch(c.text)));
    }
    EXPECT_EQ(alnumKey("F-2026-0141"), "f20260141");
    EXPECT_TRUE(foldedContains("MÜLLER", "muller"));
    EXPECT_TRUE(foldedContains("Rossi SA", "ossi s"));
    EXPECT_FALSE(foldedContains("Rossi SA", "müller"));
}

TEST(FoldForSearch, LatinFastPathAgreesWithFullFold)
{
    // A trailing combining accent sends the text down the full ICU path, which strips that accent again; both
    // paths must fold every two-byte Latin character alike.
    for (char32_t c = 0x80; c < 0x300; ++c) {
        std::string utf8 = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        EXPECT_EQ(foldForSearch(utf8 + "x"), foldForSearch(utf8 + "x\xCC\x81")) << std::hex << static_cast<unsigned>(c);
    }
}

// The client list's index letters keep the case and drop only the marks.
TEST(StripDiacritics, KeepsCaseDropsMarks)
{
    EXPECT_EQ(fenira::util::stripDiacritics("Müller Élise"), "Muller Elise");
    EXPECT_EQ(fenira::util::stripDiacritics("e\xCC\x81"
                                            "cole"),
        "ecole");
    EXPECT_EQ(fenira::util::stripDiacritics("Straße"), "Straße");
}
