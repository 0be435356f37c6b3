/*
 * Checks text helpers that count length in UTF-16 code units, as JavaScript does; cutting that
 * never splits a character; trimming of JavaScript white space; and replaceAll.
 */
#include <gtest/gtest.h>

#include "core/util/text.h"

using namespace fenira;

TEST(Utf16, LengthCountsAsJavaScript)
{
    EXPECT_EQ(util::utf16Length(""), 0u);
    EXPECT_EQ(util::utf16Length("abc"), 3u);
    EXPECT_EQ(util::utf16Length("Zürich"), 6u);
    EXPECT_EQ(util::utf16Length("€"), 1u);
    // The emoji is a surrogate pair: 1 + 2 + 1 = 4 units.
    EXPECT_EQ(util::utf16Length("a😀b"), 4u);
}

TEST(Utf16, CutNeverSplitsACharacter)
{
    struct Case {
        const char* name;
        const char* text;
        std::size_t units;
        const char* expected;
    };
    // A cut of "a😀b" at 2 units stops before the emoji, because taking it would need 3 units.
    const Case cases[] = {
        { "ascii", "abcdef", 3, "abc" },
        { "umlaut", "Müller", 2, "Mü" },
        { "emoji_fits", "a😀b", 3, "a😀" },
        { "emoji_would_split", "a😀b", 2, "a" },
        { "longer_than_text", "ab", 10, "ab" },
        { "zero", "abc", 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::cutUtf16(c.text, c.units), c.expected);
    }
    EXPECT_EQ(util::cutCodePoints("a😀bc", 2), "a😀");
    EXPECT_EQ(util::codePointCount("a😀bé"), 4u);
}

TEST(Trim, JavaScriptWhiteSpace)
{
    EXPECT_EQ(util::trim("  a b \t\n"), "a b");
    EXPECT_EQ(util::trim("\xc2\xa0x\xe2\x80\xa9"), "x");
    // The byte order mark counts as white space, as in String.prototype.trim.
    EXPECT_EQ(util::trim("\xef\xbb\xbfy"), "y");
    EXPECT_EQ(util::trim("   "), "");
    EXPECT_EQ(util::trim("é"), "é");
}

TEST(ReplaceAll, ReplacesEveryOccurrence)
{
    EXPECT_EQ(util::replaceAll("{n} of {n}", "{n}", "3"), "3 of 3");
    // An empty pattern leaves the text unchanged.
    EXPECT_EQ(util::replaceAll("abc", "", "x"), "abc");
}
