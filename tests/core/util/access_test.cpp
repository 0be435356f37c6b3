#include <cmath>

#include <gtest/gtest.h>

#include "core/util/access.h"

using namespace fenira;

TEST(Access, NeverThrowsOnOddData)
{
    Json record = Json::parse(R"({"name":"Rossi","qty":"3","price":null,"flag":0,"list":[1],"obj":{},"n":12.5})");
    EXPECT_EQ(util::str(record, "name"), "Rossi");
    EXPECT_EQ(util::str(record, "qty"), "3");
    EXPECT_EQ(util::str(record, "n"), "");
    EXPECT_EQ(util::text(record, "n"), "12.5");
    EXPECT_EQ(util::text(record, "missing"), "");
    EXPECT_EQ(util::num(record, "qty"), 3);
    EXPECT_EQ(util::num(record, "price"), 0);
    EXPECT_TRUE(std::isnan(util::num(record, "missing")));
    EXPECT_EQ(util::numOr(record, "missing", 8.1), 8.1);
    EXPECT_EQ(util::numOr(record, "name", 8.1), 8.1);
    EXPECT_FALSE(util::truthy(record, "flag"));
    EXPECT_TRUE(util::truthy(record, "obj"));
    EXPECT_TRUE(util::isArray(record, "list"));
    EXPECT_TRUE(util::field(Json("not an object"), "x").is_null());
    EXPECT_TRUE(util::field(Json::array({ 1 }), "0").is_null());
}
