/*
 * Checks the accounting core: turning invoices into journal entries, merging and sorting them with
 * manual entries, mapping account numbers onto balance-sheet and income-statement positions, and
 * building both statements for a year. Helpers in the anonymous namespace build one-line invoices,
 * manual entries and a State with the "it" default chart, so each test states only the data it
 * varies. Table tests loop over cases under SCOPED_TRACE so a failure names its case. The last
 * test generates random balanced books from fixed seeds and requires every year to balance, with
 * both statements agreeing on the result.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/accounting/accounting.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::accounting;
namespace util = fenira::util;

namespace {

// Shared book settings: CHF as book currency and 8.1 as the default VAT rate; books() and the
// derivation tests copy it and add keys to the copy.
const Json CONFIG = { { "currency", "CHF" }, { "vatRate", 8.1 } };

// An invoice of one line at 8.1 % VAT.
Json invoice(const char* id, const char* date, double net, Json extra = Json::object())
{
    // The number is "2026-" plus the id whatever the date, so invoice "a" becomes "2026-a", which
    // the derived doc and description fields echo. Net 100 gives VAT 8.1 and gross 108.1 in the
    // expected lines.
    Json out = { { "id", id }, { "number", std::string("2026-") + id }, { "date", date }, { "status", "open" },
        { "items",
            Json::array({ { { "description", "Work" }, { "qty", 1 }, { "price", net }, { "vatRate", 8.1 } } }) } };
    // Keys in extra replace the defaults, e.g. {"status","paid"} overrides "open"; new keys such
    // as paidAt are added.
    for (auto& [key, value] : extra.items())
        out[key] = value;
    return out;
}

using Lines = std::vector<std::tuple<std::string, double, double>>;

// Flattens an entry's lines into (account, debit, credit) tuples in their stored order, so a whole
// entry can be compared with one EXPECT_EQ.
Lines linesOf(const Json& entry)
{
    Lines out;
    for (const auto& line : entry["lines"])
        out.emplace_back(line["account"].get<std::string>(), line["debit"].get<double>(), line["credit"].get<double>());
    return out;
}

// Builds a manual journal entry whose description is its id and whose doc defaults to empty; the
// lines array starts empty so the loop only appends the given tuples.
Json manual(const char* id, const char* date, Lines lines, const char* doc = "")
{
    Json out = { { "id", id }, { "date", date }, { "doc", doc }, { "description", id }, { "lines", Json::array() },
        { "source", "manual" } };
    for (auto& [account, debit, credit] : lines)
        out["lines"].push_back({ { "account", account }, { "debit", debit }, { "credit", credit } });
    return out;
}

// Assembles books in "pmi" mode with accounting enabled, a null account map and the "it" default
// chart, which is where account names such as "Banca" and "Affitti" read by the tests come from. A
// null openings value means no opening balances.
State books(Json invoices, Json journal = Json::array(), Json openings = nullptr)
{
    State state;
    state.config = CONFIG;
    state.config["accountingMode"] = "pmi";
    state.config["accounting"] = { { "enabled", true }, { "accounts", nullptr } };
    state.accounts = defaultChart("it");
    state.invoices = std::move(invoices);
    state.journal = std::move(journal);
    state.openings = std::move(openings);
    return state;
}

}

// ---- derivation --------------------------------------------------------------------------------------------------

struct DerivationCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    Json invoice;
    std::vector<std::tuple<std::string, std::string, Lines>> entries; // id, date, lines
    // Expected number of warnings only, not their content.
    std::size_t warnings;
};

// Payments: with paidAt the payment is dated by its date part (20 Feb from the timestamp); a
// partial paidAmount without paidAt is dated on the invoice day; status paid books the whole gross
// 108.1 even after a partial 50, while an overpaid 110 is booked as received. Credit notes swap
// sides, with VAT 50 × 8.1 % = 4.05, and never get a payment.
TEST(DeriveInvoiceEntries, Table)
{
    // Imported totals: net 100 plus VAT 7.7 is 107.70, so gross 107.75 leaves 0.05 credited to
    // 6940 and 107.65 leaves 0.05 debited; a credit note reverses both. EUR yields no entry but
    // one warning; templates, undated and zero-gross invoices yield nothing silently; two items of
    // 40 without VAT give a plain 80 with no 2200 line.
    const std::vector<DerivationCase> cases = {
        { "open", invoice("a", "2026-02-01", 100),
            { { "drv-inv-a", "2026-02-01", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } } } }, 0 },
        { "paid", invoice("a", "2026-02-01", 100, { { "status", "paid" }, { "paidAt", "2026-02-20T09:15:00.000Z" } }),
            { { "drv-inv-a", "2026-02-01", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } } },
                { "drv-pay-a", "2026-02-20", { { "1020", 108.1, 0 }, { "1100", 0, 108.1 } } } },
            0 },
        { "partial_open", invoice("a", "2026-02-01", 100, { { "paidAmount", 50 }, { "status", "partial" } }),
            { { "drv-inv-a", "2026-02-01", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } } },
                { "drv-pay-a", "2026-02-01", { { "1020", 50, 0 }, { "1100", 0, 50 } } } },
            0 },
        // Paid partly by bank, then marked paid by hand: the whole gross is received.
        { "partial_then_paid",
            invoice("a", "2026-02-01", 100, { { "paidAmount", 50 }, { "status", "paid" }, { "paidAt", "2026-03-01" } }),
            { { "drv-inv-a", "2026-02-01", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } } },
                { "drv-pay-a", "2026-03-01", { { "1020", 108.1, 0 }, { "1100", 0, 108.1 } } } },
            0 },
        { "overpaid_keeps_bank_amount",
            invoice(
                "a", "2026-02-01", 100, { { "paidAmount", 110 }, { "status", "paid" }, { "paidAt", "2026-03-01" } }),
            { { "drv-inv-a", "2026-02-01", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } } },
                { "drv-pay-a", "2026-03-01", { { "1020", 110, 0 }, { "1100", 0, 110 } } } },
            0 },
        { "credit_note_no_payment_even_if_paid",
            invoice("c", "2026-02-05", 50, { { "kind", "credit_note" }, { "status", "paid" } }),
            { { "drv-inv-c", "2026-02-05", { { "3400", 50, 0 }, { "2200", 4.05, 0 }, { "1100", 0, 54.05 } } } }, 0 },
        { "imported_rounding_credit",
            invoice("i", "2025-12-01", 0,
                { { "importedTotals", { { "net", 100 }, { "vat", 7.7 }, { "gross", 107.75 } } } }),
            { { "drv-inv-i", "2025-12-01",
                { { "1100", 107.75, 0 }, { "3400", 0, 100 }, { "2200", 0, 7.7 }, { "6940", 0, 0.05 } } } },
            0 },
        { "imported_rounding_debit",
            invoice("i", "2025-12-01", 0,
                { { "importedTotals", { { "net", 100 }, { "vat", 7.7 }, { "gross", 107.65 } } } }),
            { { "drv-inv-i", "2025-12-01",
                { { "1100", 107.65, 0 }, { "3400", 0, 100 }, { "2200", 0, 7.7 }, { "6940", 0.05, 0 } } } },
            0 },
        { "imported_credit_note_rounding_reversed",
            invoice("i", "2025-12-01", 0,
                { { "kind", "credit_note" },
                    { "importedTotals", { { "net", 100 }, { "vat", 7.7 }, { "gross", 107.75 } } } }),
            { { "drv-inv-i", "2025-12-01",
                { { "3400", 100, 0 }, { "2200", 7.7, 0 }, { "6940", 0.05, 0 }, { "1100", 0, 107.75 } } } },
            0 },
        { "eur_skipped", invoice("e", "2026-02-01", 100, { { "currency", "EUR" }, { "status", "paid" } }), {}, 1 },
        { "template", invoice("t", "2026-02-01", 100, { { "isTemplate", true } }), {}, 0 },
        { "no_date", invoice("n", "", 100), {}, 0 },
        { "zero_gross", invoice("z", "2026-02-01", 0, { { "status", "paid" } }), {}, 0 },
        { "no_vat",
            Json { { "id", "v" }, { "number", "V-1" }, { "date", "2026-02-01" },
                { "items", Json::array({ { { "qty", 2 }, { "price", 40 }, { "vatRate", 0 } } }) } },
            { { "drv-inv-v", "2026-02-01", { { "1100", 80, 0 }, { "3400", 0, 80 } } } }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two-argument call uses the function's own defaults for calculator and labels.
        Derivation derived = deriveInvoiceEntries(Json::array({ c.invoice }), CONFIG);
        // ASSERT rather than EXPECT: the index loop below would read past derived.entries if the
        // counts differed.
        ASSERT_EQ(derived.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const auto& [id, date, lines] = c.entries[i];
            EXPECT_EQ(derived.entries[i]["id"], id);
            EXPECT_EQ(derived.entries[i]["date"], date);
            EXPECT_EQ(linesOf(derived.entries[i]), lines);
            EXPECT_EQ(derived.entries[i]["derived"], true);
            // Each derived entry must also pass validateEntry, so derivation cannot produce an
            // entry the journal checks would reject.
            EXPECT_TRUE(validateEntry(derived.entries[i]).ok);
        }
        EXPECT_EQ(derived.warnings.size(), c.warnings);
    }
}

TEST(DeriveInvoiceEntries, RecordsAndWarningsHaveTheirShape)
{
    // One paid CHF invoice and one EUR invoice: the first yields an invoice entry and a payment
    // entry, the second only a warning, so entries[1] is the payment.
    Json invoices = Json::array({ invoice("a", "2026-02-01", 100, { { "status", "paid" }, { "paidAt", "2026-02-20" } }),
        invoice("e", "2026-02-01", 100, { { "currency", "EUR" } }) });
    Json config = CONFIG;
    // Every default account role is remapped, so the expected lines show only the configured
    // numbers 1101, 3200, 2201 and 1021.
    config["accounting"] = { { "accounts",
        { { "bank", "1021" }, { "receivables", "1101" }, { "revenue", "3200" }, { "vatDue", "2201" },
            { "rounding", "6941" } } } };
    // Labels in order invoice, credit note, payment; each prefixes the document number in a
    // description.
    Labels english { "Invoice", "Credit note", "Payment received" };
    Derivation derived = deriveInvoiceEntries(invoices, config, fenira::invoicing::calcInvoice, english);
    // The complete invoice entry, including doc, source and the sourceId that links it back to
    // invoice a.
    EXPECT_EQ(derived.entries[0], Json::parse(R"({"id":"drv-inv-a","date":"2026-02-01","doc":"2026-a",
        "description":"Invoice 2026-a","lines":[{"account":"1101","debit":108.1,"credit":0},
        {"account":"3200","debit":0,"credit":100.0},{"account":"2201","debit":0,"credit":8.1}],
        "source":"invoice","sourceId":"a","derived":true})"));
    // The payment entry records its invoice's date as anchorDate, while its own date is the
    // payment day.
    EXPECT_EQ(derived.entries[1]["anchorDate"], "2026-02-01");
    EXPECT_EQ(derived.entries[1]["description"], "Payment received 2026-a");
    EXPECT_EQ(derived.entries[1]["source"], "payment");
    EXPECT_EQ(linesOf(derived.entries[1]), (Lines { { "1021", 108.1, 0 }, { "1101", 0, 108.1 } }));
    EXPECT_EQ(
        derived.warnings, Json::parse(R"([{"type":"foreign_currency_skipped","invoice":"2026-e","currency":"EUR"}])"));
    // Without labels, descriptions use the Italian default prefix.
    EXPECT_EQ(deriveInvoiceEntries(invoices, CONFIG).entries[0]["description"], "Fattura 2026-a");
}

TEST(AllEntries, SortsByDateThenDocInCollationOrderAndIsStable)
{
    // All five manual entries share the same lines; only date and doc vary, so the order depends
    // on sorting alone. The invoice joins as drv-inv-a with doc "2026-a".
    State state = books(Json::array({ invoice("a", "2026-01-10", 100) }),
        Json::array({ manual("je-1", "2026-01-10", { { "6000", 1, 0 }, { "1000", 0, 1 } }, "Zeta"),
            manual("je-2", "2026-01-10", { { "6000", 1, 0 }, { "1000", 0, 1 } }, "alpha"),
            manual("je-3", "2026-01-10", { { "6000", 1, 0 }, { "1000", 0, 1 } }, "\xC3\x84lpha"),
            manual("je-4", "2026-01-09", { { "6000", 1, 0 }, { "1000", 0, 1 } }, "zz"),
            manual("je-5", "2026-01-10", { { "6000", 1, 0 }, { "1000", 0, 1 } }, "alpha") }));
    // je-4 leads on its earlier date; je-2 and je-5 carry the same doc and keep their journal
    // order, which is what proves the sort stable.
    Derivation all = allEntries(state);
    std::vector<std::string> ids;
    for (const auto& entry : all.entries)
        ids.push_back(entry["id"]);
    // "2026-a" sorts before letters; byte order would put "Zeta" before "alpha" and "Älpha" last.
    EXPECT_EQ(ids, (std::vector<std::string> { "je-4", "drv-inv-a", "je-2", "je-5", "je-3", "je-1" }));
}

// ---- classification ----------------------------------------------------------------------------------------------

TEST(Classification, BalanceSheetPositions)
{
    // An empty side means the number must have no balance-sheet position at all.
    struct Case {
        const char* number;
        const char* side;
        const char* key;
    };
    // Neighbouring numbers map differently: 1485 is partecipazioni while 1400 is
    // immob_finanziarie, 2850 is conto_privato while 2800 is capitale_sociale. The dotted 1020.01
    // maps as 1020 does; income account 3400, class-9 account 9100, non-numeric and empty numbers
    // have none.
    const Case cases[] = { { "1020", "attivo", "liquidita" }, { "1100", "attivo", "crediti_ll" },
        { "1170", "attivo", "altri_crediti" }, { "1485", "attivo", "partecipazioni" },
        { "1400", "attivo", "immob_finanziarie" }, { "1850", "attivo", "capitale_non_versato" },
        { "1950", "attivo", "altri_crediti" }, { "2200", "passivo", "altri_debiti_breve" },
        { "2750", "passivo", "altri_debiti_breve" }, { "2850", "passivo", "conto_privato" },
        { "2800", "passivo", "capitale_sociale" }, { "2970", "passivo", "utile_riportato" },
        { "1020.01", "attivo", "liquidita" }, { "9100", "", "" }, { "3400", "", "" }, { "abc", "", "" },
        { "", "", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto position = bilancioPosition(c.number);
        // Expectations are keyed on side alone; the key is empty in exactly the same cases.
        if (std::string(c.side).empty()) {
            EXPECT_FALSE(position);
            continue;
        }
        ASSERT_TRUE(position);
        EXPECT_EQ(position->side, c.side);
        EXPECT_EQ(position->key, c.key);
    }
}

TEST(Classification, IncomeStatementLines)
{
    // mca2 selects the alternative numbering, under which the same number can classify
    // differently, e.g. 6000 is altri_costi without the flag and nothing with it.
    struct Case {
        const char* number;
        bool mca2;
        const char* line;
    };
    // Without the flag, classes 3 to 8 each map to a line while 9100 and balance-sheet 2200 map to
    // none; with it, 3010, 3300, 3190 and 4250 map to personnel, depreciation, other costs and
    // revenue, and 5000 and 6000 to none.
    const Case cases[] = { { "3400", false, "ricavi" }, { "3805", false, "ricavi" },
        { "3900", false, "variazione_scorte" }, { "4200", false, "costi_materiale" },
        { "5700", false, "costi_personale" }, { "6000", false, "altri_costi" }, { "6800", false, "ammortamenti" },
        { "6940", false, "costi_finanziari" }, { "6950", false, "ricavi_finanziari" },
        { "7010", false, "risultato_accessorio" }, { "8100", false, "risultato_estraneo" },
        { "8510", false, "risultato_straordinario" }, { "8900", false, "imposte" }, { "9100", false, "" },
        { "2200", false, "" }, { "3010", true, "costi_personale" }, { "3300", true, "ammortamenti" },
        { "3190", true, "altri_costi" }, { "4250", true, "ricavi" }, { "5000", true, "" }, { "6000", true, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto line = cePosition(c.number, c.mca2);
        // An absent line compares as the empty string.
        EXPECT_EQ(std::string(line.value_or("")), c.line);
    }
    // +1 marks lines that add to the result, -1 those that subtract; risultato_estraneo counts as
    // +1.
    EXPECT_EQ(ceSign("ricavi"), 1);
    EXPECT_EQ(ceSign("imposte"), -1);
    EXPECT_EQ(ceSign("risultato_estraneo"), 1);
}

TEST(PeriodResult, CountsResultAccountsWithinBounds)
{
    // Entry 1 credits 100 of revenue on 2025-12-31; entry 2 debits 30 of costs on 2026-01-01;
    // entry 3 touches only class-9 account 9100; entry 4 credits 20 to 4250 on 2026-07-01.
    Json entries = Json::array({ manual("1", "2025-12-31", { { "1100", 100, 0 }, { "3400", 0, 100 } }),
        manual("2", "2026-01-01", { { "6000", 30, 0 }, { "1020", 0, 30 } }),
        manual("3", "2026-06-30", { { "1020", 0.1, 0 }, { "9100", 0, 0.1 } }),
        manual("4", "2026-07-01", { { "4250", 0, 20 }, { "1002", 20, 0 } }) });
    // Flags 4250 as an MCA2 account, so it reads as revenue.
    AccountsMeta meta = { { "4250", true } };
    // Empty bounds mean no limit: 100 - 30 + 20 = 90, with 9100 left out.
    EXPECT_EQ(periodResult(entries, "", "", meta), 90);
    // Both bounds are inclusive: the 1 January cost is in and the 1 July revenue is out, leaving
    // -30.
    EXPECT_EQ(periodResult(entries, "2026-01-01", "2026-06-30", meta), -30);
    // Only entry 1 falls on or before 2025-12-31.
    EXPECT_EQ(periodResult(entries, "", "2025-12-31", meta), 100);
    // Without the flag 4250 is still a result account (material costs), so its credit still counts.
    EXPECT_EQ(periodResult(entries, "2026-07-01", "", AccountsMeta {}), 20);
}

// ---- statements --------------------------------------------------------------------------------------------------

TEST(Bilancio, EmptyBooksBalanceWithEveryGroupListed)
{
    // With no invoices, journal or openings the sheet still lists its 2 asset and 3 liability
    // groups, empty and at zero.
    State state = books(Json::array());
    Bilancio bilancio = buildBilancio(state, 2026);
    EXPECT_TRUE(bilancio.current.balanced);
    EXPECT_EQ(bilancio.current.diff, 0);
    EXPECT_EQ(bilancio.current.attivo.groups.size(), 2u);
    EXPECT_EQ(bilancio.current.passivo.groups.size(), 3u);
    for (const auto& group : bilancio.current.passivo.groups) {
        EXPECT_TRUE(group.items.empty());
        EXPECT_EQ(group.total, 0);
    }
    // With no dated data at all, the only available year is the one passed in.
    EXPECT_EQ(availableYears(state, 2026), std::vector<int> { 2026 });
}

TEST(Bilancio, InvoiceBeforeOpeningsPaidAfterIsIgnoredOnBothSides)
{
    // Openings use signed balances, positive for debit and negative for credit, so 5000 of cash
    // against 5000 of share capital balance.
    Json openings = { { "date", "2025-07-01" }, { "balances", { { "1020", 5000 }, { "2800", -5000 } } } };
    // Invoice a is dated before the openings and paid after them; b (net 200, VAT 16.2, gross
    // 216.2) falls wholly after them.
    State state
        = books(Json::array({ invoice("a", "2025-06-20", 100, { { "status", "paid" }, { "paidAt", "2025-07-05" } }),
                    invoice("b", "2025-08-01", 200, { { "status", "paid" }, { "paidAt", "2025-08-10" } }) }),
            Json::array(), openings);
    Bilancio bilancio = buildBilancio(state, 2025);
    const BilancioYear& year = bilancio.current;
    EXPECT_TRUE(year.balanced);
    // Only b's 200 of revenue counts; a's revenue already sits inside the opening balances.
    EXPECT_EQ(year.utileEsercizio, 200);
    // 5000 of opening cash plus the 216.2 received for b; a's payment does not reach cash either.
    EXPECT_EQ(year.attivo.total, 5216.2);
    const BilancioItem& cash = year.attivo.groups[0].items[0];
    EXPECT_EQ(cash.key, "liquidita");
    EXPECT_EQ(cash.amount, 5216.2);
    ASSERT_EQ(cash.accounts.size(), 1u);
    EXPECT_EQ(cash.accounts[0].name, "Banca");
    // No receivables left: invoice a is inside the openings with its payment.
    for (const auto& item : year.attivo.groups[0].items)
        EXPECT_NE(item.key, "crediti_ll");
    // The first liability group holds only b's 16.2 of VAT due.
    const auto& terzi = year.passivo.groups[0];
    ASSERT_EQ(terzi.items.size(), 1u);
    EXPECT_EQ(terzi.items[0].key, "altri_debiti_breve");
    EXPECT_EQ(terzi.items[0].amount, 16.2);
    // Two equity items, the second being the year's 200 profit, computed rather than read from an
    // account, hence its empty account list.
    const auto& proprio = year.passivo.groups[2];
    ASSERT_EQ(proprio.items.size(), 2u);
    EXPECT_EQ(proprio.items[1].key, "utile_esercizio");
    EXPECT_EQ(proprio.items[1].amount, 200);
    EXPECT_TRUE(proprio.items[1].accounts.empty());

    // The income statement agrees: a single revenue line of 200.
    ContoEconomico conto = buildContoEconomico(state, 2025);
    EXPECT_EQ(conto.current.result, 200);
    ASSERT_EQ(conto.current.lines.size(), 1u);
    EXPECT_EQ(conto.current.lines[0].amount, 200);
    // Years come from the data: 2030 is not listed, only 2025, the year the openings and entries
    // fall in.
    EXPECT_EQ(availableYears(state, 2030), (std::vector<int> { 2025 }));

    // The next year carries the result forward.
    Bilancio next = buildBilancio(state, 2026);
    // Nothing is booked in 2026, so there is no current profit, while 2025's 200 comes forward as
    // utile_riportato.
    EXPECT_TRUE(next.current.balanced);
    EXPECT_EQ(next.current.utileEsercizio, 0);
    const auto& nextProprio = next.current.passivo.groups[2];
    EXPECT_EQ(nextProprio.items[1].key, "utile_riportato");
    EXPECT_EQ(nextProprio.items[1].amount, 200);
    // utile_esercizio exists only in 2025: the 2026 column lists it at 0 and vice versa for nothing else.
    ASSERT_EQ(nextProprio.items.size(), 3u);
    EXPECT_EQ(nextProprio.items[2].key, "utile_esercizio");
    EXPECT_EQ(nextProprio.items[2].amount, 0);
    // The 2025 column, as previous, lists the same three equity items, so both columns line up row
    // by row.
    EXPECT_EQ(next.previous.passivo.groups[2].items.size(), 3u);
}

TEST(Bilancio, UnbalancedOpeningsAreReported)
{
    // Debit 1000 against credit 900: diff is assets minus liabilities, 100.
    Json openings = { { "date", "2026-01-01" }, { "balances", { { "1020", 1000 }, { "2800", -900 } } } };
    State state = books(Json::array(), Json::array(), openings);
    Bilancio bilancio = buildBilancio(state, 2026);
    EXPECT_FALSE(bilancio.current.balanced);
    EXPECT_EQ(bilancio.current.diff, 100);
    EXPECT_TRUE(bilancio.previous.balanced); // 2025: the openings do not apply yet
}

TEST(ContoEconomico, LinesOfEitherYearShowInBothColumns)
{
    // Entry r is rent in 2025; x books 80 to 6500 and y takes it back; z pays 10 of taxes on 8900.
    State state = books(Json::array(),
        Json::array({ manual("r", "2025-05-01", { { "6000", 1200, 0 }, { "1020", 0, 1200 } }),
            manual("x", "2026-03-01", { { "6500", 80, 0 }, { "1020", 0, 80 } }),
            manual("y", "2026-03-02", { { "1020", 80, 0 }, { "6500", 0, 80 } }),
            manual("z", "2026-04-01", { { "1020", 0, 10 }, { "8900", 10, 0 } }) }));
    ContoEconomico conto = buildContoEconomico(state, 2026);
    // Two lines: altri_costi, covering both 6000 and 6500, and imposte.
    ASSERT_EQ(conto.current.lines.size(), 2u);
    // 6000 only moved in 2025; the reversed 6500 keeps its line at 0; 8900 taxes.
    EXPECT_EQ(conto.current.lines[0].key, "altri_costi");
    EXPECT_EQ(conto.current.lines[0].amount, 0);
    // An account whose net movement is zero is not listed under its line.
    EXPECT_TRUE(conto.current.lines[0].accounts.empty());
    // Costs carry sign -1: the amount shows positive and is subtracted, giving a result of -10 for
    // 2026.
    EXPECT_EQ(conto.current.lines[0].sign, -1);
    EXPECT_EQ(conto.current.lines[1].key, "imposte");
    EXPECT_EQ(conto.current.lines[1].amount, 10);
    EXPECT_EQ(conto.current.result, -10);
    ASSERT_EQ(conto.previous.lines.size(), 2u);
    EXPECT_EQ(conto.previous.lines[0].key, "altri_costi");
    EXPECT_EQ(conto.previous.lines[0].amount, 1200);
    ASSERT_EQ(conto.previous.lines[0].accounts.size(), 1u);
    EXPECT_EQ(conto.previous.lines[0].accounts[0].number, "6000");
    EXPECT_EQ(conto.previous.lines[0].accounts[0].name, "Affitti");
    EXPECT_EQ(conto.previous.lines[1].key, "imposte");
    // imposte shows at 0 in 2025 only because it moved in 2026.
    EXPECT_EQ(conto.previous.lines[1].amount, 0);
    EXPECT_EQ(conto.previous.result, -1200);
    // Years with data, newest first.
    EXPECT_EQ(availableYears(state, 2026), (std::vector<int> { 2026, 2025 }));
}

TEST(Statements, AccountsOutsideTheBalanceSheetAndClassNine)
{
    // Entry a brings 500 into cash against 2750, a number missing from the chart; b pays 70 to
    // class-9 account 9100.
    State state = books(Json::array(),
        Json::array({ manual("a", "2026-01-01", { { "1020", 500, 0 }, { "2750", 0, 500 } }),
            manual("b", "2026-01-02", { { "9100", 70, 0 }, { "1020", 0, 70 } }) }));
    Bilancio bilancio = buildBilancio(state, 2026);
    const auto& terzi = bilancio.current.passivo.groups[0];
    ASSERT_EQ(terzi.items.size(), 1u);
    EXPECT_EQ(terzi.items[0].key, "altri_debiti_breve");
    // 2750 is classified by its number even though the chart has no such account, so its name is
    // empty.
    EXPECT_EQ(terzi.items[0].accounts[0].number, "2750");
    EXPECT_EQ(terzi.items[0].accounts[0].name, "");
    // 9100 is in neither statement, so the sheet is off by its balance.
    EXPECT_EQ(bilancio.current.diff, -70);
    // None of 1020, 2750 or 9100 is a result account, so there are no lines.
    EXPECT_TRUE(buildContoEconomico(state, 2026).current.lines.empty());
}

// For every year of random balanced books with balanced openings, the balance sheet balances and its result is the
// income statement's.
TEST(Statements, PropertyRandomBalancedBooksBalanceEveryYear)
{
    // Entries draw from every DEFAULT_CHART account plus 4250.
    std::vector<std::string> numbers;
    for (const auto& account : DEFAULT_CHART)
        numbers.emplace_back(account.number);
    numbers.push_back("4250"); // an MCA2 revenue account kept after a switch
    // 25 fixed seeds keep each run reproducible; SCOPED_TRACE names the failing seed.
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // pick returns an index in 0..size-1, cents an amount from 0.01 up to max/100, dateIn a
        // date between the given years with days capped at 28 so every month is valid.
        auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
        auto cents = [&](int max) { return std::uniform_int_distribution<int>(1, max)(random) / 100.0; };
        auto dateIn = [&](int from, int to) {
            int year = std::uniform_int_distribution<int>(from, to)(random);
            return util::formatIsoDate(
                util::CalendarDate { year, static_cast<int>(pick(12) + 1), static_cast<int>(pick(28) + 1) });
        };
        State state = books(Json::array());
        // Adds 4250 to the chart with the mca2 flag, so validateEntry accepts it and the
        // statements read it as MCA2 revenue.
        state.accounts.push_back({ { "number", "4250" }, { "name", "Vendite" }, { "mca2", true } });
        // Seeds divisible by 3 run without openings; the others date them 2022-07-01 for odd seeds
        // and 2023-01-01 for even ones.
        if (seed % 3 != 0) {
            double cash = cents(5'000'000);
            // debt never exceeds cash, and equity is debt - cash, so the three balances sum to
            // zero: cash 1000, debt 300 gives 1000 - 300 - 700 = 0.
            double debt = cents(static_cast<int>(cash * 100));
            state.openings = { { "date", seed % 2 ? "2022-07-01" : "2023-01-01" },
                { "balances", { { "1020", cash }, { "2400", -debt }, { "2800", util::roundCents(debt - cash) } } } };
        }
        for (int i = 0; i < 60; ++i) {
            std::string id = "inv" + std::to_string(i);
            std::string date = dateIn(2021, 2025);
            Json record = invoice(id.c_str(), date.c_str(), cents(500'000));
            // Kinds 0 to 5: credit note; paid; paid after a partial amount; partial amount while
            // still open; imported totals with a 0.05 rounding; a plain open invoice.
            int kind = static_cast<int>(pick(6));
            if (kind == 0)
                record["kind"] = "credit_note";
            if (kind == 1 || kind == 2) {
                record["status"] = "paid";
                // Payment falls in the invoice's year or a later one, up to 2025.
                record["paidAt"] = dateIn(std::stoi(date.substr(0, 4)), 2025);
            }
            if (kind == 2 || kind == 3)
                record["paidAmount"] = cents(30'000);
            if (kind == 4)
                record["importedTotals"] = { { "net", 100 }, { "vat", 7.7 }, { "gross", 107.75 } };
            state.invoices.push_back(std::move(record));
        }
        // Each journal entry debits 1 to 3 random accounts and credits their total to one more
        // random account, possibly one it also debited.
        for (int i = 0; i < 120; ++i) {
            std::vector<std::tuple<std::string, double, double>> lines;
            double total = 0;
            std::size_t count = 1 + pick(3);
            for (std::size_t l = 0; l < count; ++l) {
                double amount = cents(200'000);
                // Rounding after each addition keeps the credit equal to the debits in cents, e.g.
                // 0.1 + 0.2 is held as 0.3.
                total = util::round2(total + amount);
                lines.emplace_back(numbers[pick(numbers.size())], amount, 0);
            }
            lines.emplace_back(numbers[pick(numbers.size())], 0, total);
            Json record = manual(("je-" + std::to_string(i)).c_str(), dateIn(2021, 2025).c_str(), {});
            for (auto& [account, debit, credit] : lines)
                record["lines"].push_back({ { "account", account }, { "debit", debit }, { "credit", credit } });
            // Checks each generated entry against the chart before use, so a broken generator
            // fails here rather than in the statements.
            ASSERT_TRUE(validateEntry(record, &state.accounts).ok);
            state.journal.push_back(std::move(record));
        }
        for (int year : availableYears(state, 2026)) {
            SCOPED_TRACE(year);
            Bilancio bilancio = buildBilancio(state, year);
            ContoEconomico conto = buildContoEconomico(state, year);
            EXPECT_TRUE(bilancio.current.balanced) << bilancio.current.diff;
            // The difference may be at most about one cent.
            EXPECT_NEAR(bilancio.current.diff, 0, 0.011);
            // The balance-sheet profit must match the income statement within half a cent, both
            // for the year and for the year before.
            EXPECT_NEAR(bilancio.current.utileEsercizio, conto.current.result, 0.005);
            EXPECT_NEAR(bilancio.previous.utileEsercizio, conto.previous.result, 0.005);
        }
    }
}
