/*
 * Tests the window-envelope helpers: offset clamping, layout id normalisation, resolving a config
 * into address position and body start, country names, line wrapping and address line assembly.
 * Each helper is called directly with small Json inputs, so the tests state the exact numbers it
 * produces.
 */
#include <gtest/gtest.h>

#include "docs/postal.h"

using namespace fenira;
using namespace fenira::docs::postal;

namespace {

TEST(PostalLayout, ClampOffset)
{
    struct Case {
        const char* name;
        Json in;
        double out;
    };
    // Offsets are clamped to ±5 and rounded to the nearest half, with halves rounding up (0.25 →
    // 0.5, -2.26 → -2.5). Numeric text is parsed; unparsable text, null and NaN give 0.
    const Case cases[] = {
        { "above_max", 7.3, 5 },
        { "nearest_half", -2.26, -2.5 },
        { "text", "abc", 0 },
        { "numeric_text", "1.2", 1 },
        { "below_min", -9, -5 },
        { "null", nullptr, 0 },
        { "half_up", 0.25, 0.5 },
        { "nan_text", "NaN", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(clampOffset(c.in), c.out);
    }
}

TEST(PostalLayout, NormalizeLayout)
{
    EXPECT_EQ(normalizeLayout("c5-left"), "c5-left");
    EXPECT_EQ(normalizeLayout("c4"), "none");
    EXPECT_EQ(normalizeLayout("c4", "c65-right"), "c65-right");
    // An unknown layout falls back to the second argument, and to "none" when that is unknown too;
    // the id list has a fixed order, with c65-right second.
    EXPECT_EQ(normalizeLayout(nullptr, "bogus"), "none");
    EXPECT_EQ(LAYOUT_IDS()[1], "c65-right");
}

TEST(PostalLayout, ResolveMovesBodyDownOnlyWhenAddressMovesDown)
{
    Json config { { "postalLayout", "c65-right" }, { "postalOffsetX", 0 }, { "postalOffsetY", -3 } };
    Layout up = resolve(config);
    // The c65-right address sits at x 120, y 46 before offsets. An offset of -3 gives y 43 while
    // contentStart stays 90; +2 gives y 48 and pushes contentStart to 92; -1.5 gives x 118.5.
    EXPECT_DOUBLE_EQ(up.y, 43);
    EXPECT_DOUBLE_EQ(up.contentStart, 90);
    EXPECT_DOUBLE_EQ(up.docTop, 31);
    config["postalOffsetY"] = 2;
    config["postalOffsetX"] = -1.5;
    Layout down = resolve(config);
    EXPECT_DOUBLE_EQ(down.y, 48);
    EXPECT_DOUBLE_EQ(down.x, 118.5);
    EXPECT_DOUBLE_EQ(down.contentStart, 92);
    Layout none = resolve(Json { { "postalLayout", "none" }, { "postalOffsetY", 4 } });
    EXPECT_FALSE(none.isPostal());
    // Without a postal layout the offsets are ignored and the positions stay 0.
    EXPECT_DOUBLE_EQ(none.y, 0);
    EXPECT_DOUBLE_EQ(none.docTop, 0);
    EXPECT_DOUBLE_EQ(resolve(Json { { "postalLayout", "c5-left" } }).contentStart, 138);
}

TEST(PostalLayout, CountryNames)
{
    EXPECT_EQ(countryName("DE", "de"), "DEUTSCHLAND");
    EXPECT_EQ(countryName("de", "fr"), "ALLEMAGNE");
    // Codes match in any case. An empty language gives the German name, an unknown code comes back
    // as is, and an empty code gives an empty name.
    EXPECT_EQ(countryName("IT", ""), "ITALIEN");
    EXPECT_EQ(countryName("", "de"), "");
    EXPECT_EQ(countryName("QQ", "de"), "QQ");
}

TEST(PostalLayout, WrapLine)
{
    EXPECT_TRUE(wrapLine("   ").empty());
    // Runs of blanks collapse to one and the ends are trimmed; blank-only input gives no lines.
    EXPECT_EQ(wrapLine("  Via   Roma  ").front(), "Via Roma");
    auto lines = wrapLine("Amministrazione Comunale Patriziale di Sant'Antonino e Cadenazzo", 46);
    ASSERT_EQ(lines.size(), 2u);
    // Words are packed up to 46 characters, and adding the next word to this 38-character line
    // would pass the limit. One word longer than the width stays whole on a single line.
    EXPECT_EQ(lines[0], "Amministrazione Comunale Patriziale di");
    auto single = wrapLine(std::string(50, 'x'), 46);
    ASSERT_EQ(single.size(), 1u);
}

TEST(PostalLayout, AddressLinesForeignCountryAndNoCountryForSwitzerland)
{
    Json client { { "name", "Muster AG" }, { "street", "Hauptstrasse" }, { "number", "1" }, { "zip", "10115" },
        { "city", "Berlin" }, { "country", "DE" } };
    auto lines = addressLines(client, "de");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Hauptstrasse 1");
    EXPECT_EQ(lines[3], "DEUTSCHLAND");
    client["country"] = "CH";
    // A foreign country adds its name, in the given language, as the last line; Switzerland adds
    // none, leaving three lines.
    EXPECT_EQ(addressLines(client, "de").size(), 3u);
}

TEST(PostalLayout, ContactDroppedFirstToKeepDestination)
{
    Json client { { "name", "Amministrazione Comunale Patriziale di Sant'Antonino e Cadenazzo Superiore" },
        { "contactPerson", "Signora Maria Rossi" },
        { "street", "Via alla Chiesa Parrocchiale di San Giovanni Battista e Santa Maria" }, { "number", "12" },
        { "zip", "20121" }, { "city", "Milano" }, { "country", "IT" } };
    auto lines = addressLines(client, "it");
    // When there are too many lines the contact person is dropped, so the postcode-and-city line
    // and the country stay at the end.
    ASSERT_LE(lines.size(), 6u);
    for (const auto& line : lines)
        EXPECT_NE(line, "Signora Maria Rossi");
    EXPECT_EQ(lines.back(), "ITALIA");
    EXPECT_EQ(lines[lines.size() - 2], "20121 Milano");
}

}
