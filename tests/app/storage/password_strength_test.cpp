/*
 * Runs `passwordStrength` over a fixed table of passwords and checks its score, bar width, level
 * and label key for each. From the table, the width is always score × 20, scores 0–2 are "weak", 3
 * is "ok" and 4–5 are "strong". "aB1!" scores 3 although it is shorter than 8, because its kinds
 * of characters count on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/protection/password_strength.h"

using fenira::app::passwordStrength;

namespace {

// One row of the table: a name shown by SCOPED_TRACE on failure, the input, and the expected
// score, width percent and level.
struct Case {
    const char* name;
    const char* password;
    int score;
    int width;
    const char* level;
};

// Each rule alone, the boundaries of 8 and 12, and characters outside ASCII (counted in UTF-16 units).
constexpr Case kCases[] = {
    { "empty", "", 0, 0, "weak" },
    { "seven_lower", "abcdefg", 0, 0, "weak" },
    { "eight_lower", "abcdefgh", 1, 20, "weak" },
    { "eleven_lower", "abcdefghijk", 1, 20, "weak" },
    { "twelve_lower", "abcdefghijkl", 2, 40, "weak" },
    { "upper_only_is_not_mixed", "ABCDEFGH", 1, 20, "weak" },
    { "mixed_case", "Abcdefgh", 2, 40, "weak" },
    { "digits_only", "12345678", 2, 40, "weak" },
    { "short_but_varied", "aB1!", 3, 60, "ok" },
    { "mixed_and_digit", "Abcdefg1", 3, 60, "ok" },
    { "mixed_digit_symbol", "Abcdef1!", 4, 80, "strong" },
    { "everything", "Abcdefghij1!", 5, 100, "strong" },
    { "space_is_a_symbol", "correct horse", 3, 60, "ok" },
    { "accented_letters_are_symbols", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA9\xC3\xA0\xC3\xA8\xC3\xA7\xC3\xB1", 2, 40,
        "weak" },
    // Four emoji are 8 UTF-16 units (16 bytes): long enough for the first rule, not for the second.
    { "emoji_counted_in_utf16_units", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, 40,
        "weak" },
    { "five_emoji_short_of_twelve", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        2, 40, "weak" },
};

TEST(PasswordStrength, ScoresWidthAndLevel)
{
    // SCOPED_TRACE tags every failure in this pass with the row's name, so a failing row can be
    // told apart inside the single test.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto strength = passwordStrength(c.password);
        EXPECT_EQ(strength.score, c.score);
        EXPECT_EQ(strength.widthPercent, c.width);
        EXPECT_EQ(std::string(strength.level), c.level);
        // The label key is expected to be exactly the level with "sec.pw_" in front, so a new
        // level needs a matching translation key.
        EXPECT_EQ(std::string(strength.labelKey), std::string("sec.pw_") + c.level);
    }
}

}
