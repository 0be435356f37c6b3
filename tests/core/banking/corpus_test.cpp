/*
 * Parses each file of the shared camt.053 sample corpus and compares it with a hand-written row of
 * what a reader sees in it. A row gives the account IBAN, the number of entries, the count and sum
 * of credits, the closing balance and optional spot checks. The test is skipped when the corpus
 * directory is missing. Every file name used by a row, and the one malformed file, is recorded in
 * a set. A final directory scan fails for any file without a row, so a new sample file needs a row
 * here.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/banking/banking.h"

namespace fs = std::filesystem;
using namespace fenira;
using namespace fenira::banking;

namespace {

// Reads the whole file as bytes. A file that cannot be opened is not reported here; it reaches
// parseCamt as empty text.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Built from the FENIRA_SHARED_DIR macro, which has to be defined when this test is compiled.
fs::path corpus() { return fs::path(FENIRA_SHARED_DIR) / "corpus" / "camt053"; }

// What a person reads in each file: the account, the lines, the money that came in, the closing balance.
struct CorpusCase {
    const char* file;
    const char* iban;
    // Entries of both directions, asserted exactly before any check lambda indexes into them.
    std::size_t entries;
    // Counts only entries whose direction is CRDT.
    int credits;
    double creditSum; // equals the bank's own credit total (TxsSummry) where the file gives one
    // nullopt asserts that the parser finds no closing balance at all.
    std::optional<double> closing;
    // An empty function means the file has no spot checks.
    std::function<void(const Statement&)> check;
};

// Uses at(), so a wrong index in a check fails with an exception instead of reading past the
// vector.
const Entry& at(const Statement& s, std::size_t i) { return s.entries.at(i); }

}

TEST(BankingCorpus, EveryRealFileIsReadAsAPersonReadsIt)
{
    if (!fs::is_directory(corpus()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    // Indexes in the check lambdas are positions in the parsed entries. They are valid only
    // because the entry count is asserted before the lambda runs.
    const std::vector<CorpusCase> cases = {
        { "ch_2019_v02.xml", "CH9788761065025111111", 1, 1, 4500.0, 4500.0,
            [](const Statement& s) {
                // The detail also gives the instructed amount; the line is what was credited.
                EXPECT_EQ(at(s, 0).reference.value_or(""), "Praxis am Weiher");
            } },
        { "ch_postfinance_2016_v04.xml", "CH0309000000250090342", 32, 24, 1810.56, 322689.77,
            [](const Statement& s) {
                // Collective QR/ESR credit: every payment with its own amount and reference.
                EXPECT_EQ(at(s, 6).reference.value_or(""), "000000000002015110002913192");
                EXPECT_DOUBLE_EQ(at(s, 6).amount, 100.0);
                EXPECT_EQ(at(s, 7).payer->name, "Rutschmann Pia");
                // Direct-debit refunds taken back by the bank.
                EXPECT_TRUE(at(s, 30).reversal);
                EXPECT_EQ(at(s, 30).direction, "DBIT");
            } },
        { "ch_postfinance_2020_v04.xml", "CH2909000000250094239", 5, 4, 4733.72, 215112.21,
            [](const Statement& s) {
                // One booked debit whose only detail says CRDT: the money went out.
                EXPECT_EQ(at(s, 1).direction, "DBIT");
                EXPECT_DOUBLE_EQ(at(s, 1).amount, 77.7);
            } },
        { "ch_postfinance_2021_v04.xml", "CH4989144796212751755", 13, 2, 11327.2, 22744.81,
            [](const Statement& s) {
                EXPECT_EQ(at(s, 2).payer->name, "Employer Company GmbH");
                auto esr = std::find_if(s.entries.begin(), s.entries.end(),
                    [](const Entry& e) { return e.reference.value_or("") == "000000406044059100823131942"; });
                ASSERT_NE(esr, s.entries.end());
                EXPECT_EQ(esr->direction, "DBIT");
                EXPECT_DOUBLE_EQ(esr->amount, 29.0);
            } },
        { "ch_postfinance_2022_camt054_v04.xml", "CH2909000000250094239", 1, 1, 522.1, std::nullopt,
            [](const Statement& s) {
                EXPECT_EQ(s.kind, FileKind::Notification);
                EXPECT_EQ(at(s, 0).payer->name, "Bernasconi Maria");
            } },
        { "ch_ubs_2023_v08.xml", "CH1111111111111111111", 3, 2, 563.25, 84515.25,
            [](const Statement& s) {
                EXPECT_EQ(at(s, 1).reference.value_or(""), "RF38000000000000000000552");
                // A euro payment out of the franc account is booked in euros: it never meets a CHF invoice.
                EXPECT_EQ(at(s, 2).currency, "EUR");
                EXPECT_DOUBLE_EQ(at(s, 2).amount, 20.97);
            } },
        { "ch_valiant_2024_v04.xml", "CH2700000000000000000", 2, 2, 269.0, 16137.81,
            [](const Statement& s) {
                // The QR reference is only in the booking text, broken over two lines.
                EXPECT_EQ(extractStructuredRefs(at(s, 0).description),
                    std::vector<std::string> { "094044869197312929630369254" });
            } },
        { "fi_fffs_2009_v02.xml", "FI7433010001222090", 13, 6, 23075.0, 10000.0,
            [](const Statement& s) {
                // A batch line whose payments are listed in a separate notification.
                EXPECT_TRUE(at(s, 1).detailsInNotification);
                EXPECT_EQ(at(s, 9).reference.value_or(""), "RF98123456789012");
            } },
        { "fi_nordea_2019_v02.xml", "FI8529501800030574", 6, 2, 10100.5, 8800.5,
            [](const Statement& s) { EXPECT_TRUE(at(s, 1).referenceIsFreeText); } },
        { "gb_goldman_sachs_2023_v02.xml", "", 6, 2, 200.0, 68206.51,
            [](const Statement& s) {
                EXPECT_EQ(s.statements.size(), 2u);
                EXPECT_TRUE(at(s, 2).reversal); // a returned payment, not a customer's
            } },
        { "generic_2023_v10.xml", "", 1, 1, 195.86, 606.8,
            [](const Statement& s) { EXPECT_EQ(at(s, 0).currency, "USD"); } },
        { "generic_v02_five_decimals.xml", "NL26VAYB8060476890", 1, 1, 8.85, 27.05, {} },
        { "generic_v02_multi_statement.xml", "NL26VAYB8060476890", 2, 1, 8.85, 27.0,
            [](const Statement& s) { EXPECT_EQ(s.statements.size(), 2u); } },
        { "iso_business_sample_v04.xml", "", 3, 2, 135678.5, 435678.5,
            [](const Statement& s) {
                EXPECT_EQ(at(s, 0).currency, "SEK");
                // Its only detail gives the payer's EUR 3255: the account was credited SEK 30000.
                EXPECT_EQ(at(s, 2).currency, "SEK");
                EXPECT_DOUBLE_EQ(at(s, 2).amount, 30000.0);
                EXPECT_TRUE(at(s, 1).detailsInNotification);
            } },
        { "lt_2015_v02.xml", "LT007180000000000000", 4, 0, 0.0, std::nullopt, {} },
        { "nl_abnamro_2013_v02.xml", "NL77ABNA0574908765", 29, 22, 28.0, 100.01,
            [](const Statement& s) { EXPECT_EQ(s.batchesWithoutDetails, 2); } },
        { "nl_ing_2014_v02.xml", "NL08INGB0000001234", 9, 5, 990.0, 1605.0,
            [](const Statement& s) { EXPECT_TRUE(at(s, 8).reversal); } },
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        // Labels every failure below with the file name.
        SCOPED_TRACE(c.file);
        covered.insert(c.file);
        auto parsed = parseCamt(slurp(corpus() / c.file));
        // ASSERT failures end the whole test, so a row that fails to parse hides every row after
        // it.
        ASSERT_TRUE(parsed) << parsed.error().detail;
        EXPECT_EQ(parsed->account.iban, c.iban);
        // Every sample must parse without dropping any entry as invalid.
        EXPECT_EQ(parsed->skippedInvalid, 0);
        ASSERT_EQ(parsed->entries.size(), c.entries);
        int credits = 0;
        double sum = 0;
        for (const auto& e : parsed->entries) {
            // Every parsed entry carries its sign in direction: the amount is positive and the
            // currency has three letters.
            EXPECT_TRUE(e.direction == "CRDT" || e.direction == "DBIT");
            EXPECT_EQ(e.currency.size(), 3u);
            EXPECT_GT(e.amount, 0.0);
            // Debits count only towards the entry total.
            if (e.direction == "CRDT")
                ++credits, sum += e.amount;
        }
        EXPECT_EQ(credits, c.credits);
        // The tolerance of 0.001 allows for summing doubles.
        EXPECT_NEAR(sum, c.creditSum, 0.001);
        // Presence is compared first, so a row expecting no balance also fails when the parser
        // reports one.
        ASSERT_EQ(parsed->closingBalance.has_value(), c.closing.has_value());
        if (c.closing) {
            EXPECT_NEAR(parsed->closingBalance->amount, *c.closing, 0.001);
        }
        if (c.check)
            c.check(*parsed);
    }
    // The file without a statement is refused with its reason.
    covered.insert("generic_v02_wrong.xml");
    // The malformed file is parsed outside the table because it must fail, with a fixed error
    // text.
    auto wrong = parseCamt(slurp(corpus() / "generic_v02_wrong.xml"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().detail, "Missing <Stmt> element");

    // Lists the directory again, so any file added to the corpus later without a row fails here.
    for (const auto& entry : fs::directory_iterator(corpus()))
        EXPECT_TRUE(covered.count(entry.path().filename().string())) << entry.path().filename() << " has no row";
}
