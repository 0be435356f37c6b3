/*
 * Tests util::jsonStringify and util::jsonParse. jsonStringify must write the same bytes as
 * JavaScript's JSON.stringify: number text, key order, escapes, null for non-finite numbers and
 * the two-space indent. jsonParse must accept and refuse exactly what nlohmann's parser does and
 * build an identical tree. randomDocument supplies random inputs for both directions. Node checks
 * the writer, and the identical() helper compares parse results with nlohmann's.
 */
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
    // These are JavaScript's Number-to-String rules: exponent form from 1e21 up and below 1e-6,
    // the shortest digits that round-trip (0.1 + 0.2), and "0" for -0.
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
    // JavaScript puts array-index keys first, in ascending order ("2" before "10"). The other keys
    // follow in insertion order: "01" (not canonical), "4294967295" (one past the largest array
    // index) and "-1" all stay behind "b".
    EXPECT_EQ(util::jsonStringify(object), R"({"2":3,"10":2,"b":1,"01":4,"4294967295":5,"-1":6})");
}

TEST(JsonStringify, EscapesAsJavaScript)
{
    Json value = std::string("q\"b\\ \b\f\n\r\t \x01 \x1f / \xe2\x80\xa8 \xc3\xa9 <>&");
    EXPECT_EQ(util::jsonStringify(value), "\"q\\\"b\\\\ \\b\\f\\n\\r\\t \\u0001 \\u001f / \xe2\x80\xa8 \xc3\xa9 <>&\"");
}

// Long strings are scanned eight bytes at a time: a character to escape must be found at every position.
TEST(JsonStringify, EscapesAtEveryPositionOfLongStrings)
{
    // é, 0x7f and "/" must stay unescaped, so this list catches escaping too much as well as too
    // little.
    const std::string specials[] = { "\"", "\\", "\n", "\x01", "\x1f", "\t", "\xc3\xa9", "\x7f", "/" };
    for (const auto& special : specials) {
        // The special sequence is placed at offsets 0 to 24 of a string of at least 25 bytes. This
        // puts it in every lane of the eight-byte blocks and in the tail.
        for (std::size_t at = 0; at <= 24; ++at) {
            std::string text = std::string(at, 'a') + special + std::string(24 - at, 'b');
            SCOPED_TRACE(Json(text).dump() + " at " + std::to_string(at));
            // nlohmann's writer escapes valid UTF-8 exactly as JSON.stringify does.
            EXPECT_EQ(util::jsonStringify(Json(text)), Json(text).dump());
        }
    }
}

TEST(JsonStringify, NonFiniteNumbersBecomeNull)
{
    // JSON.stringify writes NaN and both infinities as null.
    Json value = Json::array({ std::nan(""), INFINITY, -INFINITY });
    EXPECT_EQ(util::jsonStringify(value), "[null,null,null]");
}

TEST(JsonStringify, IndentMatchesTwoSpaceForm)
{
    Json value = Json::parse(R"({"a":[1,{"b":[]}],"c":{}})");
    // Empty containers stay "[]" and "{}" even when indented, as JSON.stringify(value, null, 2)
    // writes them.
    EXPECT_EQ(util::jsonStringify(value, util::Indent::TwoSpaces),
        "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JsonParse, RefusesBadTextWithoutThrowing)
{
    // Each case includes trailing garbage or a truncation. jsonParse must give an empty result
    // here, not throw.
    for (const char* text : { "", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1}x" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(util::jsonParse(text));
    }
}

namespace {

// A random JSON document with the shapes that matter: integer-like keys, awkward numbers, escapes.
Json randomDocument(std::mt19937_64& random, int depth)
{
    // Beyond depth 3 only kinds 0 to 4 can be drawn, so arrays and objects stop appearing and the
    // recursion ends.
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
    switch (kind(random)) {
    case 0:
        return nullptr;
    case 1:
        return random() % 2 == 0;
    case 2: {
        switch (random() % 5) {
        case 0:
            // Two-decimal values between -10000 and 10000.
            return static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 100;
        case 1:
            // ldexp spreads values over a wide range of binary exponents, both tiny and large.
            return std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 160) - 80);
        case 2:
            // Stored as an integer, so the integer paths of the writer and parser are exercised.
            return static_cast<std::int64_t>(random() % 100000);
        case 3: {
            // Random bits reinterpreted as a double. NaN and infinity cannot appear in JSON, so
            // they become 0.5.
            double bits;
            std::uint64_t raw = random();
            std::memcpy(&bits, &raw, sizeof bits);
            return std::isfinite(bits) ? bits : 0.5;
        }
        default:
            // Sums of tenths and hundredths carry binary noise such as 0.30000000000000004.
            return (random() % 1000) * 0.1 + (random() % 1000) * 0.01;
        }
    }
    case 3:
    case 4: {
        // The pieces include one-, two-, three- and four-byte UTF-8 characters, characters that
        // need escapes, and a control byte.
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
        // The keys mix index-like, non-canonical and near-limit names, so key ordering is
        // exercised. A repeated key overwrites the earlier one, so an object can end up with fewer
        // entries than the loop ran.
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
    // Every newline inside a string is written as \n, so each document fills one output line and
    // Node's split('\n') recovers them. The filter drops the empty piece after the last newline.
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
    // One string comparison covers all 3003 documents, including -0.0, which both writers must
    // write as "0".
    EXPECT_EQ(*theirs, ours);
}

TEST(JsonRoundTrip, PayloadWrittenByJavaScriptIsWrittenBackByteIdentical)
{
    // The payload mixes non-ASCII text, HTML-like text, index-like keys, float noise and nested
    // unknown fields. Writing our parse of it back must reproduce Node's bytes exactly.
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

namespace {

// Same type at every node (unsigned, signed and double are told apart), same key order, and doubles with the
// same bits (so -0.0 differs from 0.0).
bool identical(const Json& a, const Json& b)
{
    // A type check comes first, so an unsigned, a signed and a float with equal values are still
    // told apart.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        // The sizes are equal, so right never passes b.end(). Comparing key by key makes key order
        // count.
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !identical(left.value(), right.value()))
                return false;
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!identical(a[i], b[i]))
                return false;
        return true;
    }
    case Json::value_t::number_float: {
        double x = a.get<double>();
        double y = b.get<double>();
        // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

// Our parser must accept exactly what nlohmann's accepts and build the same document.
void expectSameAsNlohmann(std::string_view text)
{
    // A null callback and allow_exceptions = false make nlohmann return a discarded value instead
    // of throwing.
    Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    auto ours = util::jsonParse(text);
    if (reference.is_discarded()) {
        // gtest evaluates the streamed message only when the check fails, so *ours is dereferenced
        // only when it holds a value.
        EXPECT_FALSE(ours) << "accepted what nlohmann refuses: " << util::jsonStringify(*ours);
        return;
    }
    // ASSERT returns before the dereference below if ours is empty.
    ASSERT_TRUE(ours) << "refused what nlohmann accepts";
    EXPECT_TRUE(identical(*ours, reference)) << util::jsonStringify(*ours) << " vs " << reference.dump();
}

}

TEST(JsonParse, AgreesWithNlohmannOnEdgeCases)
{
    using namespace std::string_literals;
    // The cases cover number grammar and integer limits, surrogate pairs and overlong or
    // out-of-range UTF-8, a byte order mark, NUL bytes (the "s" literals keep them in the string),
    // duplicate keys, and nesting 10000 levels deep, both balanced and unbalanced.
    const std::string cases[] = {
        // numbers: kinds, limits, grammar
        "0",
        "-0",
        "-0.0",
        "0.5",
        "1E5",
        "1e+5",
        "1.5e-3",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "5e-324",
        "2.2250738585072011e-308",
        "18446744073709551615",
        "18446744073709551616",
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "0.1",
        "8.1",
        "150.5",
        "01",
        "1.",
        ".5",
        "-",
        "1e",
        "1e+",
        "+1",
        "0x10",
        "--1",
        "1.e5",
        "-a",
        "1ee5",
        // strings: escapes, surrogates, UTF-8 well-formedness, control characters
        "\"\\u00e9\\u00E9\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u0000\"",
        "\"\\u12\"",
        "\"\\x\"",
        "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
        "\"\x01\"",
        "\"\x7f\"",
        "\"\t\"",
        "\"\xc3\xa9\"",
        "\"\xc3\"",
        "\"\xc0\x80\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x80\x80\"",
        "\"\xe0\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xed\xa0\x80\"",
        "\"\xef\xbf\xbf\"",
        "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\x80\"",
        "\"\xff\"",
        "\"abc",
        "\"a\xe2\x82\"",
        "\"Müller \\\"&\\\" Söhne\"",
        // byte order mark, NUL as end of input, whitespace
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "\xEF",
        " \xEF\xBB\xBF{}",
        "[1]\0x"s,
        "\0"s,
        "[1,\0]"s,
        "12\0"s,
        "\"a\0\""s,
        " \t\r\n[1] \n",
        "\f[1]",
        "[1]\f",
        "",
        // structure
        "{\"a\":1,\"a\":2}",
        "{\"a\":{\"b\":1},\"c\":2,\"a\":[3]}",
        "{\"\":1}",
        "{}",
        "[]",
        "[ ]",
        "{ }",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":1 \"b\":2}",
        "[1 2]",
        "[1,,2]",
        "true",
        "tru",
        "truex",
        "nulll",
        "fals",
        "[true,false,null]",
        "[",
        "]",
        "{\"a\":",
        "{\"a\"",
        "[[[]],[{}],{\"x\":[[1]]}]",
        "{\"a\":1}}",
        "[1]]",
        "1 2",
        "{\"10\":1,\"2\":2,\"b\":3}",
        std::string(10000, '[') + std::string(10000, ']'),
        std::string(10000, '[') + std::string(9999, ']'),
    };
    for (const auto& text : cases) {
        // The label is cut to 60 characters, so the 10000-bracket cases stay readable.
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)));
        expectSameAsNlohmann(text);
    }
}

TEST(JsonParse, AgreesWithNlohmannOnRandomAndDamagedDocuments)
{
    // Whole documents, then the same with one byte deleted, inserted or replaced: both parsers must take or
    // refuse every one alike.
    std::mt19937_64 random(20260305);
    // The damage bytes are structural characters, escape starters, number characters, NUL, an
    // invalid byte 0xff and a lone two-byte lead 0xc3.
    const char damage[]
        = { '{', '}', '[', ']', ',', ':', '"', '\\', '0', '-', '.', 'e', ' ', 'u', '\0', '\xff', '\xc3', 'n' };
    for (int i = 0; i < 3000; ++i) {
        std::string text = util::jsonStringify(randomDocument(random, 0));
        SCOPED_TRACE(text);
        expectSameAsNlohmann(text);
        // random() % text.size() needs a non-empty text.
        if (text.empty())
            continue;
        std::size_t at = random() % text.size();
        char byte = damage[random() % sizeof damage];
        switch (random() % 3) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, byte);
            break;
        default:
            text[at] = byte;
        }
        SCOPED_TRACE(text);
        expectSameAsNlohmann(text);
    }
}
