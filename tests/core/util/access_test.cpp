/*
 * Checks that the util field readers return plain defaults instead of throwing on missing keys,
 * wrong types or non-objects, and that util::text turns each JSON scalar into text the way
 * JavaScript's String() does.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/util/access.h"

using namespace fenira;

TEST(Access, NeverThrowsOnOddData)
{
    Json record = Json::parse(R"({"name":"Rossi","qty":"3","price":null,"flag":0,"list":[1],"obj":{},"n":12.5})");
    EXPECT_EQ(util::str(record, "name"), "Rossi");
    EXPECT_EQ(util::str(record, "qty"), "3");
    // str gives "" for a number, while text converts it to "12.5".
    EXPECT_EQ(util::str(record, "n"), "");
    EXPECT_EQ(util::text(record, "n"), "12.5");
    EXPECT_EQ(util::text(record, "missing"), "");
    // A numeric string is parsed, but null counts as 0.
    EXPECT_EQ(util::num(record, "qty"), 3);
    EXPECT_EQ(util::num(record, "price"), 0);
    // A missing key gives NaN, unlike null; numOr falls back both when the key is missing and when
    // the value is a non-numeric string.
    EXPECT_TRUE(std::isnan(util::num(record, "missing")));
    EXPECT_EQ(util::numOr(record, "missing", 8.1), 8.1);
    EXPECT_EQ(util::numOr(record, "name", 8.1), 8.1);
    // 0 is falsy while an empty object is truthy.
    EXPECT_FALSE(util::truthy(record, "flag"));
    EXPECT_TRUE(util::truthy(record, "obj"));
    EXPECT_TRUE(util::isArray(record, "list"));
    EXPECT_TRUE(util::field(Json("not an object"), "x").is_null());
    // Arrays are not indexed by a numeric key string; field gives null.
    EXPECT_TRUE(util::field(Json::array({ 1 }), "0").is_null());
}

// Every reader of a field or a page value as text goes through util::text. The app's forms had copies that gave
// "" for a boolean; the one rule follows JavaScript's String() for every scalar.
TEST(Text, OneRuleForFieldsAndValues)
{
    struct Case {
        const char* name;
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        { "string", R"("Müller")", "Müller" },
        { "empty_string", R"("")", "" },
        { "integer", "42", "42" },
        { "fraction", "12.5", "12.5" },
        { "negative_zero", "-0", "0" },
        { "large", "1e21", "1e+21" },
        { "true", "true", "true" },
        { "false", "false", "false" },
        { "null", "null", "" },
        { "array", "[1]", "" },
        { "object", R"({"a":1})", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fenira::Json value = fenira::Json::parse(c.json);
        EXPECT_EQ(fenira::util::text(value), c.text);
        // Each value is also read through the field overload, so both paths must follow the same
        // rule.
        EXPECT_EQ(fenira::util::text(fenira::Json { { "k", value } }, "k"), c.text);
    }
    EXPECT_EQ(fenira::util::text(fenira::Json::object(), "missing"), "");
}
