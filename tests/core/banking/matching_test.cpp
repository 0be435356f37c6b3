/*
 * Tests matching credits to invoices, applying matches to invoice records, booking debits and
 * checking balances. Small helpers build candidates and credits whose defaults put every credit on
 * 2026-03-10 in CHF and every invoice in March. Each matching case is checked against an expected
 * confidence and invoice, and its reason text against the brute-force reference. A seeded
 * statement of 1000 credits compares the indexed matcher with the reference outcome by outcome.
 * The apply tests feed matcher output through select into applyMatches, then check partial sums,
 * duplicate skipping and that undoApply restores the invoice array exactly.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "core/accounting/accounting.h"
#include "core/banking/banking.h"
#include "core/banking/brute_force.h"
#include "core/qrbill/reference.h"

using namespace fenira;
using namespace fenira::banking;

namespace {

// The QR and SCOR references are both derived from the number, so invoices with related numbers
// can collide on a reference. Amount, currency and dates default to an open March invoice in CHF.
Candidate invoice(std::string id, std::string number, double amount, std::string customer = "",
    std::string currency = "CHF", std::string issue = "2026-03-01", std::string due = "2026-03-31")
{
    Candidate c;
    c.id = std::move(id);
    c.number = number;
    c.reference = qrbill::generateQRRReference(number);
    c.scorReference = scorReferenceFor(number);
    c.amount = amount;
    c.currency = std::move(currency);
    c.issueDate = std::move(issue);
    c.dueDate = std::move(due);
    c.payerName = std::move(customer);
    return c;
}

// Booking date and value date are equal. A payer is set only for a non-empty name, so by default
// the fuzzy step finds no payer.
Entry credit(double amount, std::optional<std::string> ref = std::nullopt, bool freeText = false,
    std::string payer = "", std::string currency = "CHF", std::string date = "2026-03-10")
{
    Entry e;
    e.date = date;
    e.valueDate = date;
    e.amount = amount;
    e.currency = std::move(currency);
    e.direction = "CRDT";
    e.reference = std::move(ref);
    e.referenceIsFreeText = freeText;
    if (!payer.empty())
        e.payer = Payer { payer, std::nullopt };
    return e;
}

struct Expect {
    Confidence confidence;
    int invoice; // -1: none
};

struct MatchCase {
    const char* name;
    std::vector<Candidate> candidates;
    std::vector<Entry> entries;
    std::vector<Expect> expected;
};

// The QR reference an invoice with this number gets, for use as a credit's reference.
std::string qrr(const char* number) { return qrbill::generateQRRReference(number); }

}

TEST(BankingMatching, ProposesTheInvoiceEachCreditPays)
{
    Candidate shared = invoice("b", "X2026-0001", 100); // same digits, same QR reference as "2026-0001"
    Candidate withAlt = invoice("m", "2026-0900", 75);
    withAlt.altReference = "RF18 5390 0754 7034";
    // Only credits appear in these rows, so output position equals entry position and expectations
    // are listed per credit.
    const std::vector<MatchCase> cases = {
        { "shared QR reference: none", { invoice("a", "2026-0001", 100), shared }, { credit(100, qrr("2026-0001")) },
            { { Confidence::None, -1 } } },
        { "RF in free text beside a wrong cut: exact",
            { invoice("a", "F-2026-0004", 320), invoice("b", "2026-0002", 10) },
            { credit(320, "Zahlung RF28F20260004 RF00123 danke", true) }, { { Confidence::Exact, 0 } } },
        { "same reference twice: exact then partial", { invoice("a", "2026-0001", 100) },
            { credit(100, qrr("2026-0001")), credit(100, qrr("2026-0001")) },
            { { Confidence::Exact, 0 }, { Confidence::Partial, 0 } } },
        { "500 of 1080: partial", { invoice("a", "2026-0001", 1080) }, { credit(500, qrr("2026-0001")) },
            { { Confidence::Partial, 0 } } },
        { "reference with another currency: partial", { invoice("a", "2026-0001", 100, "", "EUR") },
            { credit(100, qrr("2026-0001")) }, { { Confidence::Partial, 0 } } },
        { "migrated reference", { withAlt }, { credit(75, "RF18539007547034") }, { { Confidence::Exact, 0 } } },
        { "fuzzy payer among equal amounts",
            { invoice("a", "1", 200, "Bianchi Sagl"), invoice("b", "2", 200, "Rossi SA Lugano") },
            { credit(200, std::nullopt, false, "  Rossi SA ") }, { { Confidence::Fuzzy, 1 } } },
        { "payer name too short: no fuzzy try", { invoice("a", "1", 200, "AB Sagl"), invoice("b", "2", 200, "AB SA") },
            { credit(200, std::nullopt, false, "AB") }, { { Confidence::None, -1 } } },
        { "70 days after issue, 10 after due: amount",
            { invoice("a", "1", 99.95, "", "CHF", "2026-01-01", "2026-03-02") }, { credit(100, std::nullopt) },
            { { Confidence::Amount, 0 } } },
        { "outside both windows, no due date: none", { invoice("a", "1", 100, "", "CHF", "2025-12-01", "") },
            { credit(100, std::nullopt) }, { { Confidence::None, -1 } } },
        { "EUR invoice, CHF credit, no reference: none", { invoice("a", "1", 100, "", "EUR") },
            { credit(100, std::nullopt) }, { { Confidence::None, -1 } } },
        { "batch total without its payments: none, never an amount match", { invoice("a", "1", 1850.5) }, { [] {
             // The amount equals the invoice exactly, so only the batch rule keeps this from
             // becoming an Amount match.
             auto e = credit(1850.5, std::nullopt);
             e.detailsInNotification = true;
             return e;
         }() },
            { { Confidence::None, -1 } } },
        { "amount claims: the second equal credit finds nothing", { invoice("a", "1", 100) },
            { credit(100, std::nullopt), credit(100, std::nullopt) },
            { { Confidence::Amount, 0 }, { Confidence::None, -1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = matchEntriesToInvoices(c.entries, c.candidates);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Confidences are compared by name so a failure prints readable values, followed by
            // the reason.
            EXPECT_EQ(confidenceName(got[i].confidence), confidenceName(c.expected[i].confidence)) << got[i].reason;
            EXPECT_EQ(got[i].invoice ? static_cast<int>(*got[i].invoice) : -1, c.expected[i].invoice);
        }
        // Only reasons are compared with the reference. Each reason text belongs to a single
        // branch of the literal rules, so equal reasons mean the same rule decided.
        auto literal = reference::bruteForceMatch(c.entries, c.candidates);
        ASSERT_EQ(literal.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(literal[i].reason, got[i].reason);
    }
}

TEST(BankingMatching, DebitsReversalsAndUnreadableAmountsAreNotMatched)
{
    // All four entries carry the reference of invoice "1". The first three are dropped, so only
    // entry index 3 yields a Match, and it is Exact because nothing claimed the invoice earlier.
    auto debit = credit(100, qrr("1"));
    debit.direction = "DBIT";
    auto reversal = credit(100, qrr("1"));
    reversal.reversal = true;
    auto nan = credit(std::nan(""), qrr("1"));
    auto got = matchEntriesToInvoices({ debit, reversal, nan, credit(100, qrr("1")) }, { invoice("a", "1", 100) });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].entry, 3u);
    EXPECT_EQ(got[0].confidence, Confidence::Exact);
}

TEST(BankingMatching, IndexedMatchingAgreesWithTheLiteralRulesOnALargeStatement)
{
    // A fixed seed makes the statement identical on every run, so a failure can be reproduced.
    std::mt19937 rng(20260310);
    std::vector<Candidate> candidates;
    for (int i = 0; i < 1000; ++i) {
        // Amounts run from 50.00 to 1500.00 in steps of 0.50, so many candidates share an amount.
        double amount = static_cast<double>(std::uniform_int_distribution<int>(100, 3000)(rng)) / 2.0;
        int day = std::uniform_int_distribution<int>(1, 28)(rng);
        char date[16];
        // The month comes from i % 3 and the day is at most 28, so every date is valid.
        std::snprintf(date, sizeof date, "2026-0%d-%02d", 1 + i % 3, day);
        // Numbers repeat after 900, so candidates 900 to 999 share references with 0 to 99 and
        // produce ambiguous hits. Every fifth candidate shares one payer name, every seventeenth
        // is in EUR, and only every fourth has a due date.
        candidates.push_back(invoice("i" + std::to_string(i), "2026-" + std::to_string(i % 900), amount,
            i % 5 == 0 ? "Rossi SA" : "Cliente " + std::to_string(i), i % 17 == 0 ? "EUR" : "CHF", date,
            i % 4 ? "" : date));
    }
    std::vector<Entry> entries;
    for (int i = 0; i < 1000; ++i) {
        const auto& target = candidates[std::uniform_int_distribution<int>(0, 999)(rng)];
        // Kinds cycle: 0 uses the structured reference, 1 puts the SCOR reference in free text, 2
        // gives the amount only, 3 pays 0.04 more, and 4 adds the shared payer name. Every
        // thirteenth credit is in EUR.
        int kind = i % 5;
        // The extra 0.04 stays inside the 0.05 tolerance, so it tests the edge of the amount
        // window.
        double amount = kind == 3 ? target.amount.value() + 0.04 : target.amount.value();
        std::optional<std::string> ref;
        bool free = false;
        if (kind == 0)
            ref = target.reference;
        else if (kind == 1)
            ref = "Rechnung " + target.scorReference.value_or("") + " danke", free = true;
        entries.push_back(credit(amount, ref, free, kind == 4 ? "Rossi SA" : "", i % 13 == 0 ? "EUR" : "CHF",
            "2026-0" + std::to_string(1 + i % 3) + "-15"));
    }
    auto fast = matchEntriesToInvoices(entries, candidates);
    auto slow = reference::bruteForceMatch(entries, candidates);
    ASSERT_EQ(fast.size(), slow.size());
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].entry, slow[i].entry);
        // The index is printed so a mismatch can be traced to one entry.
        EXPECT_EQ(fast[i].invoice, slow[i].invoice) << i;
        EXPECT_EQ(fast[i].reason, slow[i].reason) << i;
        ++seen[std::string(confidenceName(fast[i].confidence))];
    }
    // The sample reaches every outcome, so the comparison covers every rule.
    for (const char* name : { "exact", "amount", "fuzzy", "partial", "none" })
        EXPECT_GT(seen[name], 0) << name;
}

namespace {

Json invoiceRecord(const std::string& id, const std::string& number, const Json& extra = Json::object())
{
    Json inv = { { "id", id }, { "number", number }, { "date", "2026-03-01" }, { "dueDate", "2026-03-31" },
        { "status", "open" }, { "items", Json::array() } };
    // Keys in extra replace the defaults or are added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        inv[it.key()] = it.value();
    return inv;
}

// Keeps only matches that name an invoice, whatever their confidence. The SelectedMatch points at
// entries by address, so entries must outlive the result.
std::vector<SelectedMatch> select(const std::vector<Entry>& entries, const std::vector<Candidate>& candidates)
{
    std::vector<SelectedMatch> out;
    for (const auto& m : matchEntriesToInvoices(entries, candidates))
        if (m.invoice)
            out.push_back(
                { &entries[m.entry], candidates[*m.invoice].id, m.confidence, candidates[*m.invoice].amount });
    return out;
}

}

TEST(BankingApply, PartialPaymentsAddUpAndReloadingSkipsDuplicates)
{
    Json invoices = Json::array({ invoiceRecord("a", "2026-0001") });
    // Rebuilds candidates from the current invoice records on each call, so a payment applied
    // earlier changes what is offered next.
    auto candidatesNow = [&] {
        // The assertions below treat 1080.0 as the invoice total.
        std::vector<CandidateSource> sources { { &invoices[0], 1080.0, "Rossi SA" } };
        return buildCandidates(sources, "CHF", "2026-03-15");
    };
    std::vector<Entry> first { credit(500, qrr("2026-0001"), false, "Rossi SA") };
    auto c1 = candidatesNow();
    ASSERT_EQ(c1.size(), 1u);
    // A partial payment is applied even though the invoice stays open.
    auto r1 = applyMatches(invoices, select(first, c1), "2026-03-15", "2026-03-15T10:00:00.000Z");
    EXPECT_EQ(r1.applied, 1);
    EXPECT_EQ(invoices[0]["status"], "open");
    EXPECT_DOUBLE_EQ(invoices[0]["paidAmount"].get<double>(), 500.0);

    // The same file again: the invoice is still open, the credit matches again but is skipped.
    auto r2 = applyMatches(invoices, select(first, candidatesNow()), "2026-03-15", "2026-03-15T10:05:00.000Z");
    EXPECT_EQ(r2.applied, 0);
    EXPECT_EQ(r2.duplicates, 1);
    EXPECT_DOUBLE_EQ(invoices[0]["paidAmount"].get<double>(), 500.0);

    std::vector<Entry> second { credit(580, qrr("2026-0001"), false, "Rossi SA", "CHF", "2026-03-20") };
    auto m2 = matchEntriesToInvoices(second, candidatesNow());
    ASSERT_EQ(m2.size(), 1u);
    // The matcher still rates this Partial, yet applying it completes the invoice because 500 +
    // 580 = 1080.
    EXPECT_EQ(m2[0].confidence, Confidence::Partial);
    auto r3 = applyMatches(invoices, select(second, candidatesNow()), "2026-03-20", "2026-03-20T10:00:00.000Z");
    EXPECT_EQ(r3.applied, 1);
    EXPECT_EQ(invoices[0]["status"], "paid");
    EXPECT_DOUBLE_EQ(invoices[0]["paidAmount"].get<double>(), 1080.0);
    EXPECT_EQ(invoices[0]["paidAt"], "2026-03-20");
    // One fingerprint is stored per applied credit, so two credits give two.
    EXPECT_EQ(invoices[0]["camtFps"].size(), 2u);
    EXPECT_TRUE(candidatesNow().empty()); // paid: no longer a candidate
}

TEST(BankingApply, SamePaymentTwiceInOneStatementPaysOnceAndUndoRestoresExactly)
{
    Json invoices
        = Json::array({ invoiceRecord("a", "2026-0001"), invoiceRecord("b", "2026-0002", { { "paidAmount", 20 } }),
            invoiceRecord("t", "2026-0003", { { "isTemplate", true } }),
            invoiceRecord("c", "2026-0004", { { "kind", "credit_note" } }) });
    const Json before = invoices;
    std::vector<CandidateSource> sources;
    // The template and the credit note are also given as sources. The candidate count below shows
    // both are left out.
    for (auto& inv : invoices)
        sources.push_back({ &inv, 100.0, "" });
    auto candidates = buildCandidates(sources, "CHF", "2026-03-15");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].reference, qrr("2026-0001"));
    std::vector<Entry> entries { credit(100, qrr("2026-0001")), credit(100, qrr("2026-0001")),
        credit(80, qrr("2026-0002")) };
    auto selected = select(entries, candidates);
    ASSERT_EQ(selected.size(), 3u);
    // The second identical credit hits an invoice the first one claimed.
    EXPECT_EQ(selected[1].confidence, Confidence::Partial);
    auto result = applyMatches(invoices, selected, "2026-03-15", "2026-03-15T10:00:00.000Z");
    EXPECT_EQ(result.applied, 2); // the second row finds the invoice already paid
    EXPECT_EQ(invoices[0]["status"], "paid");
    EXPECT_EQ(invoices[0]["paidVia"], "bank_import");
    EXPECT_EQ(invoices[0]["paidRef"], qrr("2026-0001"));
    EXPECT_DOUBLE_EQ(invoices[1]["paidAmount"].get<double>(), 100.0); // 20 before + 80
    EXPECT_EQ(invoices[1]["status"], "paid"); // a partial row that completes the total
    // Only the two invoices that received money are recorded for undo.
    ASSERT_EQ(result.undo.touched.size(), 2u);

    undoApply(invoices, result.undo);
    // The whole array, including untouched invoices, must equal the snapshot.
    EXPECT_EQ(invoices, before);
}

TEST(BankingApply, NotificationPaymentsReachTheSameMatching)
{
    // FENIRA_CAMT_FIXTURES must be defined when compiling. The candidates below are listed in the
    // order of the fixture's payments, so match i is expected to hit candidate i.
    std::ifstream in(std::filesystem::path(FENIRA_CAMT_FIXTURES) / "camt054_qrr_batch.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parseCamt(text.str());
    ASSERT_TRUE(parsed);
    std::vector<Candidate> candidates { invoice("a", "2026-0001", 1080), invoice("b", "2026-0002", 500),
        invoice("c", "2026-0003", 270.5), invoice("d", "F-2026-0004", 320) };
    auto matches = matchEntriesToInvoices(parsed->entries, candidates);
    ASSERT_EQ(matches.size(), 4u); // the reversal is not a payment
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(matches[i].confidence, Confidence::Exact) << i;
        EXPECT_EQ(matches[i].invoice, std::optional<std::size_t>(i));
    }
}

TEST(BankingDebits, IdenticalDebitsAreBookedOneByOne)
{
    Entry d = credit(45.5, std::nullopt);
    d.direction = "DBIT";
    d.description = "Miete  März";
    // The same debit twice: counting must work per occurrence, not per distinct entry.
    std::vector<const Entry*> debits { &d, &d };
    Json journal = Json::array();
    EXPECT_EQ(debitsBooked(debits, journal), (std::vector<bool> { false, false }));
    Json entry = debitEntry(d, "je-1", "6000", "1020", "2026-03-15", "2026-03-15T10:00:00.000Z");
    // The fingerprint joins the date, the amount with two decimals and the description lowercased
    // with its double space collapsed.
    EXPECT_EQ(entry["camtFp"], "2026-03-10|45.50|miete märz");
    EXPECT_EQ(entry["lines"][1]["account"], "1020");
    EXPECT_DOUBLE_EQ(entry["lines"][1]["credit"].get<double>(), 45.5);
    journal.push_back(entry);
    // One journal entry covers only one of the identical debits; the second needs a second entry.
    EXPECT_EQ(debitsBooked(debits, journal), (std::vector<bool> { true, false }));
    journal.push_back(entry);
    EXPECT_EQ(debitsBooked(debits, journal), (std::vector<bool> { true, true }));

    // An older booking without fingerprint counts by date and amount.
    Json old = Json::array({ { { "source", "camt" }, { "date", "2026-03-10" },
        { "lines", Json::array({ { { "account", "1020" }, { "debit", 0 }, { "credit", 45.5 } } }) } } });
    // A booking without a fingerprint is recognised by date and amount on the bank account line,
    // and also covers only one debit.
    EXPECT_EQ(debitsBooked(debits, old), (std::vector<bool> { true, false }));

    Json chart = Json::array({ { { "number", "1100" } }, { { "number", "1025" } } });
    // With 1020 absent, 1025 is returned. Once 1020 exists, an empty preference yields 1020, and a
    // chart with neither gives nothing.
    EXPECT_EQ(bankAccount(chart, "1020").value_or(""), "1025");
    chart.push_back({ { "number", "1020" } });
    EXPECT_EQ(bankAccount(chart, "").value_or(""), "1020");
    EXPECT_FALSE(bankAccount(Json::array({ { { "number", "3000" } } }), "1020"));
}

TEST(BankingBalance, ClosingBalanceAgainstTheBooks)
{
    Json entries = Json::array({
        { { "id", "1" }, { "date", "2026-03-01" },
            { "lines",
                Json::array({ { { "account", "1020" }, { "debit", 1000 }, { "credit", 0 } },
                    { { "account", "3200" }, { "debit", 0 }, { "credit", 1000 } } }) } },
        { { "id", "2" }, { "date", "2026-04-02" },
            { "lines",
                Json::array({ { { "account", "1020" }, { "debit", 50 }, { "credit", 0 } },
                    { { "account", "3200" }, { "debit", 0 }, { "credit", 50 } } }) } },
    });
    // Only the entry on or before 2026-03-31 counts, so the balance is 1000; the April entry of 50
    // is excluded.
    auto balances = accounting::accountBalances(entries, Json::object(), "2026-03-31");
    auto agree = checkBalance({ 1000.0, "CHF", "2026-03-31" }, balances["1020"]);
    EXPECT_TRUE(agree.agrees);
    auto differ = checkBalance({ 1200.0, "CHF", "2026-03-31" }, balances["1020"]);
    EXPECT_FALSE(differ.agrees);
    // 1200 in the statement minus 1000 in the books gives 200.
    EXPECT_DOUBLE_EQ(differ.difference, 200.0);

    Statement s;
    s.statements = { { { "CH11", "", "CHF" }, {}, std::nullopt },
        { { "CH44 3199 9123 0008 8901 2", "", "CHF" }, {}, std::nullopt } };
    // IBANs are compared ignoring case and spaces. An IBAN that is not found falls back to the
    // first statement.
    EXPECT_EQ(statementForCheck(s, "ch4431999123000889012", "")->account.iban, "CH44 3199 9123 0008 8901 2");
    EXPECT_EQ(statementForCheck(s, "CH00", "")->account.iban, "CH11");

    // No mismatch when one given IBAN matches ignoring case, when no IBAN is given, or when the
    // statement has no accounts.
    EXPECT_FALSE(accountMismatch(s, "CH00", "ch11"));
    EXPECT_TRUE(accountMismatch(s, "CH00", "CH01"));
    EXPECT_FALSE(accountMismatch(s, "", ""));
    EXPECT_FALSE(accountMismatch(Statement {}, "CH00", ""));
}
