/*
 * Checks the built-in default chart. Its 59 accounts must have distinct four-digit numbers that do
 * not start with zero, must be sorted ascending, and must have a non-empty name in every language.
 * Each account must sit on exactly one statement side, with numbers starting 1 or 2 in the balance
 * sheet. Name lookup and defaultChart must fall back to the Italian names for "rm" and for an
 * unknown language.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/accounting/accounting.h"
#include "core/util/util.h"

using fenira::Json;
using namespace fenira::accounting;

TEST(DefaultChart, HasFiftyNineDistinctFourDigitAccountsNamedInEveryLanguage)
{
    // A set only counts distinct numbers, so a duplicate number would leave the final count below
    // 59.
    std::set<std::string_view> numbers;
    for (const auto& account : DEFAULT_CHART) {
        SCOPED_TRACE(std::string(account.number));
        // ASSERT returns from the test on a shorter number, so the number[0] read below never runs
        // on an empty string.
        ASSERT_EQ(account.number.size(), 4u);
        EXPECT_NE(account.number[0], '0');
        numbers.insert(account.number);
        for (auto name : account.names)
            EXPECT_FALSE(name.empty());
    }
    EXPECT_EQ(numbers.size(), 59u);
    // Ascending order, as the chart tab lists it.
    EXPECT_TRUE(std::is_sorted(DEFAULT_CHART.begin(), DEFAULT_CHART.end(),
        [](const ChartAccount& a, const ChartAccount& b) { return a.number < b.number; }));
}

TEST(DefaultChart, EveryAccountHasAStatementPosition)
{
    for (const auto& account : DEFAULT_CHART) {
        SCOPED_TRACE(std::string(account.number));
        bool inBalanceSheet = bilancioPosition(account.number).has_value();
        bool inIncomeStatement = cePosition(account.number, false).has_value();
        // Exactly one of the two lookups may succeed; cePosition is always asked with false as its
        // second argument here.
        EXPECT_NE(inBalanceSheet, inIncomeStatement);
        EXPECT_EQ(inBalanceSheet, account.number[0] == '1' || account.number[0] == '2');
    }
}

TEST(DefaultChart, KeepsTheItalianNamesOfThePostingAccountsAndFallsBackToItalian)
{
    struct Case {
        const char* number;
        const char* it;
    };
    const Case cases[] = { { "1020", "Banca" }, { "1100", "Crediti da forniture e prestazioni" },
        { "1170", "IVA: imposta precedente su materiale e servizi" }, { "2200", "IVA dovuta" },
        { "3400", "Ricavi da prestazioni di servizi" }, { "6940", "Differenze di arrotondamento" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const ChartAccount* account = findDefaultAccount(c.number);
        ASSERT_NE(account, nullptr);
        // "rm" returns the same text as "it", so a language without names of its own falls back to
        // Italian.
        EXPECT_EQ(account->name("it"), c.it);
        EXPECT_EQ(account->name("rm"), c.it);
    }
    Json german = defaultChart("de");
    ASSERT_EQ(german.size(), 59u);
    // Index 1 is 1020 because the chart is ascending, and each JSON entry carries only number and
    // name.
    EXPECT_EQ(german[1], (Json { { "number", "1020" }, { "name", "Bank" } }));
    EXPECT_EQ(defaultChart("en")[0]["name"], "Cash");
    EXPECT_EQ(defaultChart("xx"), defaultChart("it"));
}
