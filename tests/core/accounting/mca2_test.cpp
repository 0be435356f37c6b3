/*
 * Tests the public-entity accounting layer. It covers the chart rows from mca2Piano, section and
 * group classification, balances and flows over date ranges, the summary built by riassunto, the
 * prospetto tree, the consuntivo computed from a State, and the yearly books report. Helpers build
 * manual journal entries, VAT-free invoices and a State whose chart is loaded through
 * loadMca2Chart before invoices, journal and openings are set. Lookups by code return null when
 * the code is absent, and the tests assert on that before dereferencing.
 */
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/accounting/mca2.h"
#include "core/accounting/report.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::accounting;
namespace util = fenira::util;

namespace {

using Lines = std::vector<std::tuple<std::string, double, double>>;

// Each line is an (account, debit, credit) triple, and the description simply repeats the id.
// anchorDate is written only for a non-empty anchor; the balances test uses it to place a payment
// made after the openings inside them.
Json entry(const std::string& id, const std::string& date, const Lines& lines, const std::string& anchor = "")
{
    Json out = { { "id", id }, { "date", date }, { "doc", "" }, { "description", id }, { "lines", Json::array() },
        { "source", "manual" } };
    if (!anchor.empty())
        out["anchorDate"] = anchor;
    for (const auto& [account, debit, credit] : lines)
        out["lines"].push_back({ { "account", account }, { "debit", debit }, { "credit", credit } });
    return out;
}

// An invoice without VAT, so its revenue is its gross.
Json invoice(const std::string& id, const std::string& date, double amount, Json extra = Json::object())
{
    // The single item has qty 1 and vatRate 0. The loop below lets extra replace any key,
    // including status or the whole items array, as the VAT report test does.
    Json out = { { "id", id }, { "number", "F-" + id }, { "date", date }, { "status", "open" },
        { "items",
            Json::array({ { { "description", "Legna" }, { "qty", 1 }, { "price", amount }, { "vatRate", 0 } } }) } };
    for (auto& [key, value] : extra.items())
        out[key] = value;
    return out;
}

// On a fresh State the chart load must report a change. A null openings argument means the books
// have no openings.
State publicBooks(Json invoices = Json::array(), Json journal = Json::array(), Json openings = nullptr)
{
    State state;
    state.config = { { "currency", "CHF" }, { "vatRate", 0 } };
    EXPECT_TRUE(loadMca2Chart(state, mca2ChartRows()).changed());
    state.invoices = std::move(invoices);
    state.journal = std::move(journal);
    state.openings = std::move(openings);
    return state;
}

// Linear scan over the chart; the returned pointer points into mca2Piano's rows, and null means
// the code is not in the chart.
const Mca2Row* row(std::string_view code)
{
    for (const auto& r : mca2Piano())
        if (r.code == code)
            return &r;
    return nullptr;
}

// The pointer points into the caller's vector, so it stays valid only as long as that vector, for
// example a Consuntivo's bilancio, lives.
const ProspettoLine* lineOf(const std::vector<ProspettoLine>& lines, std::string_view code)
{
    for (const auto& line : lines)
        if (line.code == code)
            return &line;
    return nullptr;
}

}

// ---- the chart ---------------------------------------------------------------------------------------------------

TEST(Mca2Piano, CarriesTheOfficialRowsWordForWord)
{
    // Every code maps to its expected name and section; heads of one and two digits are checked
    // alongside four-digit accounts.
    const std::map<std::string, std::pair<std::string, std::string>> quoted = {
        { "1", { "ATTIVI", "bilancio" } },
        { "2", { "PASSIVI", "bilancio" } },
        { "3", { "SPESE", "ce" } },
        { "4", { "RICAVI", "ce" } },
        { "5", { "USCITE PER INVESTIMENTI", "investimenti" } },
        { "6", { "ENTRATE PER INVESTIMENTI", "investimenti" } },
        { "9", { "CONTI DI CHIUSURA", "chiusura" } },
        { "1002", { "Banca", "bilancio" } },
        { "1010", { "Crediti per forniture e prestazioni verso terzi", "bilancio" } },
        { "2005", { "Conti correnti interni", "bilancio" } },
        { "2990", { "Risultato annuale", "bilancio" } },
        { "2999", { "Risultati cumulati degli anni precedenti", "bilancio" } },
        { "3190", { "Risarcimenti di danni", "ce" } },
        { "4250", { "Vendite", "ce" } },
        { "9000", { "Eccedenza di ricavi", "chiusura" } },
        { "9001", { "Eccedenza di spese", "chiusura" } },
        { "30", { "SPESE PER IL PERSONALE", "ce" } },
        { "33", { "AMMORTAMENTI", "ce" } },
        { "34", { "SPESE FINANZIARIE", "ce" } },
        { "38", { "SPESE STRAORDINARIE", "ce" } },
        { "44", { "RICAVI FINANZIARI", "ce" } },
        { "59", { "RIPORTO A BILANCIO", "investimenti" } },
        { "69", { "RIPORTO A BILANCIO", "investimenti" } },
    };
    for (const auto& [code, expected] : quoted) {
        SCOPED_TRACE(code);
        const Mca2Row* found = row(code);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, expected.first);
        EXPECT_EQ(found->sec, expected.second);
    }
    // The posting accounts of public-entity mode are in the chart.
    for (const auto& number : { MCA2_POSTING_ACCOUNTS.bank, MCA2_POSTING_ACCOUNTS.receivables,
             MCA2_POSTING_ACCOUNTS.revenue, MCA2_POSTING_ACCOUNTS.vatDue, MCA2_POSTING_ACCOUNTS.rounding }) {
        ASSERT_NE(row(number), nullptr) << number;
        EXPECT_EQ(row(number)->level, "conto");
    }
}

TEST(Mca2Piano, StructureLevelsSectionsAndOrder)
{
    // The code length alone decides the level: one digit rubrica, two classe, three gruppo, four
    // conto.
    const std::map<std::size_t, std::string_view> levels
        = { { 1, "rubrica" }, { 2, "classe" }, { 3, "gruppo" }, { 4, "conto" } };
    // Heads that no available source names (class 90 and group 900 of the closing accounts).
    const std::set<std::string> missingParents = { "90", "900" };
    std::set<std::string_view> codes;
    std::map<std::string_view, int> byLevel, bySection;
    std::string_view previous;
    for (const auto& r : mca2Piano()) {
        SCOPED_TRACE(std::string(r.code));
        // The ASSERT stops this row first, because levels.at would throw on any other length.
        ASSERT_TRUE(levels.count(r.code.size()));
        EXPECT_EQ(r.level, levels.at(r.code.size()));
        EXPECT_EQ(r.code.find_first_not_of("0123456789"), std::string_view::npos);
        EXPECT_EQ(mca2Section(r.code), r.sec);
        EXPECT_FALSE(r.name.empty());
        EXPECT_EQ(r.name.find_first_of("<>&\t\n"), std::string_view::npos) << "no markup left from the source";
        EXPECT_TRUE(codes.insert(r.code).second) << "unique codes";
        // A head stands before its members, siblings ascend.
        EXPECT_LT(previous, r.code);
        previous = r.code;
        // Every proper prefix must already have been seen, since heads come first; for example
        // 1002 needs 1, 10 and 100.
        for (std::size_t digits = 1; digits < r.code.size(); ++digits) {
            std::string parent(r.code.substr(0, digits));
            if (!missingParents.count(parent)) {
                EXPECT_TRUE(codes.count(parent)) << "parent " << parent;
            }
        }
        ++byLevel[r.level];
        ++bySection[r.sec];
    }
    // The level counts sum to 7+35+141+275 = 458, the same total as the section counts
    // 82+252+121+3.
    EXPECT_EQ(byLevel["rubrica"], 7);
    // The counts the public sources reach (the SEL's own list has 36/144/281 and 85/254/124/5).
    EXPECT_EQ(byLevel["classe"], 35);
    EXPECT_EQ(byLevel["gruppo"], 141);
    EXPECT_EQ(byLevel["conto"], 275);
    EXPECT_EQ(bySection["bilancio"], 82);
    EXPECT_EQ(bySection["ce"], 252);
    EXPECT_EQ(bySection["investimenti"], 121);
    EXPECT_EQ(bySection["chiusura"], 3);

    // mca2Accounts holds only the conto rows, starting with 1000, and mca2ChartRows yields one row
    // per account.
    auto accounts = mca2Accounts();
    EXPECT_EQ(static_cast<int>(accounts.size()), byLevel["conto"]);
    EXPECT_EQ(accounts.front().number, "1000");
    EXPECT_EQ(accounts.front().sec, "bilancio");
    EXPECT_EQ(mca2ChartRows().size(), accounts.size());
}

// ---- classification ----------------------------------------------------------------------------------------------

TEST(Mca2Classification, SectionsAndGroups)
{
    // The first digit picks the section: 1–2 bilancio, 3–4 ce, 5–6 investimenti, 9 chiusura. 7, 8,
    // empty, non-numeric and "0" give none, and a ".01" extension does not change the result.
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> sections = { { "1002", "bilancio" },
        { "2999", "bilancio" }, { "1002.01", "bilancio" }, { "3100", "ce" }, { "4999", "ce" },
        { "5000", "investimenti" }, { "6900", "investimenti" }, { "9001", "chiusura" }, { "7000", std::nullopt },
        { "8000", std::nullopt }, { "", std::nullopt }, { "abc", std::nullopt }, { "0", std::nullopt } };
    for (const auto& [number, section] : sections)
        EXPECT_EQ(mca2Section(number), section) << number;

    // groupAt takes the first n digits of the base before the dot, and gives nullopt when the base
    // is shorter than n.
    EXPECT_EQ(groupAt("3100", 2), "31");
    EXPECT_EQ(groupAt("3100", 4), "3100");
    EXPECT_EQ(groupAt("5010.01", 3), "501");
    EXPECT_EQ(groupAt("5010.01", 5), std::nullopt) << "the extension is not part of the base";
    EXPECT_EQ(groupAt("31", 3), std::nullopt);
}

// ---- balances and flows ------------------------------------------------------------------------------------------

TEST(Mca2Balances, OpeningsCutOffAndAnchors)
{
    // Entries run from March 2025 into January 2026; entry b is dated after the openings but
    // anchored before them.
    Json entries = Json::array({
        entry("a", "2025-03-01", { { "1002", 100, 0 }, { "4250", 0, 100 } }),
        // Issued before the openings, paid after: inside the openings by its anchor.
        entry("b", "2025-07-05", { { "1002", 40, 0 }, { "1010", 0, 40 } }, "2025-06-20"),
        entry("c", "2025-08-01", { { "3100", 30, 0 }, { "1002", 0, 30 } }),
        entry("d", "2026-01-10", { { "3100", 5.55, 0 }, { "1002", 0, 5.55 } }),
    });
    // Balanced openings dated 2025-07-01 with 1000 in the bank against 2999.
    Json openings = { { "date", "2025-07-01" }, { "balances", { { "1002", 1000 }, { "2999", -1000 } } } };

    struct Case {
        const char* name;
        Json openings;
        std::string from, to;
        std::map<std::string, double> expected;
    };
    // Worked example for "everything": 1002 = 100 + 40 − 30 − 5.55 = 104.45. With openings, every
    // movement before 2025-07-01 is dropped, b included by its anchor, so 1002 = 1000 − 30 = 970.
    // In the last case b stays out even though its anchor falls before the end, so the upper bound
    // goes by the entry date.
    std::vector<Case> cases = {
        { "no openings, everything", nullptr, "", "",
            { { "1002", 104.45 }, { "4250", -100 }, { "1010", -40 }, { "3100", 35.55 } } },
        { "no openings, up to 2025", nullptr, "", "2025-12-31",
            { { "1002", 110 }, { "4250", -100 }, { "1010", -40 }, { "3100", 30 } } },
        { "no openings, from August", nullptr, "2025-08-01", "2025-12-31", { { "1002", -30 }, { "3100", 30 } } },
        { "openings cut off earlier movements", openings, "", "2025-12-31",
            { { "1002", 970 }, { "2999", -1000 }, { "3100", 30 } } },
        { "openings replace the lower bound", openings, "2025-12-01", "2025-12-31",
            { { "1002", 970 }, { "2999", -1000 }, { "3100", 30 } } },
        { "openings dated after the end do not apply", openings, "", "2025-06-30",
            { { "1002", 100 }, { "4250", -100 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Balances balances = mca2Balances(entries, c.openings, c.from, c.to);
        // Accounts whose balance is zero are dropped, so each expected map lists only the accounts
        // that moved.
        std::map<std::string, double> nonZero;
        for (const auto& [account, value] : balances)
            if (value != 0)
                nonZero[account] = value;
        EXPECT_EQ(nonZero, c.expected);
    }
    // Openings without a date always apply and cut off nothing.
    Json undated = { { "balances", { { "1002", 10 } } } };
    // No entry falls on or before 2025-01-31, so the result is exactly the undated opening.
    EXPECT_EQ(mca2Balances(entries, undated, "", "2025-01-31").at("1002"), 10);
}

TEST(Mca2Flows, NaturalSignsWithinThePeriod)
{
    // The journal mixes revenue, expense, investment and closing postings, plus one entry in 2026
    // that lies outside the period.
    Json entries = Json::array({
        entry("a", "2025-01-01", { { "1002", 0.1, 0 }, { "4250", 0, 0.1 } }),
        entry("b", "2025-06-30", { { "1002", 0.2, 0 }, { "4250", 0, 0.2 } }),
        entry("c", "2025-03-01", { { "3100", 200, 0 }, { "4250", 10, 0 }, { "1002", 0, 210 } }),
        entry("d", "2025-04-01", { { "5040", 10000, 0 }, { "6310", 0, 4000 }, { "1002", 0, 6000 } }),
        entry("e", "2025-05-01", { { "9000", 1, 0 }, { "2999", 0, 1 } }),
        entry("f", "2026-01-01", { { "3100", 99, 0 }, { "1002", 0, 99 } }),
    });
    // Flows keep natural signs: a debit on 3100 or 5040 counts positive, and a credit on 4250 or
    // 6310 counts positive. Balance-sheet and closing accounts (1002, 2999, 9000) are absent,
    // which is why the size is exactly 4.
    Balances flow = flowByGroup(entries, "2025-01-01", "2025-12-31");
    const Balances expected = { { "3100", 200 }, { "4250", 0.3 - 10 }, { "5040", 10000 }, { "6310", 4000 } };
    ASSERT_EQ(flow.size(), expected.size());
    for (const auto& [account, value] : expected)
        EXPECT_EQ(flow.at(account), util::round2(value)) << account;
    // 4250 = 0.1 + 0.2 credited − 10 debited = −9.7. Exact double equality only holds because
    // every running sum is rounded to cents.
    EXPECT_EQ(flow.at("4250"), -9.7) << "0.1 + 0.2 through round2 after each addition";
    // With empty bounds the 2026 entry counts too: 200 + 99.
    EXPECT_EQ(flowByGroup(entries, "", "").at("3100"), 299);
}

// ---- the summary -------------------------------------------------------------------------------------------------

TEST(Mca2Riassunto, FormulasOfAnnexOne)
{
    // Each case lists only the summary fields that are not zero; every other field of the summary
    // must be 0.
    struct Case {
        const char* name;
        Balances flow;
        std::map<std::string, double> expected; // fields of the summary that are not 0
    };
    // Traced examples. In the investments case risultatoTotale = investimentiNetti −
    // autofinanziamento = 6000 − 300 = 5700. In the fourth case risultatoOrdinario = −7 − 10.25 =
    // −17.25, risultatoEsercizio = −17.25 − 63 = −80.25, and autofinanziamento = −80.25 + 7 + 103
    // = 29.75. The accounts 5900, 6900, 3900 and 4900 change nothing. In the last case 4299 and
    // 4612 add up to 25, while 4999.01 is ignored.
    std::vector<Case> cases = {
        { "revenue 500, expense 200", { { "4250", 500 }, { "3100", 200 } },
            { { "ricaviOperativi", 500 }, { "speseOperative", 200 }, { "risultatoOperativo", 300 },
                { "risultatoOrdinario", 300 }, { "risultatoEsercizio", 300 }, { "autofinanziamento", 300 },
                { "risultatoTotale", -300 } } },
        { "depreciation counts in A and Q", { { "3300", 80 } },
            { { "speseOperative", 80 }, { "risultatoOperativo", -80 }, { "risultatoOrdinario", -80 },
                { "risultatoEsercizio", -80 }, { "ammortamentiOrdinari", 80 } } },
        { "investments with a result of 300", { { "4250", 500 }, { "3100", 200 }, { "5040", 10000 }, { "6310", 4000 } },
            { { "ricaviOperativi", 500 }, { "speseOperative", 200 }, { "risultatoOperativo", 300 },
                { "risultatoOrdinario", 300 }, { "risultatoEsercizio", 300 }, { "usciteInvestimenti", 10000 },
                { "entrateInvestimenti", 4000 }, { "investimentiNetti", 6000 }, { "autofinanziamento", 300 },
                { "risultatoTotale", 5700 } } },
        { "financial and extraordinary, transfers to the balance sheet left out",
            { { "3406", 12.5 }, { "4401", 2.25 }, { "3899", 100 }, { "4890", 40 }, { "3660", 7 }, { "3850", 3 },
                { "5900", 999 }, { "6900", 111 }, { "3900", 1 }, { "4900", 1 } },
            { { "speseFinanziarie", 12.5 }, { "ricaviFinanziari", 2.25 }, { "risultatoFinanziario", -10.25 },
                { "speseStraordinarie", 103 }, { "ricaviStraordinari", 40 }, { "risultatoStraordinario", -63 },
                { "speseOperative", 7 }, { "risultatoOperativo", -7 }, { "risultatoOrdinario", -17.25 },
                { "risultatoEsercizio", -80.25 }, { "ammortamentiOrdinari", 7 }, { "ammortamentiStraordinari", 103 },
                { "autofinanziamento", 29.75 }, { "risultatoTotale", -29.75 } } },
        { "accounts outside the chart count by their prefix; internal credits do not",
            { { "4299", 20 }, { "4612", 5 }, { "4999.01", 20 } },
            { { "ricaviOperativi", 25 }, { "risultatoOperativo", 25 }, { "risultatoOrdinario", 25 },
                { "risultatoEsercizio", 25 }, { "autofinanziamento", 25 }, { "risultatoTotale", -25 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json summary = riassunto(c.flow).toJson();
        // The summary always serializes 18 fields, and the loop checks every one of them, not just
        // the expected ones.
        ASSERT_EQ(summary.size(), 18u);
        for (auto& [key, value] : summary.items()) {
            auto found = c.expected.find(key);
            EXPECT_DOUBLE_EQ(value.get<double>(), found == c.expected.end() ? 0 : found->second) << key;
        }
    }
}

// ---- prospetto ---------------------------------------------------------------------------------------------------

TEST(Mca2Prospetto, HeadsSumTheirAccountsAndOutsideAccountsFollow)
{
    // 1002 is a balance-sheet amount and must not appear, because only the ce section is
    // requested.
    std::map<std::string, double> cons
        = { { "4250", 500 }, { "4999", 20 }, { "4299", 3 }, { "3100", 200 }, { "1002", 7 } };
    std::map<std::string, double> prev = { { "4250", 100 } };
    std::map<std::string, double> budget = { { "3101", 50 } };
    // Both lambdas hold references to the maps, which outlive every prospetto call below; an
    // account missing from a map reads as 0.
    auto of = [](const std::map<std::string, double>& values) {
        return [&values](std::string_view account) {
            auto found = values.find(std::string(account));
            return found == values.end() ? 0.0 : found->second;
        };
    };
    // The trailing list names the accounts to consider even when they are outside the chart. The
    // duplicate 4999 yields one line, and 1002 is skipped because its section was not requested.
    auto lines = prospetto(
        mca2Piano(), { "ce" }, of(cons), of(prev), of(budget), { "1002", "4999", "4250", "3100", "4299", "4999" });

    std::vector<std::string> codes;
    for (const auto& line : lines)
        codes.push_back(line.code);
    // 3101 appears with zero actuals because its budget is 50. Outside accounts follow the chart
    // rows in the order given, so 4999 comes before 4299.
    EXPECT_EQ(codes,
        (std::vector<std::string> {
            "3", "31", "310", "3100", "3101", "4", "42", "425", "4250", "429", "49", "499", "4999", "4299" }));
    const ProspettoLine* head = lineOf(lines, "4");
    ASSERT_NE(head, nullptr);
    // Head 4 = 500 + 20 + 3 = 523, since 4250, 4999 and 4299 all fall under it by prefix.
    EXPECT_EQ(head->cons, 523) << "accounts outside the chart count in their heads";
    EXPECT_EQ(head->prev, 100);
    EXPECT_EQ(head->budget, 0);
    EXPECT_EQ(head->level, "rubrica");
    EXPECT_EQ(head->digits, 1);
    EXPECT_EQ(head->name, "RICAVI");
    EXPECT_EQ(lineOf(lines, "429")->cons, 3);
    EXPECT_EQ(lineOf(lines, "499")->cons, 20);
    EXPECT_EQ(lineOf(lines, "31")->budget, 50);
    EXPECT_EQ(lineOf(lines, "31")->cons, 200);
    for (const char* code : { "4999", "4299" }) {
        const ProspettoLine* outside = lineOf(lines, code);
        ASSERT_NE(outside, nullptr);
        EXPECT_TRUE(outside->fuoriPiano);
        EXPECT_TRUE(outside->name.empty());
        EXPECT_EQ(outside->digits, 4);
    }
    EXPECT_FALSE(lineOf(lines, "4250")->fuoriPiano);
    // The summary and the prospetto agree: B is classes 40-47, internal credits (49) stand outside it.
    Balances flow = { { "4250", 500 }, { "4999", 20 }, { "4299", 3 }, { "3100", 200 } };
    // Class 42 = 4250 + 4299 = 503, the same as ricaviOperativi, which excludes 4999.
    EXPECT_EQ(riassunto(flow).ricaviOperativi, util::round2(lineOf(lines, "42")->cons));
    EXPECT_EQ(riassunto(flow).ricaviOperativi, 503);
    // An amount booked on a head's own code is an account outside the chart, so the heads still hold it.
    cons["42"] = 1;
    auto withHead = prospetto(mca2Piano(), { "ce" }, of(cons), of(prev), of(budget), { "4250", "42" });
    EXPECT_EQ(lineOf(withHead, "4")->cons, 501);
    EXPECT_EQ(lineOf(withHead, "42")->cons, 501);
    ASSERT_TRUE(withHead.back().fuoriPiano);
    EXPECT_EQ(withHead.back().code, "42");
    EXPECT_EQ(withHead.back().cons, 1);
    // A section nobody asked for stays out, and all-zero rows are left out.
    EXPECT_EQ(lineOf(lines, "1002"), nullptr);
    // 33 has no amounts in any column, so it produces no line.
    EXPECT_EQ(lineOf(lines, "33"), nullptr);
}

// ---- consuntivo --------------------------------------------------------------------------------------------------

TEST(Mca2Consuntivo, ResultGoesIntoEquityWithoutClosingEntries)
{
    // Paid invoice of 500 in 2025, a 200 expense, 12.5 booked straight onto 2990, and 80 of
    // revenue in 2024.
    State state = publicBooks(Json::array({ invoice("1", "2025-03-10", 500, { { "status", "paid" } }) }),
        Json::array({ entry("e1", "2025-04-01", { { "3100", 200, 0 }, { "1002", 0, 200 } }),
            entry("e2", "2025-12-31", { { "2990", 0, 12.5 }, { "1002", 12.5, 0 } }),
            entry("e3", "2024-05-01", { { "1002", 80, 0 }, { "4240", 0, 80 } }) }));
    ConsuntivoValues values = mcaConsuntivoValues(state, 2025);
    EXPECT_EQ(values.from, "2025-01-01");
    EXPECT_EQ(values.to, "2025-12-31");
    EXPECT_EQ(values.summary.ricaviOperativi, 500);
    EXPECT_EQ(values.summary.speseOperative, 200);
    EXPECT_EQ(values.summary.risultatoEsercizio, 300);
    // The 80 earned in 2024 becomes the prior results carried in 2999.
    EXPECT_EQ(values.priorResults, 80);
    // Worked example: 2990 = 12.5 booked + 300 result = 312.5. The bank is 80 + 500 − 200 + 12.5 =
    // 392.5.
    EXPECT_EQ(values.valueOf("2990"), 312.5) << "300 more than its booked balance";
    EXPECT_EQ(values.valueOf("2999"), 80);
    EXPECT_EQ(values.valueOf("1002"), 392.5);
    EXPECT_EQ(values.valueOf("4250"), 500);
    EXPECT_EQ(values.valueOf("4240"), 0) << "flows of other years are not this year's";

    Consuntivo consuntivo = mcaConsuntivo(state, 2025);
    EXPECT_EQ(consuntivo.unbalanced, 0);
    // Assets 392.5 equal liabilities 312.5 + 80, so nothing is left unbalanced. The prev column
    // holds the 2024 figures.
    EXPECT_EQ(lineOf(consuntivo.bilancio, "1")->cons, 392.5);
    EXPECT_EQ(lineOf(consuntivo.bilancio, "2")->cons, 392.5);
    EXPECT_EQ(lineOf(consuntivo.bilancio, "1")->prev, 80);
    EXPECT_EQ(lineOf(consuntivo.contoEconomico, "4")->cons, 500);
    EXPECT_EQ(lineOf(consuntivo.contoEconomico, "4")->prev, 80);
    EXPECT_TRUE(consuntivo.investimenti.empty());
}

TEST(Mca2Consuntivo, OpeningsInTheYearStartThePeriod)
{
    // The openings fall mid-year, so they start the 2025 period instead of January 1.
    Json openings = { { "date", "2025-07-01" }, { "balances", { { "1002", 1000 }, { "2999", -1000 } } } };
    // The invoice is issued before the openings and paid after them, which mirrors entry b of the
    // balances test.
    State state = publicBooks(
        Json::array({ invoice("1", "2025-06-20", 40, { { "status", "paid" }, { "paidAt", "2025-07-05T09:00:00Z" } }) }),
        Json::array({ entry("e1", "2025-03-01", { { "3100", 70, 0 }, { "1002", 0, 70 } }),
            entry("e2", "2025-08-01", { { "3100", 30, 0 }, { "1002", 0, 30 } }),
            entry("e3", "2024-08-01", { { "1002", 9, 0 }, { "4240", 0, 9 } }) }),
        openings);
    // Budgets are keyed by the year as a string and then by account.
    state.budget = { { "2025", { { "3100", 150 }, { "5040", 1000 } } } };
    ConsuntivoValues values = mcaConsuntivoValues(state, 2025);
    EXPECT_EQ(values.from, "2025-07-01");
    EXPECT_EQ(values.summary.speseOperative, 30) << "only flows from the opening date";
    EXPECT_EQ(values.summary.ricaviOperativi, 0) << "the invoice before the openings counts in neither";
    EXPECT_EQ(values.priorResults, 0) << "earlier years are inside the openings";
    // Only the August expense follows the openings: 1000 − 30 = 970. The March entry is cut off.
    EXPECT_EQ(values.valueOf("1002"), 970);
    EXPECT_EQ(values.valueOf("1010"), 0);
    // The −1000 opening on 2999 shows up as 1000, a liability in its natural sign.
    EXPECT_EQ(values.valueOf("2999"), 1000);
    EXPECT_EQ(values.valueOf("2990"), -30);

    Consuntivo consuntivo = mcaConsuntivo(state, 2025);
    EXPECT_EQ(consuntivo.unbalanced, 0);
    EXPECT_EQ(lineOf(consuntivo.contoEconomico, "3100")->budget, 150);
    // The investment budget of 1000 makes the 5 rows appear even though their actuals are 0.
    EXPECT_EQ(lineOf(consuntivo.investimenti, "5040")->budget, 1000);
    EXPECT_EQ(lineOf(consuntivo.investimenti, "5")->cons, 0);
    // A year without a budget entry gives 0.
    EXPECT_EQ(mca2Budget(state, 2026, "3100"), 0);

    // The year before the openings still sees its own movements.
    ConsuntivoValues earlier = mcaConsuntivoValues(state, 2024);
    // 2024 lies before the openings, so its own revenue of 9 is counted and becomes that year's
    // result.
    EXPECT_EQ(earlier.summary.ricaviOperativi, 9);
    EXPECT_EQ(earlier.valueOf("2990"), 9);
}

// For random balanced public-entity books, the prospetto's class totals are the summary's figures, and without
// investment postings the balance sheet balances every year.
TEST(Mca2Consuntivo, PropertyProspettoTotalsEqualTheSummary)
{
    // 2990 and 2999 are kept out of the pools so that random postings never touch the result
    // accounts.
    std::vector<std::string> balance, result, investment;
    for (const auto& account : mca2Accounts()) {
        if (account.sec == "bilancio" && account.number != "2990" && account.number != "2999")
            balance.push_back(account.number);
        // Internal charges and credits (39, 49) stand outside the summary; they net out in real books.
        else if (account.sec == "ce" && !account.number.starts_with("39") && !account.number.starts_with("49"))
            result.push_back(account.number);
        else if (account.sec == "investimenti")
            investment.push_back(account.number);
    }
    // Accounts outside the chart, one of them with an extension, exercise the prefix rules in both
    // the summary and the prospetto.
    result.push_back("4299"); // outside the chart
    result.push_back("3105.01");
    investment.push_back("5999");
    // Twenty fixed seeds keep each run reproducible. Even seeds add investment postings, and seeds
    // not divisible by 3 get balanced openings against 2064.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](const std::vector<std::string>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        };
        // Yields 0.01 up to max/100 in whole cents.
        auto cents = [&](int max) { return std::uniform_int_distribution<int>(1, max)(random) / 100.0; };
        auto dateIn = [&](int from, int to) {
            // Days stop at 28, so every generated date is valid in every month.
            return util::formatIsoDate(util::CalendarDate { std::uniform_int_distribution<int>(from, to)(random),
                std::uniform_int_distribution<int>(1, 12)(random), std::uniform_int_distribution<int>(1, 28)(random) });
        };
        bool investments = seed % 2 == 0;
        State state = publicBooks();
        if (seed % 3 != 0) {
            double cash = cents(5'000'000);
            state.openings = { { "date", seed % 4 == 1 ? "2023-07-01" : "2024-01-01" },
                { "balances", { { "1002", cash }, { "2064", -cash } } } };
        }
        // Forty invoices spread over 2022–2025: every third is a credit note, and those with i % 4
        // == 1 are paid at a date from their own year up to 2025.
        for (int i = 0; i < 40; ++i) {
            std::string date = dateIn(2022, 2025);
            Json record = invoice(std::to_string(i), date, cents(300'000));
            if (i % 3 == 0)
                record["kind"] = "credit_note";
            if (i % 4 == 1) {
                record["status"] = "paid";
                record["paidAt"] = dateIn(std::stoi(date.substr(0, 4)), 2025);
            }
            state.invoices.push_back(std::move(record));
        }
        // Each journal entry has two lines with equal debit and credit, so the books stay
        // balanced.
        for (int i = 0; i < 150; ++i) {
            double amount = cents(200'000);
            // Every fifth entry uses an investment account, but only on seeds that have
            // investments.
            const auto& pool = investments && i % 5 == 0 ? investment : result;
            std::string side = pick(pool);
            std::string counter = pick(balance);
            bool debitSide = i % 2 == 0;
            state.journal.push_back(entry("je-" + std::to_string(i), dateIn(2022, 2025),
                debitSide ? Lines { { side, amount, 0 }, { counter, 0, amount } }
                          : Lines { { counter, amount, 0 }, { side, 0, amount } }));
        }
        for (int year = 2022; year <= 2025; ++year) {
            SCOPED_TRACE(year);
            Consuntivo consuntivo = mcaConsuntivo(state, year);
            const Riassunto& r = consuntivo.summary;
            // A missing line counts as 0, because all-zero rows are left out of the prospetto.
            auto cons = [&](const std::vector<ProspettoLine>& lines, std::initializer_list<const char*> codes) {
                double sum = 0;
                for (const char* code : codes)
                    if (const ProspettoLine* line = lineOf(lines, code))
                        sum += line->cons;
                return util::round2(sum);
            };
            const auto& ce = consuntivo.contoEconomico;
            const auto& inv = consuntivo.investimenti;
            EXPECT_EQ(cons(ce, { "30", "31", "33", "35", "36", "37" }), r.speseOperative);
            EXPECT_EQ(cons(ce, { "40", "41", "42", "43", "45", "46", "47" }), r.ricaviOperativi);
            EXPECT_EQ(cons(ce, { "34" }), r.speseFinanziarie);
            EXPECT_EQ(cons(ce, { "44" }), r.ricaviFinanziari);
            EXPECT_EQ(cons(ce, { "38" }), r.speseStraordinarie);
            EXPECT_EQ(cons(ce, { "48" }), r.ricaviStraordinari);
            // Transfers to the balance sheet (59, 69) are subtracted, since the summary leaves
            // them out.
            EXPECT_EQ(util::round2(cons(inv, { "5" }) - cons(inv, { "59" })), r.usciteInvestimenti);
            EXPECT_EQ(util::round2(cons(inv, { "6" }) - cons(inv, { "69" })), r.entrateInvestimenti);
            // The annual result equals rubrica 4 minus rubrica 3 only because the internal classes
            // 39 and 49 were kept out of the pools.
            EXPECT_NEAR(cons(ce, { "4" }) - cons(ce, { "3" }), r.risultatoEsercizio, 0.005);
            if (!investments) {
                EXPECT_NEAR(consuntivo.unbalanced, 0, 0.005);
            }
        }
    }
}

// ---- the report of a year ----------------------------------------------------------------------------------------

TEST(BooksReport, VatFiguresOfBothMethodsWhicheverIsChosen)
{
    // Invoice 1 carries 8.1 % VAT on 1000, so its gross is 1081; invoice 2 has no VAT.
    State state = publicBooks(Json::array({ invoice("1", "2025-02-10", 1000,
                                                { { "items",
                                                    Json::array({ { { "description", "Legna" }, { "qty", 1 },
                                                        { "price", 1000 }, { "vatRate", 8.1 } } }) } }),
        invoice("2", "2025-08-10", 200) }));
    state.config["vatRate"] = 8.1;
    state.config["vatMethod"] = "saldo";
    state.config["saldoRate"] = 6.2;

    struct Case {
        int quarter;
        const char* period;
        double gross, saldoBase, saldoVat;
        int invoices;
    };
    // Worked example: the saldo tax is 1081 × 6.2 % = 67.022, rounded to 67.02. Q3 contains only
    // the 200 invoice, so there is no taxed base. Quarter 9 gives the same result as quarter 0,
    // the full year.
    for (const Case& c : { Case { 0, "2025", 1281, 1081, 67.02, 2 }, Case { 1, "2025-Q1", 1081, 1081, 67.02, 1 },
             Case { 3, "2025-Q3", 200, 0, 0, 1 }, Case { 9, "2025", 1281, 1081, 67.02, 2 } }) {
        SCOPED_TRACE(c.quarter);
        Json report = booksReport(state, 2025, c.quarter);
        const Json& vat = report["vat"];
        EXPECT_EQ(vat["period"], c.period);
        EXPECT_EQ(vat["method"], "saldo");
        EXPECT_EQ(vat["invoices"], c.invoices);
        EXPECT_EQ(vat["vatDue"], c.saldoVat) << "the chosen method decides the tax due";
        EXPECT_EQ(vat["codes"]["saldo"][0]["base"], c.gross);
        EXPECT_EQ(vat["codes"]["saldo"][1]["base"], c.saldoBase);
        EXPECT_EQ(vat["codes"]["saldo"][1]["vat"], c.saldoVat);
        EXPECT_EQ(vat["codes"]["effective"][0]["base"], c.gross);
        // The last effective code carries 1000 × 8.1 % = 81 whenever invoice 1 falls in the
        // period.
        EXPECT_EQ(vat["codes"]["effective"].back()["vat"], c.saldoBase == 0 ? 0 : 81);
    }
    Json report = booksReport(state, 2025, 0);
    // With the public chart loaded and no accountingMode set, the report takes the patriziato
    // mode.
    EXPECT_EQ(report["mode"], "patriziato");
    // Revenue is net of VAT: 1000 + 200.
    EXPECT_EQ(report["mca2"]["riassunto"]["ricaviOperativi"], 1200);
    EXPECT_EQ(report["contoEconomico"]["current"]["result"], 1200);
    // Under pmi the report carries no mca2 block.
    state.config["accountingMode"] = "pmi";
    EXPECT_TRUE(booksReport(state, 2025, 0)["mca2"].is_null());
}
