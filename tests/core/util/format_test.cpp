/*
 * Tests the Swiss number formats: groups of thousands separated by U+2019, two decimals for money
 * and amounts, CHF as the default currency prefix, and quantities without trailing zeros.
 * Non-finite input formats as zero.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/util/format.h"

using namespace fenira;

TEST(FmtMoney, SwissFormat)
{
    struct Case {
        const char* name;
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        { "grouped", util::fmtMoney(1081), "CHF 1\u2019081.00" },
        { "millions", util::fmtMoney(1234567.5, "EUR"), "EUR 1\u2019234\u2019567.50" },
        { "small", util::fmtMoney(0.5), "CHF 0.50" },
        { "tie_rounds_away", util::fmtMoney(0.125), "CHF 0.13" },
        { "binary_below_tie", util::fmtMoney(1.005), "CHF 1.00" },
        { "nan_is_zero", util::fmtMoney(std::nan("")), "CHF 0.00" },
        { "infinity_is_zero", util::fmtMoney(INFINITY), "CHF 0.00" },
        { "negative_keeps_minus", util::fmtMoney(-1081), "CHF -1\u2019081.00" },
        { "signed_negative", util::fmtMoneySigned(-1081), "\u2212CHF 1\u2019081.00" },
        { "signed_positive", util::fmtMoneySigned(1081), "CHF 1\u2019081.00" },
        { "signed_tiny_negative", util::fmtMoneySigned(-0.001), "\u2212CHF 0.00" },
        { "plain", util::fmtAmountPlain(1081), "1081.00" },
        { "plain_tie", util::fmtAmountPlain(2.675), "2.67" },
        { "thousand_exact", util::fmtAmount(1000), "1\u2019000.00" },
        { "hundred", util::fmtAmount(999.999), "1\u2019000.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(FmtDateNumeric, DayMonthYear)
{
    EXPECT_EQ(util::fmtDateNumeric("2026-03-05"), "05.03.2026");
    // A full timestamp is cut to its date; empty or impossible dates give "".
    EXPECT_EQ(util::fmtDateNumeric("2026-03-05T10:00:00.000Z"), "05.03.2026");
    EXPECT_EQ(util::fmtDateNumeric(""), "");
    EXPECT_EQ(util::fmtDateNumeric("2026-02-30"), "");
}

TEST(FmtQty, SwissQuantities)
{
    EXPECT_EQ(util::fmtQty(1250), "1\u2019250");
    EXPECT_EQ(util::fmtQty(2.5), "2.5");
    EXPECT_EQ(util::fmtQty(0.75), "0.75");
    EXPECT_EQ(util::fmtQty(1), "1");
    EXPECT_EQ(util::fmtQty(-3), "-3");
    // NaN formats as "0".
    EXPECT_EQ(util::fmtQty(std::nan("")), "0");
}
