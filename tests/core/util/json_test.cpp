#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "core/util/json.h"
#include "support/node.h"

using namespace fenira;

TEST(JsNumberToString, Table)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = { { 1081, "1081" }, { 8.1, "8.1" }, { 1e21, "1e+21" }, { 1e20, "100000000000000000000" },
        { 0.1 + 0.2, "0.30000000000000004" }, { -0.0, "0" }, { 1e-7, "1e-7" }, { 1.5e-6, "0.0000015" },
        { 123e-20, "1.23e-18" }, { -2.5, "-2.5" }, { 5e-324, "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::jsonStringify(Json(c.value)), c.text);
    }
}

TEST(JsonStringify, OrdersIntegerLikeKeysFirstAsJavaScriptDoes)
{
    Json object = Json::object();
    object["b"] = 1;
    object["10"] = 2;
    object["2"] = 3;
    object["01"] = 4;
    object["4294967295"] = 5;
    object["-1"] = 6;
    EXPECT_EQ(util::jsonStringify(object), R"({"2":3,"10":2,"b":1,"01":4,"4294967295":5,"-1":6})");
}

TEST(JsonStringify, EscapesAsJavaScript)
{
    Json value = std::string("q\"b\\ \b\f\n\r\t \x01 \x1f / \xe2\x80\xa8 \xc3\xa9 <>&");
    EXPECT_EQ(util::jsonStringify(value), "\"q\\\"b\\\\ \\b\\f\\n\\r\\t \\u0001 \\u001f / \xe2\x80\xa8 \xc3\xa9 <>&\"");
}

TEST(JsonStringify, NonFiniteNumbersBecomeNull)
{
    Json value = Json::array({ std::nan(""), INFINITY, -INFINITY });
    EXPECT_EQ(util::jsonStringify(value), "[null,null,null]");
}

TEST(JsonStringify, IndentMatchesTwoSpaceForm)
{
    Json value = Json::parse(R"({"a":[1,{"b":[]}],"c":{}})");
    EXPECT_EQ(util::jsonStringify(value, util::Indent::TwoSpaces),
        "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JsonParse, RefusesBadTextWithoutThrowing)
{
    for (const char* text : { "", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1}x" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(util::jsonParse(text));
    }
}

namespace {

// A random JSON document with the shapes that matter: integer-like keys, awkward numbers, escapes.
Json randomDocument(std::mt19937_64& random, int depth)
{
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
    switch (kind(random)) {
    case 0:
        return nullptr;
    case 1:
        return random() % 2 == 0;
    case 2: {
        switch (random() % 5) {
        case 0:
            return static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 100;
        case 1:
            return std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 160) - 80);
        case 2:
            return static_cast<std::int64_t>(random() % 100000);
        case 3: {
            double bits;
            std::uint64_t raw = random();
            std::memcpy(&bits, &raw, sizeof bits);
            return std::isfinite(bits) ? bits : 0.5;
        }
        default:
            return (random() % 1000) * 0.1 + (random() % 1000) * 0.01;
        }
    }
    case 3:
    case 4: {
        static const char* pieces[] = { "a", "Ä", "\"", "\\", "\n", "\t", "\x01", "€", "😀", "/", "<", "0", " " };
        std::string text;
        for (int i = static_cast<int>(random() % 8); i > 0; --i)
            text += pieces[random() % (sizeof pieces / sizeof *pieces)];
        return text;
    }
    case 5: {
        Json array = Json::array();
        for (int i = static_cast<int>(random() % 5); i > 0; --i)
            array.push_back(randomDocument(random, depth + 1));
        return array;
    }
    default: {
        static const char* keys[]
            = { "id", "0", "7", "12", "01", "-3", "4294967294", "4294967295", "name", "é", "b", "a" };
        Json object = Json::object();
        for (int i = static_cast<int>(random() % 6); i > 0; --i)
            object[keys[random() % (sizeof keys / sizeof *keys)]] = randomDocument(random, depth + 1);
        return object;
    }
    }
}

}

TEST(JsonStringify, ByteIdenticalToNodeOnRandomAndHardDocuments)
{
    // Node parses our output and stringifies it again: equal bytes mean our writer is JSON.stringify.
    std::mt19937_64 random(20261215);
    Json documents = Json::array();
    documents.push_back(
        Json::parse(R"({"b":1,"2":2,"1":[0.1,1e21,1e-7,123456789012345680000],"x":{"10":"a","9":"b"}})"));
    documents.push_back(0.1 + 0.2);
    documents.push_back(-0.0);
    for (int i = 0; i < 3000; ++i)
        documents.push_back(randomDocument(random, 0));

    std::string ours;
    for (const auto& document : documents)
        ours += util::jsonStringify(document) + "\n";
    auto theirs
        = test::runNode("const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(l => l.length);"
                        "process.stdout.write(lines.map(l => JSON.stringify(JSON.parse(l))).join('\\n') + '\\n');",
            ours);
    ASSERT_TRUE(theirs) << "node did not run";
    EXPECT_EQ(*theirs, ours);
}

TEST(JsonRoundTrip, PayloadWrittenByJavaScriptIsWrittenBackByteIdentical)
{
    auto written = test::runNode(
        "const payload = { config: { name: 'Müller & Söhne', vatRate: 8.1, '2024': 'x', nextNumber: 7, custom: { z: 1, "
        "a: 2 } },"
        " clients: [{ id: 'c1', name: '<b>\"Bär\"</b>', extra: [0.1 + 0.2, 1e21, 1e-7, -0], '10': 1, '9': 2 }],"
        " invoices: [{ id: 'i1', items: [{ qty: 3, price: 33.333333333333336 }], unknownField: { nested: true } }],"
        " services: [], accounts: [], journal: [], openings: null, budget: { '2026': { '3400': 1000.5 } },"
        " journalMeta: { seq: 3, reg: { 'inv-1': 1 } }, _tombstones: [], _rev: { config: '1765700000000.2' } };"
        "process.stdout.write(JSON.stringify(payload));",
        "");
    ASSERT_TRUE(written) << "node did not run";
    auto parsed = util::jsonParse(*written);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(util::jsonStringify(*parsed), *written);
}
