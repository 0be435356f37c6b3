/*
 * Checks the built-in Swiss postal code directory and its search. Rows must be well formed, sorted
 * and complete, and their precomputed place keys must match the runtime text folding. searchZipCh
 * must find rows by code prefix or by accent-insensitive place substring, within a result limit.
 * zipSuggestions is tested as the form-level gate that offers directory rows for CH, not for IT or
 * LI, and only for the field being typed into. Small helpers render rows as "zip place canton"
 * text so results compare as strings.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/clients/clients.h"
#include "core/util/text_fold.h"

using namespace fenira::clients;

namespace {

// Joins zip, place and canton with single spaces. A place name that already ends in its canton
// shows it twice, as in "1020 Renens VD VD".
std::string rowText(const ZipChRow& row)
{
    return std::string(row.zip) + " " + std::string(row.place) + " " + std::string(row.canton);
}

std::vector<std::string> texts(const std::vector<ZipChRow>& rows)
{
    std::vector<std::string> out;
    for (const ZipChRow& row : rows)
        out.push_back(rowText(row));
    return out;
}

// Linear scan over rendered rows; true on the first exact text match.
bool contains(const std::vector<ZipChRow>& rows, std::string_view text)
{
    for (const ZipChRow& row : rows)
        if (rowText(row) == text)
            return true;
    return false;
}

}

// Each row needs a four-digit zip, one of the 26 cantons and a non-empty place. Zips must never
// decrease, and a zip may repeat only with a different place, because the (zip, place) set rejects
// a second insert.
TEST(ZipChDirectory, RowsAreWellFormed)
{
    static const std::set<std::string_view> cantons = { "AG", "AI", "AR", "BE", "BL", "BS", "FR", "GE", "GL", "GR",
        "JU", "LU", "NE", "NW", "OW", "SG", "SH", "SO", "SZ", "TG", "TI", "UR", "VD", "VS", "ZG", "ZH" };
    auto rows = zipChRows();
    std::set<std::string_view> seenCantons;
    std::set<std::string_view> codes;
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    // Starts empty, which compares below any zip, so the first row always passes the order check.
    std::string_view previous;
    for (const ZipChRow& row : rows) {
        SCOPED_TRACE(rowText(row));
        ASSERT_EQ(row.zip.size(), 4u);
        for (char c : row.zip)
            ASSERT_TRUE(c >= '0' && c <= '9');
        EXPECT_TRUE(cantons.count(row.canton));
        EXPECT_FALSE(row.place.empty());
        EXPECT_GE(row.zip, previous);
        EXPECT_TRUE(pairs.insert({ row.zip, row.place }).second) << "duplicate row";
        seenCantons.insert(row.canton);
        codes.insert(row.zip);
        previous = row.zip;
    }
    // Every canton must occur at least once.
    EXPECT_EQ(seenCantons.size(), 26u);
    // Every Swiss postal code, not only a selection: the Post lists a little over 3,100 for addresses.
    EXPECT_GT(codes.size(), 3100u);
    EXPECT_GT(rows.size(), 4000u);
}

// placeKey is stored with each row; if foldForSearch changes, the keys must be regenerated or
// place searches would miss rows.
TEST(ZipChDirectory, SearchKeysMatchTheRuntimeFolding)
{
    for (const ZipChRow& row : zipChRows()) {
        SCOPED_TRACE(rowText(row));
        EXPECT_EQ(row.placeKey, fenira::util::foldForSearch(row.place));
    }
}

TEST(ZipChDirectory, TellingRowsArePresent)
{
    auto rows = zipChRows();
    // Copied into a vector because contains takes a std::vector.
    std::vector<ZipChRow> all(rows.begin(), rows.end());
    for (const char* row : { "6500 Bellinzona TI", "6600 Locarno TI", "6900 Lugano TI", "3000 Bern BE",
             "8001 Zürich ZH", "1200 Genève GE", "9000 St. Gallen SG", "1020 Renens VD VD", "2740 Moutier JU" }) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(contains(all, row));
    }
    // Neither Liechtenstein nor the foreign enclaves: they address with their own country.
    for (const ZipChRow& row : rows) {
        EXPECT_NE(row.zip, "9490");
        EXPECT_NE(row.zip, "8238");
    }
    // The source text must name both data providers.
    EXPECT_NE(zipChSource().find("Swiss Post"), std::string_view::npos);
    EXPECT_NE(zipChSource().find("swisstopo"), std::string_view::npos);
}

// For a code shared by several places the main place comes first and the others follow, giving
// Locarno, Muralto, Solduno for 6600.
TEST(ZipChDirectory, MainPlaceOfACodeComesFirst)
{
    EXPECT_EQ(texts(searchZipCh("6600")),
        (std::vector<std::string> { "6600 Locarno TI", "6600 Muralto TI", "6600 Solduno TI" }));
    EXPECT_EQ(rowText(searchZipCh("6900").front()), "6900 Lugano TI");
}

// A query of digits matches as a zip prefix. With ZIP_SUGGESTION_LIMIT exactly eight rows come
// back, all in TI, in non-decreasing zip order with Lugano first.
TEST(SearchZipCh, PostalCodePrefixListsTicinoInOrder)
{
    auto found = searchZipCh("69", ZIP_SUGGESTION_LIMIT);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(rowText(found[0]), "6900 Lugano TI");
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(rowText(found[i]));
        EXPECT_TRUE(found[i].zip.starts_with("69"));
        EXPECT_EQ(found[i].canton, "TI");
        if (i > 0) {
            EXPECT_LE(found[i - 1].zip, found[i].zip);
        }
    }
    // Without an explicit limit, the default caps "69" at ZIP_SEARCH_LIMIT rows.
    EXPECT_EQ(searchZipCh("69").size(), ZIP_SEARCH_LIMIT);
}

// Queries are folded like the place keys. Case, surrounding spaces, and precomposed or decomposed
// umlauts all give the same result list, and every hit's key contains the folded query.
TEST(SearchZipCh, PlaceNameWithoutAccents)
{
    auto lugano = searchZipCh("lugan");
    ASSERT_FALSE(lugano.empty());
    EXPECT_EQ(rowText(lugano[0]), "6900 Lugano TI");
    for (const ZipChRow& row : lugano)
        EXPECT_NE(row.placeKey.find("lugan"), std::string_view::npos) << rowText(row);

    auto zurich = searchZipCh("zurich");
    EXPECT_TRUE(contains(zurich, "8001 Zürich ZH"));
    EXPECT_EQ(texts(searchZipCh("zürich")), texts(zurich));
    EXPECT_EQ(texts(searchZipCh(" ZÜRICH ")), texts(zurich));
    EXPECT_EQ(texts(searchZipCh("Zu\xCC\x88rich")), texts(zurich)); // "ü" decomposed
    EXPECT_EQ(texts(searchZipCh("geneve")).front(), "1200 Genève GE");
}

// A short substring matches more rows than the default limit, so the result is exactly
// ZIP_SEARCH_LIMIT long and still sorted by zip.
TEST(SearchZipCh, SubstringOfPlacesInPostalCodeOrder)
{
    auto found = searchZipCh("ren");
    ASSERT_EQ(found.size(), ZIP_SEARCH_LIMIT);
    EXPECT_TRUE(contains(found, "1020 Renens VD VD"));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(rowText(found[i]));
        EXPECT_NE(found[i].placeKey.find("ren"), std::string_view::npos);
        if (i > 0) {
            EXPECT_LE(found[i - 1].zip, found[i].zip);
        }
    }
}

TEST(SearchZipCh, EveryPlaceSharingACodeIsListed)
{
    // Lausanne 25, 26 and 27 all share 1000; each is a suggestion of its own.
    auto found = texts(searchZipCh("lausanne 2"));
    // Only the first three results are compared; later rows may match "lausanne 2" elsewhere.
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + 3),
        (std::vector<std::string> { "1000 Lausanne 25 VD", "1000 Lausanne 26 VD", "1000 Lausanne 27 VD" }));
    // Pass one's rows are not repeated by pass two.
    auto byCode = searchZipCh("6600", 50);
    std::set<std::string> unique;
    for (const ZipChRow& row : byCode)
        EXPECT_TRUE(unique.insert(rowText(row)).second) << rowText(row);
}

// Blank queries and a zero limit give no rows, and limit 1 truncates to one row.
TEST(SearchZipCh, EmptyQueryOrLimitGivesNothing)
{
    EXPECT_TRUE(searchZipCh("").empty());
    EXPECT_TRUE(searchZipCh("   ").empty());
    EXPECT_TRUE(searchZipCh("lugano", 0).empty());
    // Five digits can't be a prefix of any four-digit zip, so nothing matches.
    EXPECT_TRUE(searchZipCh("69000").empty());
    EXPECT_EQ(searchZipCh("lugano", 1).size(), 1u);
}

// For PostalCode the zip text is searched; for Place the place text is searched, but only while
// the zip is empty and the place has more than one character. count is an upper bound and zero
// means the result must be empty; otherwise only the first row is checked.
TEST(ZipSuggestions, Table)
{
    struct Case {
        const char* name;
        const char* country;
        ZipField field;
        const char* zip;
        const char* place;
        std::size_t count;
        const char* first;
    };
    const Case cases[] = {
        { "zip_field_ch", "CH", ZipField::PostalCode, "69", "", 8, "6900 Lugano TI" },
        { "zip_field_italy", "IT", ZipField::PostalCode, "69", "", 0, "" },
        { "zip_field_liechtenstein", "LI", ZipField::PostalCode, "94", "", 0, "" },
        { "zip_field_empty", "CH", ZipField::PostalCode, "", "Lugano", 0, "" },
        { "place_field_ch", "CH", ZipField::Place, "", "Lugan", 8, "6900 Lugano TI" },
        { "place_with_zip_typed", "CH", ZipField::Place, "6900", "Lugan", 0, "" },
        { "place_one_character", "CH", ZipField::Place, "", "L", 0, "" },
        { "place_italy", "IT", ZipField::Place, "", "Lugano", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = zipSuggestions(c.country, c.field, c.zip, c.place);
        EXPECT_LE(found.size(), c.count);
        if (c.count == 0) {
            EXPECT_TRUE(found.empty());
        } else {
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(rowText(found[0]), c.first);
        }
    }
    // "Other" without a code reads as CH, so suggestions are shown.
    EXPECT_FALSE(zipSuggestions(getCountryValue("other", ""), ZipField::PostalCode, "69", "").empty());
}
