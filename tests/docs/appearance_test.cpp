/*
 * Checks how document layout values are derived from the profile JSON. docAppearance turns the
 * size settings into point values, falling back to defaults on missing or bad input. fitNameSize
 * shrinks the company name to fit the header. docNameFont maps a font key to a family, and
 * docFilenameBase builds a file name safe for the file system.
 */
#include <gtest/gtest.h>

#include "docs/docs.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

TEST(DocAppearance, DefaultsForUntouchedProfile)
{
    auto a = docAppearance(Json::object());
    EXPECT_DOUBLE_EQ(a.logo, 22);
    EXPECT_DOUBLE_EQ(a.name, 24);
    EXPECT_DOUBLE_EQ(a.seal, 20);
    EXPECT_DOUBLE_EQ(a.headerBand, 28);
    EXPECT_DOUBLE_EQ(a.logoW, 57.2);
    EXPECT_DOUBLE_EQ(a.logoCompact, 14);
    EXPECT_DOUBLE_EQ(a.logoCompactW, 33.6);
}

TEST(DocAppearance, SettingsClampedAndRounded)
{
    struct Case {
        const char* name;
        Json value;
        double logo;
    };
    // Logo sizes are clamped to 8 to 40 points and rounded to one decimal ("30.26" gives 30.3).
    // Text that holds a number is accepted. Zero, negative, non-numeric or empty values fall back
    // to the default 22.
    const Case cases[] = { { "too_small", 3, 8 }, { "too_large", 90, 40 }, { "text", "30.26", 30.3 }, { "zero", 0, 22 },
        { "negative", -5, 22 }, { "garbage", "abc", 22 }, { "empty", "", 22 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(docAppearance(Json { { "docLogoSize", c.value } }).logo, c.logo);
    }
    // The logo width and the header band follow the chosen sizes: the band takes the seal size,
    // 34, in place of the default 28.
    auto big = docAppearance(Json { { "docLogoSize", 40 }, { "docSealSize", 34 } });
    EXPECT_DOUBLE_EQ(big.logoW, 60);
    EXPECT_DOUBLE_EQ(big.headerBand, 34);
}

TEST(DocAppearance, NameFit)
{
    // 38 characters, no logo: min(24, 105 × 2.8346 / (38 × 0.52)) = 15.1.
    EXPECT_DOUBLE_EQ(fitNameSize("Impresa Generale Costruzioni Alpine SA", 24, false, 22), 15.1);
    EXPECT_DOUBLE_EQ(fitNameSize("Muster AG", 24, false, 22), 24);
    // A long name with a logo is never shrunk below 11 points.
    EXPECT_DOUBLE_EQ(fitNameSize(std::string(200, 'x'), 24, true, 22), 11);
    auto a = docAppearance(Json { { "name", "Impresa Generale Costruzioni Alpine SA" } });
    EXPECT_DOUBLE_EQ(a.nameFitted, 15.1);
    EXPECT_DOUBLE_EQ(a.nameCompact, 9.4);
}

TEST(DocNameFonts, UnknownKeyFallsBackToSerifItalic)
{
    EXPECT_EQ(docNameFont(Json { { "docNameFont", "comic" } }).key, "serif-italic");
    EXPECT_TRUE(docNameFont(Json::object()).italic);
    EXPECT_EQ(docNameFont(Json { { "docNameFont", "arial" } }).family, "Liberation Sans");
    // Six fonts are offered. An unknown key falls back to serif-italic.
    EXPECT_EQ(DOC_NAME_FONTS().size(), 6u);
}

TEST(DocFilenameBase, Table)
{
    struct Case {
        const char* name;
        Json invoice;
        Json reminder;
        const char* lang;
        const char* out;
    };
    // A level 1 reminder has no number in its name, while level 2 and up add theirs. Each "/"
    // becomes a space, and runs of forbidden characters and spaces collapse into one space.
    const Case cases[] = {
        { "invoice_it", Json { { "number", "F-2026-0027" } }, nullptr, "it", "Fattura F-2026-0027" },
        { "invoice_en", Json { { "number", "F-2026-0027" } }, nullptr, "en", "Invoice F-2026-0027" },
        { "credit_note", Json { { "kind", "credit_note" }, { "number", "NC-2026-0001" } }, nullptr, "it",
            "Nota di credito NC-2026-0001" },
        { "reminder_1", Json { { "number", "F-1" } }, Json { { "level", 1 } }, "it", "Sollecito F-1" },
        { "reminder_2", Json { { "number", "F-1" } }, Json { { "level", 2 } }, "it", "Sollecito 2 F-1" },
        { "slash", Json { { "number", "F/2026/7" } }, nullptr, "en", "Invoice F 2026 7" },
        { "forbidden_runs", Json { { "number", "a:*?\"<>|b  \\ c" } }, nullptr, "en", "Invoice a b c" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null reminder Json is passed as nullptr, which is how an invoice without a reminder is
        // named.
        EXPECT_EQ(docFilenameBase(c.invoice, c.reminder.is_null() ? nullptr : &c.reminder, c.lang), c.out);
    }
}

}
