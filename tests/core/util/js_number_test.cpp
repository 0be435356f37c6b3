/*
 * Checks the JavaScript-style number helpers: text and JSON values to numbers, number to text,
 * Math.round-style rounding, two cent-rounding variants and toFixed. Each check uses either a
 * fixed table or a Node process run as a reference. For Node, the inputs are written as a JSON
 * array to the script's standard input, and the script's output is parsed and compared case by
 * case. A Node run that fails stops its test through ASSERT_TRUE rather than skipping it. The
 * table values follow JavaScript's Number() rules, so "" gives 0, "-0x10" gives NaN and "Infinity"
 * is case-sensitive.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/util/js_number.h"
#include "support/node.h"

using namespace fenira;

namespace {

// NaN never compares equal to anything, itself included, so an expected NaN must go through
// expectSameNumber.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// An expected NaN is checked with isnan. Any other value is checked with an exact EXPECT_EQ, under
// which -0 equals +0, so "1e-400" passes with either zero.
void expectSameNumber(double actual, double expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(actual, expected);
}

}

TEST(JsNumber, TextTable)
{
    struct Case {
        const char* text;
        double expected;
    };
    // The cases cover these rules: empty or blank text gives 0; radix prefixes work only without a
    // sign; "Infinity" must match exactly; digit separators are refused; non-ASCII spaces such as
    // U+00A0 and U+2003 are trimmed; overflow gives Infinity and underflow gives 0; leading zeros
    // stay decimal, so "00012" gives 12.
    const Case cases[] = {
        { "", 0 },
        { "   ", 0 },
        { " 12 ", 12 },
        { "1e3", 1000 },
        { "12abc", NaN },
        { "0x1f", 31 },
        { "0X1F", 31 },
        { "0b101", 5 },
        { "0o17", 15 },
        { "-0x10", NaN },
        { "0x", NaN },
        { ".5", 0.5 },
        { "5.", 5 },
        { "5.e2", 500 },
        { ".", NaN },
        { "+.5", 0.5 },
        { "-12.50", -12.5 },
        { "Infinity", Inf },
        { "-Infinity", -Inf },
        { "infinity", NaN },
        { "1e", NaN },
        { "1e+", NaN },
        { "1_000", NaN },
        { "1,5", NaN },
        { "\t\n 7 \r", 7 },
        { "\xC2\xA0"
          "8"
          "\xE2\x80\x83",
            8 },
        { "1e400", Inf },
        { "1e-400", 0 },
        { "0.1", 0.1 },
        { "00012", 12 },
        { "NaN", NaN },
        { "--1", NaN },
        { "1 2", NaN },
    };
    for (const auto& c : cases) {
        // Labels every failure with the input text, since the loop checks many cases with one
        // assertion.
        SCOPED_TRACE(c.text);
        expectSameNumber(util::jsNumberFromText(c.text), c.expected);
    }
}

// Arrays convert through their joined text: [] becomes "" and then 0, ["7"] becomes "7" and then
// 7, and [1,2] becomes "1,2" and then NaN. An object gives NaN.
TEST(JsNumber, JsonValues)
{
    expectSameNumber(util::jsNumber(Json(nullptr)), 0);
    expectSameNumber(util::jsNumber(Json(true)), 1);
    expectSameNumber(util::jsNumber(Json(false)), 0);
    expectSameNumber(util::jsNumber(Json("8.1")), 8.1);
    expectSameNumber(util::jsNumber(Json::array()), 0);
    expectSameNumber(util::jsNumber(Json::array({ "7" })), 7);
    expectSameNumber(util::jsNumber(Json::array({ 1, 2 })), NaN);
    expectSameNumber(util::jsNumber(Json::object()), NaN);
}

TEST(JsNumber, AgreesWithNodeOnTexts)
{
    const std::vector<std::string> texts = { "", " ", "12", " 12 ", "1e3", "12abc", "0x1f", "0b11", "0o7", ".5", "5.",
        "-.5e-3", "+1", "Infinity", "-Infinity", "1e999", "4.35", "1081.00", "0.1e1", "\u00a03\u2028", "12e", "abc",
        "9007199254740993", "1.7976931348623157e308", "5e-324", "0x", "1.2.3", "\ufeff42" };
    Json input = Json::array();
    for (const auto& text : texts)
        input.push_back(text);
    // The script reads all of standard input (fd 0) as a JSON array and writes one JSON array of
    // strings back.
    auto expected = test::runNode("const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                                  "process.stdout.write(JSON.stringify(input.map(t => String(Number(t)))));",
        util::jsonStringify(input));
    ASSERT_TRUE(expected) << "node did not run";
    auto parsed = util::jsonParse(*expected);
    // The size check must pass before the loop below indexes (*parsed)[i].
    ASSERT_TRUE(parsed && parsed->size() == texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(util::jsNumberToString(util::jsNumberFromText(texts[i])), (*parsed)[i].get<std::string>());
    }
}

TEST(JsRound, HalvesGoTowardPositiveInfinity)
{
    struct Case {
        double in;
        double out;
    };
    // Halves go up, so -2.5 gives -2 and -1.5 gives -1. For 0.49999999999999994, adding 0.5 in
    // double arithmetic gives exactly 1.0, so floor(x + 0.5) would be wrong there. The large
    // integer must come back unchanged.
    const Case cases[] = { { 2.5, 3 }, { -2.5, -2 }, { 0.49999999999999994, 0 }, { -0.5, -0.0 }, { 1.5, 2 },
        { -1.5, -1 }, { 4503599627370497.0, 4503599627370497.0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(util::jsRound(c.in), c.out);
    }
    // EXPECT_EQ cannot tell -0 from +0 (the -0.5 case above passes with either), so the sign bit
    // of the result for -0.4 is checked here on its own.
    EXPECT_TRUE(std::signbit(util::jsRound(-0.4)));
}

TEST(Round2, EpsilonAndPlainRoundingStayApart)
{
    struct Case {
        const char* name;
        double in;
        double withEpsilon;
        double plain;
    };
    // 1.005 is stored as a double just below 1.005. Only round2 lifts it to 1.01, while roundCents
    // gives 1.00. The negative half -0.125 going to -0.12 shows that both round halves toward
    // positive infinity.
    const Case cases[] = {
        { "binary_below_half", 1.005, 1.01, 1.0 },
        { "exact_half", 0.125, 0.13, 0.13 },
        { "negative_half", -0.125, -0.12, -0.12 },
        { "vat", 1000 * 8.1 / 100, 81, 81 },
        { "already_cents", 72.97, 72.97, 72.97 },
        { "sum_noise", 0.1 + 0.2, 0.3, 0.3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(util::round2(c.in), c.withEpsilon);
        EXPECT_DOUBLE_EQ(util::roundCents(c.in), c.plain);
    }
}

TEST(ToFixed, MatchesNode)
{
    // The values include halves that are not exact in binary (1.005, 2.675, 99.995), numbers at
    // and above 1e21 where toFixed switches to exponent form, and tiny and negative values.
    const std::vector<double> values = { 0, 1.005, 0.125, 0.375, -0.125, 1.45, 8.345, 1081, 1e21, 1.5e21, -0.001,
        123456789.125, 0.615, 2.675, 10.235, 99.995, 1e-7, 4503599627370495.5, -1234.5678 };
    Json input = Json::array();
    for (double value : values)
        input.push_back(value);
    auto expected = test::runNode(
        "const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
        "process.stdout.write(JSON.stringify(input.map(v => [v.toFixed(0), v.toFixed(2), v.toFixed(4)])));",
        util::jsonStringify(input));
    ASSERT_TRUE(expected) << "node did not run";
    auto parsed = util::jsonParse(*expected);
    ASSERT_TRUE(parsed && parsed->size() == values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(util::toFixed(values[i], 0), (*parsed)[i][0].get<std::string>());
        EXPECT_EQ(util::toFixed(values[i], 2), (*parsed)[i][1].get<std::string>());
        EXPECT_EQ(util::toFixed(values[i], 4), (*parsed)[i][2].get<std::string>());
    }
}
