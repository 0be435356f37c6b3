// The bank import driven through the App and the fake host: a statement file picked on the invoice list, the review
// dialog's proposals and the user's changes, apply and its undo, a re-loaded file, a foreign-currency credit, a
// batch without its payments, debits booked into the journal, the balance check and the refusals in words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "app/banking/bank_screens.h"
#include "core/protection/crypto.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app::testing {
namespace {

    namespace bs = bankscreens;

    // Describes one camt.053 entry for statementXml. Tests set only the fields they need with
    // designated initializers, and the rest keep these defaults.
    struct Credit {
        // Written as given into Amt, so the text must already be a decimal such as "108.10".
        std::string amount = {};
        // CRDT for a credit, DBIT for a debit, copied into CdtDbtInd.
        std::string direction = "CRDT";
        std::string date = "2025-06-10";
        // When set, it becomes a structured creditor reference in RmtInf; when empty, no RmtInf is
        // written.
        std::string reference = {}; // structured
        std::string payer = "Müller AG";
        std::string currency = "CHF";
        std::string text = {}; // AddtlTxInf
        // Above zero, the entry is written as a batch carrying only this count. Payer, text and
        // reference are then left out even if set.
        int batchOf = 0; // a batch entry without its payments
    };

    // The booking date and the value date are both set to date. The batch branch returns early
    // with only NbOfTxs, so the parser sees no transaction details for it. Otherwise the debtor
    // name is always written, even when empty, followed by the optional free text and then the
    // optional reference.
    std::string entryXml(const Credit& c)
    {
        std::string out = "<Ntry><Amt Ccy=\"" + c.currency + "\">" + c.amount + "</Amt><CdtDbtInd>" + c.direction
            + "</CdtDbtInd><BookgDt><Dt>" + c.date + "</Dt></BookgDt><ValDt><Dt>" + c.date + "</Dt></ValDt>";
        if (c.batchOf > 0)
            return out + "<NtryDtls><Btch><NbOfTxs>" + std::to_string(c.batchOf)
                + "</NbOfTxs></Btch></NtryDtls></Ntry>";
        out += "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>" + c.payer + "</Nm></Dbtr></RltdPties>";
        if (!c.text.empty())
            out += "<AddtlTxInf>" + c.text + "</AddtlTxInf>";
        if (!c.reference.empty())
            out += "<RmtInf><Strd><CdtrRefInf><Ref>" + c.reference + "</Ref></CdtrRefInf></Strd></RmtInf>";
        return out + "</TxDtls></NtryDtls></Ntry>";
    }

    // The statement has a fixed account, owner and period. The optional closing balance is always
    // marked CRDT and takes its sign from the amount text itself, as in "-2500.00". Entries are
    // appended in the order given.
    std::string statementXml(const std::vector<Credit>& entries, const std::string& closing = "")
    {
        std::string out = "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\">"
                          "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>CH9300762011623852957</IBAN></Id><Ccy>CHF</Ccy>"
                          "<Ownr><Nm>Muster GmbH</Nm></Ownr></Acct>"
                          "<FrToDt><FrDtTm>2025-06-01T00:00:00</FrDtTm><ToDtTm>2025-06-12T23:59:59</ToDtTm></FrToDt>";
        if (!closing.empty())
            out += "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"CHF\">" + closing
                + "</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2025-06-12</Dt></Dt></Bal>";
        for (const auto& e : entries)
            out += entryXml(e);
        return out + "</Stmt></BkToCstmrStmt></Document>";
    }

    // Matches the shape of a picked file's change value: name, byte size, MIME type and the
    // content as a base64 data URL.
    Json fileValue(const std::string& bytes, const std::string& name = "statement.xml")
    {
        return Json { { "name", name }, { "size", bytes.size() }, { "type", "text/xml" },
            { "data", "data:text/xml;base64," + protection::bytesToB64(bytes.data(), bytes.size()) } };
    }

    // Reads a file under the source tree in binary. If the file is missing, the failed read yields
    // an empty string rather than an exception.
    std::string fixture(const std::string& name)
    {
        std::ifstream in(
            std::filesystem::path(FENIRA_SOURCE_DIR) / "tests/app/banking/fixtures" / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // An open invoice of `net` francs without VAT.
    Json invoice(const std::string& id, const std::string& number, const std::string& client, double net,
        const std::string& currency = "CHF")
    {
        // One item with qty 1 and vatRate 0, so the amount owed equals net; for example, 108.10
        // gives an open invoice of 108.10 in its currency.
        return Json { { "id", id }, { "kind", "invoice" }, { "number", number }, { "date", "2025-06-01" },
            { "dueDate", "2025-07-01" }, { "clientId", client }, { "status", "open" }, { "currency", currency },
            { "items",
                Json::array(
                    { Json { { "description", "Beratung" }, { "qty", 1 }, { "price", net }, { "vatRate", 0 } } }) } };
    }

    // SetUp seeds two clients and three open invoices of 108.10, 109.18 and 500. It also adds four
    // accounts, among them 1020 Bank and 6000 as an expense, sets both dismissed flags, and opens
    // the invoice list, where the import is offered.
    class BankScreens : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            useSampleProfile();
            app.state().config["tutorialDismissed"] = true;
            app.state().config["welcomeDismissed"] = true;
            app.state().clients = Json::array(
                { Json { { "id", "c1" }, { "name", "Müller AG" } }, Json { { "id", "c2" }, { "name", "Rossi SA" } } });
            app.state().invoices = Json::array({ invoice("i1", "F-2025-0001", "c1", 108.10),
                invoice("i2", "F-2025-0002", "c2", 109.18), invoice("i3", "F-2025-0003", "c2", 500) });
            app.state().accounts = Json::array({ Json { { "number", "1020" }, { "name", "Bank" } },
                Json { { "number", "1100" }, { "name", "Debitoren" } },
                Json { { "number", "3400" }, { "name", "Ertrag" } },
                Json { { "number", "6000" }, { "name", "Raumaufwand" } } });
            event("goto", { { "view", "invoices" } });
        }
        // Sends the file in a bank.file change event, as the page does when a statement is picked.
        void pick(const std::string& bytes, const std::string& name = "statement.xml")
        {
            app.handleEvent(Json { { "type", "change" }, { "action", "bank.file" }, { "args", Json::object() },
                { "value", fileValue(bytes, name) } });
        }
        // The row index travels as a string in args, and the new value replaces the control's
        // value.
        void change(const std::string& action, const std::string& row, Json value)
        {
            app.handleEvent(Json { { "type", "change" }, { "action", action }, { "args", { { "row", row } } },
                { "value", std::move(value) } });
        }
        void confirm() { event("confirm.ok"); }
        const bs::Review& review()
        {
            const auto& screen = app.screen<bs::ScreenState>();
            EXPECT_TRUE(screen.review.has_value());
            return *screen.review;
        }
        bool reviewOpen() { return app.screen<bs::ScreenState>().review.has_value(); }
        // row.candidate is an index into review().candidates; a row without a candidate gives "".
        std::string candidateId(const bs::Row& row)
        {
            return row.candidate ? review().candidates[*row.candidate].id : "";
        }
        // Throws on an unknown id, so a wrong id fails the test instead of returning a dangling
        // reference.
        const Json& inv(const std::string& id)
        {
            for (const auto& invoice : app.state().invoices)
                if (util::str(invoice, "id") == id)
                    return invoice;
            throw std::runtime_error("no invoice " + id);
        }
        // Both toast helpers return "" when no toast has been shown.
        std::string lastToast() { return host.toasts().empty() ? "" : util::str(host.toasts().back(), "message"); }
        std::string lastToastKind() { return host.toasts().empty() ? "" : util::str(host.toasts().back(), "kind"); }
        // The QR reference that a payment for the invoice number would carry, so a credit built
        // with it matches that invoice.
        static std::string qrr(const std::string& number) { return qrbill::generateQRRReference(number); }
    };

}

// Picking the two-payment file opens the review: both credits are Exact, matched to i1 and i2 and
// pre-selected, one debit is offered, and the closing balance reads 3967.28. The page shows the
// IBAN and the reference in groups, and the invoices stay open until apply.
TEST_F(BankScreens, TheListOffersTheImportAndTheFileOpensTheReviewWithItsProposals)
{
    std::string list = html();
    EXPECT_NE(list.find("id=\"bank-import\""), std::string::npos);
    EXPECT_NE(list.find("accept=\".xml,application/xml,text/xml\""), std::string::npos);

    pick(fixture("camt053_pays_two.xml"));
    ASSERT_TRUE(reviewOpen());
    const auto& r = review();
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(candidateId(r.rows[0]), "i1");
    EXPECT_EQ(candidateId(r.rows[1]), "i2");
    for (const auto& row : r.rows) {
        EXPECT_EQ(row.confidence, banking::Confidence::Exact);
        EXPECT_TRUE(row.selected);
    }
    EXPECT_EQ(bs::selectedCount(r), 2u);
    ASSERT_EQ(r.debits.size(), 1u) << "the rent is offered as a booking";
    ASSERT_TRUE(r.balance.has_value());
    EXPECT_DOUBLE_EQ(r.balance->statement, 3967.28);

    std::string page = html();
    EXPECT_NE(page.find("id=\"bank-review\""), std::string::npos);
    EXPECT_NE(page.find("F-2025-0001"), std::string::npos);
    EXPECT_NE(page.find("Exact (QR-Ref)"), std::string::npos);
    EXPECT_NE(page.find("2 credits found · 2 auto-matched"), std::string::npos);
    EXPECT_NE(page.find("Confirm payments (2)"), std::string::npos);
    EXPECT_NE(page.find("Outgoing payments (1)"), std::string::npos);
    EXPECT_NE(page.find("Statement closing balance: CHF 3’967.28"), std::string::npos) << page;
    EXPECT_NE(page.find("CH93 0076 2011 6238 5295 7"), std::string::npos);
    EXPECT_NE(page.find("00 00000 00000 00000 02025 00012"), std::string::npos) << "the reference in groups";
    EXPECT_EQ(inv("i1")["status"], "open") << "nothing is recorded before the user confirms";
}

// Before the import, i2 is given a zero paidAmount and one old fingerprint. After apply, i2
// therefore has two fingerprints and i1 has one. The undo must return the invoice list equal to
// before, removing the fields that apply added.
TEST_F(BankScreens, ApplyPaysTheInvoicesInOneStepAndUndoRestoresExactlyWhatWasThere)
{
    // i2 carries fields of an earlier partial payment that the undo must give back as they were.
    app.state().invoices[1]["paidAmount"] = 0;
    app.state().invoices[1]["camtFps"] = Json::array({ "2025-01-01|1.00|old" });
    const Json before = app.state().invoices;
    // The save count is taken before the import, so the test can show that apply saved.
    int saves = storage.saves;

    pick(fixture("camt053_pays_two.xml"));
    event("bank.apply");
    EXPECT_FALSE(reviewOpen());
    EXPECT_EQ(inv("i1")["status"], "paid");
    EXPECT_EQ(inv("i1")["paidAmount"], 108.1);
    EXPECT_EQ(inv("i1")["paidAt"], "2025-06-10");
    EXPECT_EQ(inv("i1")["paidVia"], "bank_import");
    EXPECT_EQ(inv("i1")["paidRef"], qrr("F-2025-0001"));
    EXPECT_EQ(inv("i1")["camtFps"].size(), 1u);
    EXPECT_EQ(inv("i2")["status"], "paid");
    EXPECT_EQ(inv("i2")["camtFps"].size(), 2u);
    EXPECT_EQ(inv("i3")["status"], "open");
    EXPECT_EQ(lastToast(), "Payments applied: 2");
    EXPECT_GT(storage.saves, saves);

    std::string list = html();
    EXPECT_NE(list.find("Undo bank import (2)"), std::string::npos);
    event("bank.askUndo");
    confirm();
    EXPECT_EQ(app.state().invoices, before) << "undo puts back exactly the fields as they were, absent ones removed";
    EXPECT_EQ(lastToast(), "Bank import undone");
    EXPECT_EQ(html().find("Undo bank import"), std::string::npos);
}

// Row 0 is moved from i1 to i3: 108.10 against 500 is Partial and still selected. Row 1 is
// emptied, which unselects it and stops it from being ticked, and an unknown id leaves row 0 as it
// was. The differing amount makes apply ask first; afterwards i3 holds 108.1 and stays open, and
// i1 and i2 are untouched.
TEST_F(BankScreens, TheUserChangesAndRefusesProposals)
{
    pick(fixture("camt053_pays_two.xml"));
    // The first credit (108.10) goes to the invoice of 500 instead: it pays part of it.
    change("bank.choose", "0", "i3");
    EXPECT_EQ(candidateId(review().rows[0]), "i3");
    EXPECT_EQ(review().rows[0].confidence, banking::Confidence::Partial);
    EXPECT_TRUE(review().rows[0].selected);
    // The second is not an invoice payment.
    change("bank.choose", "1", "");
    EXPECT_FALSE(review().rows[1].candidate.has_value());
    EXPECT_FALSE(review().rows[1].selected);
    change("bank.toggle", "1", true);
    EXPECT_FALSE(review().rows[1].selected) << "a row without invoice cannot be ticked";
    // An unknown id changes nothing.
    change("bank.choose", "0", "nope");
    EXPECT_EQ(candidateId(review().rows[0]), "i3");

    event("bank.apply");
    ASSERT_TRUE(app.confirmOpen()) << "a payment that differs from the invoice is confirmed first";
    EXPECT_NE(html().find("You selected 1 credits"), std::string::npos);
    confirm();
    EXPECT_EQ(inv("i3")["status"], "open") << "108.10 of 500 leaves the invoice open";
    EXPECT_EQ(inv("i3")["paidAmount"], 108.1);
    EXPECT_FALSE(inv("i1").contains("paidAmount"));
    EXPECT_EQ(inv("i2")["status"], "open");
}

// With both rows unticked, apply does nothing and keeps the review open. Ticking only row 1 then
// pays i2 alone.
TEST_F(BankScreens, UntickedRowsStayUnpaidAndNothingSelectedCannotApply)
{
    pick(fixture("camt053_pays_two.xml"));
    change("bank.toggle", "0", false);
    change("bank.toggle", "1", false);
    EXPECT_NE(html().find("Confirm payments (0)"), std::string::npos);
    event("bank.apply");
    EXPECT_TRUE(reviewOpen());
    change("bank.toggle", "1", true);
    event("bank.apply");
    EXPECT_EQ(inv("i1")["status"], "open");
    EXPECT_EQ(inv("i2")["status"], "paid");
}

// The lock date 2025-06-30 covers the payment date 2025-06-10, so apply asks first. Cancelling
// keeps the review and the invoices unchanged, and confirming pays both.
TEST_F(BankScreens, PaymentsInAClosedPeriodAreConfirmedFirst)
{
    app.state().config["accLockedUntil"] = "2025-06-30";
    pick(fixture("camt053_pays_two.xml"));
    event("bank.apply");
    ASSERT_TRUE(app.confirmOpen());
    EXPECT_NE(html().find("this period is closed"), std::string::npos);
    event("confirm.cancel");
    EXPECT_TRUE(reviewOpen()) << "saying no keeps the review as it was";
    EXPECT_EQ(inv("i1")["status"], "open");
    event("bank.apply");
    confirm();
    EXPECT_EQ(inv("i1")["status"], "paid");
    EXPECT_EQ(inv("i2")["status"], "paid");
}

TEST_F(BankScreens, CancelDiscardsTheReview)
{
    pick(fixture("camt053_pays_two.xml"));
    event("bank.cancel");
    EXPECT_FALSE(reviewOpen());
    EXPECT_EQ(inv("i1")["status"], "open");
    EXPECT_EQ(html().find("bank-review"), std::string::npos);
}

// A 50.00 credit on the 500 invoice is Partial and not pre-selected. Once applied, the same file
// is proposed again because i3 is still open. Applying it a second time skips the credit:
// paidAmount stays 50 and the toast counts one skipped.
TEST_F(BankScreens, ALoadedAgainStatementSkipsWhatItAlreadyRecorded)
{
    std::string file = statementXml({ { .amount = "50.00", .reference = qrr("F-2025-0003") } });
    pick(file);
    ASSERT_EQ(review().rows[0].confidence, banking::Confidence::Partial);
    EXPECT_FALSE(review().rows[0].selected) << "a partial payment waits for a tick";
    change("bank.toggle", "0", true);
    event("bank.apply");
    confirm();
    EXPECT_EQ(inv("i3")["paidAmount"], 50);
    EXPECT_EQ(inv("i3")["status"], "open");

    pick(file);
    ASSERT_EQ(candidateId(review().rows[0]), "i3") << "still open: the same credit is proposed again";
    change("bank.toggle", "0", true);
    event("bank.apply");
    confirm();
    EXPECT_EQ(inv("i3")["paidAmount"], 50) << "never counted twice";
    EXPECT_EQ(lastToast(), "Payments applied: 0 · 1 already applied, skipped");
}

// A EUR credit carrying a CHF invoice's reference is matched but blocked as Foreign. It cannot be
// ticked or moved to another CHF invoice, and apply records nothing. After a EUR invoice is added
// and the review is cancelled, a fresh pick pays it.
TEST_F(BankScreens, AForeignCurrencyCreditIsRefusedInWordsAndNeverRecorded)
{
    // EUR 108.10 with the reference of a CHF invoice: the figure is not the francs owed.
    pick(statementXml({ { .amount = "108.10", .reference = qrr("F-2025-0001"), .currency = "EUR" } }));
    const auto& row = review().rows[0];
    EXPECT_EQ(candidateId(row), "i1");
    EXPECT_EQ(row.block, bs::Block::Foreign);
    EXPECT_FALSE(row.selected);
    change("bank.toggle", "0", true);
    EXPECT_FALSE(review().rows[0].selected);
    change("bank.choose", "0", "i2");
    EXPECT_EQ(candidateId(review().rows[0]), "i1") << "no CHF invoice is offered for a EUR credit";
    std::string page = html();
    EXPECT_NE(page.find("Paid in EUR, the invoice is in CHF"), std::string::npos);
    EXPECT_NE(page.find("Confirm payments (0)"), std::string::npos);
    event("bank.apply");
    EXPECT_FALSE(inv("i1").contains("paidAmount"));

    // A EUR invoice can take it: the amounts are in the same currency.
    app.state().invoices.push_back(invoice("i4", "F-2025-0004", "c1", 108.10, "EUR"));
    event("bank.cancel");
    pick(statementXml({ { .amount = "108.10", .reference = qrr("F-2025-0004"), .currency = "EUR" } }));
    EXPECT_EQ(candidateId(review().rows[0]), "i4");
    EXPECT_TRUE(review().rows[0].selected);
    event("bank.apply");
    EXPECT_EQ(inv("i4")["status"], "paid");
}

// The debit is flagged foreign, and booking it with a chosen account adds nothing to the journal.
TEST_F(BankScreens, AForeignCurrencyDebitIsNotBookedAsFrancs)
{
    pick(statementXml({ { .amount = "300.00", .direction = "DBIT", .currency = "EUR", .text = "Messe Mailand" } }));
    ASSERT_EQ(review().debits.size(), 1u);
    EXPECT_TRUE(review().debits[0].foreign);
    EXPECT_NE(html().find("Paid in EUR, the books are kept in CHF"), std::string::npos);
    change("bank.debitAccount", "0", "6000");
    event("bank.debitBook", { { "row", "0" } });
    EXPECT_TRUE(app.state().journal.empty()) << "EUR 300 is not CHF 300";
}

// The batch total 217.28 equals 108.10 + 109.18, yet it gets no candidate and refuses i1 when
// chosen; the page points to camt.054.
TEST_F(BankScreens, ABatchWithoutItsPaymentsPointsToTheNotification)
{
    pick(statementXml({ { .amount = "217.28", .batchOf = 2 } }));
    const auto& row = review().rows[0];
    EXPECT_EQ(row.block, bs::Block::Batch);
    EXPECT_FALSE(row.candidate.has_value());
    std::string page = html();
    EXPECT_NE(page.find("Batch credit of 2 payments"), std::string::npos);
    EXPECT_NE(page.find("camt.054"), std::string::npos);
    change("bank.choose", "0", "i1");
    EXPECT_FALSE(review().rows[0].candidate.has_value()) << "a batch total is never one invoice's payment";
}

// Two identical rents of 1250.00 with a closing balance of -2500.00. Booking without an account is
// refused with an error toast. With 6000 chosen, one journal entry is written with 6000 and then
// 1020, which is credited 1250; only row 0 counts as booked, so the balance still differs.
TEST_F(BankScreens, DebitsAreBookedOnceAndShownAsRecordedWhenLoadedAgain)
{
    std::string file = statementXml(
        { { .amount = "1250.00", .direction = "DBIT", .date = "2025-06-11", .payer = "", .text = "Miete Juni" },
            { .amount = "1250.00", .direction = "DBIT", .date = "2025-06-11", .payer = "", .text = "Miete Juni" } },
        "-2500.00");
    pick(file);
    ASSERT_EQ(review().debits.size(), 2u);
    EXPECT_NE(html().find("No incoming credits in the file."), std::string::npos);

    event("bank.debitBook", { { "row", "0" } });
    EXPECT_TRUE(review().debits[0].accountInvalid) << "no account chosen";
    EXPECT_EQ(lastToastKind(), "err");
    change("bank.debitAccount", "0", "6000");
    event("bank.debitBook", { { "row", "0" } });
    ASSERT_EQ(app.state().journal.size(), 1u);
    const Json& entry = app.state().journal[0];
    EXPECT_EQ(entry["source"], "camt");
    EXPECT_EQ(entry["date"], "2025-06-11");
    EXPECT_EQ(entry["description"], "Miete Juni");
    EXPECT_EQ(entry["lines"][0]["account"], "6000");
    EXPECT_EQ(entry["lines"][1]["account"], "1020");
    EXPECT_EQ(entry["lines"][1]["credit"], 1250);
    EXPECT_TRUE(entry.contains("n"));
    EXPECT_TRUE(review().debits[0].bookedHere);
    EXPECT_FALSE(review().debits[1].booked) << "the second identical rent is still to book";
    EXPECT_NE(html().find("Recorded in the journal ✓"), std::string::npos);
    EXPECT_NE(review().balance->difference, 0);

    // Booking row 0 a second time leaves the journal at one entry.
    event("bank.debitBook", { { "row", "0" } });
    EXPECT_EQ(app.state().journal.size(), 1u) << "a booked row is not booked again";
    event("bank.cancel");

    // Reloading the file marks row 0 as booked and leaves row 1 open. Booking row 1 brings the
    // books to -2500 and the balance agrees.
    pick(file);
    EXPECT_TRUE(review().debits[0].booked);
    EXPECT_FALSE(review().debits[1].booked);
    change("bank.debitAccount", "1", "6000");
    event("bank.debitBook", { { "row", "1" } });
    EXPECT_EQ(app.state().journal.size(), 2u);
    EXPECT_TRUE(review().balance->agrees) << "both rents booked: the books show -2500 like the bank";
    EXPECT_NE(html().find("Balances match ✓"), std::string::npos);
}

// 1100 is a receivables account, not an expense account, so the booking is refused with
// aria-invalid and an empty journal.
TEST_F(BankScreens, ADebitAccountOutsideTheExpenseAccountsIsRefused)
{
    pick(statementXml({ { .amount = "20.00", .direction = "DBIT", .text = "Gebühren" } }));
    change("bank.debitAccount", "0", "1100");
    event("bank.debitBook", { { "row", "0" } });
    EXPECT_TRUE(review().debits[0].accountInvalid);
    EXPECT_TRUE(app.state().journal.empty());
    EXPECT_NE(html().find("aria-invalid=\"true\""), std::string::npos);
}

TEST_F(BankScreens, RefusedFilesAreSaidInWordsAndChangeNothing)
{
    const Json before = app.state().invoices;
    struct Case {
        std::string bytes;
        std::string words;
    };
    const std::vector<Case> cases = {
        { "Datum;Betrag\n2025-06-10;108.10\n", "This does not look like a bank statement" },
        { "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.09\"/>",
            "This does not look like a bank statement" },
        { "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.04\">"
          "<BkToCstmrAcctRpt/></Document>",
            "neither account statements (camt.053) nor credit notifications (camt.054)" },
        { "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\">"
          "<BkToCstmrStmt/></Document>",
            "neither account statements (camt.053) nor credit notifications (camt.054)" },
        { "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><Stmt>",
            "We could not read the file" },
    };
    for (const auto& c : cases) {
        pick(c.bytes);
        EXPECT_FALSE(reviewOpen()) << c.bytes;
        EXPECT_NE(lastToast().find(c.words), std::string::npos) << c.bytes << " -> " << lastToast();
        EXPECT_EQ(lastToastKind(), "err");
    }
    // Above the page's limit the file comes without its content, by its size only.
    app.handleEvent(Json { { "type", "change" }, { "action", "bank.file" }, { "args", Json::object() },
        { "value", Json { { "name", "huge.xml" }, { "size", 80 * 1024 * 1024 }, { "type", "text/xml" } } } });
    EXPECT_NE(lastToast().find("too large"), std::string::npos) << lastToast();
    EXPECT_EQ(app.state().invoices, before);
}

TEST_F(BankScreens, WarningsForAnotherAccountAndTextsAreEscaped)
{
    app.state().config["iban"] = "CH5604835012345678009";
    // The payer arrives as escaped entities that the XML parser turns back into a tag, so the page
    // must escape it again. The account in config differs from the statement's, which must raise
    // the other-account warning.
    pick(statementXml({ { .amount = "9.00", .payer = "&lt;img src=x onerror=alert(1)&gt;" } }));
    std::string page = html();
    EXPECT_NE(page.find("This statement is from a different account"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x"), std::string::npos);
    EXPECT_EQ(review().rows[0].reason, "No matching invoice");
}

// After one import is applied and a second file is picked, bumpEpoch must drop the open review.
// The undo link still counts the two payments of the first import.
TEST_F(BankScreens, ANewEpochDropsTheReviewButTheImportStaysUndoable)
{
    pick(fixture("camt053_pays_two.xml"));
    event("bank.apply");
    pick(statementXml({ { .amount = "500.00", .reference = qrr("F-2025-0003") } }));
    ASSERT_TRUE(reviewOpen());
    app.bumpEpoch();
    EXPECT_FALSE(reviewOpen());
    // The undo record is the last import's, kept with the data (and on disk) rather than with the session.
    EXPECT_NE(html().find("Undo bank import (2)"), std::string::npos);
}

// When saves fail, apply must put the invoices back as they were and offer no undo.
TEST_F(BankScreens, AFailedSaveAfterApplyPutsTheInvoicesBack)
{
    const Json before = app.state().invoices;
    storage.failSaves = true;
    pick(fixture("camt053_pays_two.xml"));
    event("bank.apply");
    EXPECT_EQ(app.state().invoices, before);
    EXPECT_EQ(html().find("Undo bank import"), std::string::npos);
}

}
