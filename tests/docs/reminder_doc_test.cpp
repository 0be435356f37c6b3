/*
 * Tests reminder letters built by renderReminderDocument from a state in which
 * reminders::createReminder has issued one to three reminders on an overdue fixture invoice. The
 * QR payload is split into lines and checked by index against the amount due and the invoice's own
 * reference, then decoded from the written PDF. Other tests search layoutDump for rows, language,
 * legal wording, bank details, the envelope window and page count. The batch export test checks
 * file names and their order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/qrbill/qrbill.h"
#include "core/reminders/reminders.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

const invoicing::Context kContext { "2026-05-10", 1778400000000, "0123456789abcdef0123456789abcdef", "it" };

// Splits on '\n' and keeps empty pieces, so a payload ending in a newline yields a last empty
// entry.
std::vector<std::string> lines(const std::string& payload)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto end = payload.find('\n', start);
        out.push_back(payload.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// A state with one overdue invoice of 108.10 (100 + 8.1 % VAT) and a reminder issued by core at `level`.
struct Issued {
    model::State state;
    Json reminder;
};
// Calls createReminder level times on the same state, so level 3 yields the third reminder; each
// call must be accepted, and only the last reminder is kept.
Issued issue(int level, Json config = test::profile(), const std::function<void(Json&)>& tweak = {})
{
    Json invoice = test::invoice("i1", "F-2026-0042");
    if (tweak)
        tweak(invoice);
    Issued out { test::stateWith(Json::array({ invoice }), config), nullptr };
    for (int i = 1; i <= level; ++i) {
        auto issued = reminders::createReminder(out.state, kContext, "i1");
        EXPECT_EQ(issued.refusal, reminders::Refusal::None);
        out.reminder = issued.reminder;
    }
    return out;
}

std::string qrReferenceOf(const model::State& state)
{
    const Json& invoice = state.invoices[0];
    // Takes the reference at index 28 of the invoice's own QR-bill payload, which the reminder's
    // payload must repeat.
    return lines(qrbill::buildQRBillPayload(invoice, state.config, model::invoiceClient(state, invoice), "de"))[28];
}

struct QrCase {
    const char* name;
    int level;
    double paidAmount; // payment on account before the reminder
    const char* amount; // the amount line of the data string
};

class ReminderQr : public ::testing::TestWithParam<QrCase> { };

// The scanned QR-bill carries exactly the amount due (open balance + fee) with the invoice's own reference.
TEST_P(ReminderQr, DecodesToTheAmountDueAndTheInvoiceReference)
{
    if (!test::toolAvailable("pdftoppm"))
        GTEST_SKIP() << "pdftoppm missing";
    const QrCase& param = GetParam();
    auto issued = issue(param.level, test::profile(), [&](Json& invoice) {
        if (param.paidAmount > 0)
            invoice["paidAmount"] = param.paidAmount;
    });
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "it");
    ASSERT_TRUE(document) << describe(document.error());
    ASSERT_FALSE(document->qrPayload.empty());
    EXPECT_TRUE(qrbill::validateQRBillPayload(document->qrPayload).ok);
    auto payload = lines(document->qrPayload);
    ASSERT_EQ(payload.size(), 31u);
    // Index 18 is the amount, 19 the currency, 27 the reference type and 28 the reference; the
    // debtor block starts at 20.
    EXPECT_EQ(payload[18], param.amount);
    EXPECT_EQ(payload[19], "CHF");
    EXPECT_EQ(payload[27], "QRR");
    EXPECT_EQ(payload[28], qrReferenceOf(issued.state));
    EXPECT_EQ(payload[20], "S");
    EXPECT_EQ(payload[21], "Pia-Maria Rutschmann-Schnyder");

    const std::string pdf = test::tempDir() + "/reminder.pdf";
    ASSERT_TRUE(writePdf(*document, pdf));
    auto codes = test::decodeQrCodes(pdf);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], document->qrPayload);
}

// Level 1 claims the plain 108.10 and level 2 adds a 30.00 fee for 138.10. At level 3, 58.10 paid
// leaves 50.00 open, which with fees comes to 100.00.
INSTANTIATE_TEST_SUITE_P(Claims, ReminderQr,
    ::testing::Values(QrCase { "first_no_fee", 1, 0, "108.10" }, QrCase { "second_with_fee", 2, 0, "138.10" },
        QrCase { "formal_notice_balance_after_partial_payment", 3, 58.10, "100.00" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReminderDocument, PartialPaymentShowsTheReceivedAmountAsItsOwnRow)
{
    auto issued = issue(2, test::profile(), [](Json& invoice) { invoice["paidAmount"] = 58.10; });
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "en");
    ASSERT_TRUE(document);
    const std::string dump = layoutDump(*document);
    // 108.10 - 58.10 + 30.00 = 80.00, with the payment shown as its own negative row.
    EXPECT_NE(dump.find("Invoice amount CHF 108.10"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CHF -58.10"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Reminder fee CHF 30.00"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Total due CHF 80.00"), std::string::npos) << dump;
}

// The letter speaks the client's language whatever the interface speaks; the file name follows the interface.
TEST(ReminderDocument, GermanClientGetsAGermanFormalNoticeUnderAnItalianInterface)
{
    auto issued = issue(3, test::profile(), [](Json& invoice) { invoice["clientSnapshot"]["preferredLang"] = "de"; });
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "it");
    ASSERT_TRUE(document);
    // lang follows the client, while fileBase uses the interface's word plus the reminder number.
    EXPECT_EQ(document->lang, "de");
    EXPECT_EQ(document->fileBase, "Sollecito 3 F-2026-0042");
    const std::string dump = layoutDump(*document);
    for (const char* expected : { "3. Mahnung", "Betreibung (SchKG)", "Art. 102 OR", "Rechtlicher Hinweis",
             "Total geschuldet", "Zahlteil", "Empfangsschein" })
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    EXPECT_EQ(dump.find("Sollecito"), std::string::npos) << dump;
    auto payload = lines(document->qrPayload);
    // The payload's message line, index 29, is in the client's language too.
    EXPECT_EQ(payload[29], "Zahlungserinnerung F-2026-0042");
}

// A letter with its payment part is one sheet in every language, up to the formal notice with its legal box.
TEST(ReminderDocument, EveryLevelFitsOnOnePageWithItsPaymentPart)
{
    for (const char* lang : { "de", "fr", "it", "en", "es" }) {
        for (int level = 1; level <= 3; ++level) {
            auto issued = issue(
                level, test::profile(), [&](Json& invoice) { invoice["clientSnapshot"]["preferredLang"] = lang; });
            auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "it");
            ASSERT_TRUE(document);
            EXPECT_EQ(document->pages.size(), 1u) << lang << " level " << level << "\n" << layoutDump(*document);
            // footPage 0 puts the payment part on the first and only page.
            EXPECT_EQ(document->composition.footPage, 0) << lang << " level " << level;
        }
    }
}

TEST(ReminderDocument, FrenchLetterNamesTheDebtCollectionActInFrench)
{
    auto issued = issue(3, test::profile(), [](Json& invoice) { invoice["clientSnapshot"]["preferredLang"] = "fr"; });
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "de");
    ASSERT_TRUE(document);
    const std::string dump = layoutDump(*document);
    EXPECT_NE(dump.find("poursuite (LP)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("art. 102 CO"), std::string::npos) << dump;
}

TEST(ReminderDocument, OnlyTheFormalNoticeCarriesTheLegalBox)
{
    auto first = issue(1);
    auto document = renderReminderDocument(first.state, first.state.invoices[0], first.reminder, "en");
    ASSERT_TRUE(document);
    // Searches the dump for the legal box's item kind, which must be absent at level 1.
    EXPECT_EQ(layoutDump(*document).find("legal-notice"), std::string::npos);
    // No fee on level 1: no fee row.
    EXPECT_EQ(layoutDump(*document).find("Reminder fee"), std::string::npos);
}

TEST(ReminderDocument, WithoutQrBillTheLetterGivesBankDetailsForTheAmountDue)
{
    Json config = test::profile();
    config["qrIban"] = "";
    // With no QR-IBAN and includeQR off no payload is built; the letter prints the account and a
    // message naming the invoice and reminder, and draws no payment-part item.
    auto issued = issue(2, config, [](Json& invoice) { invoice["includeQR"] = false; });
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "en");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->qrPayload.empty());
    const std::string dump = layoutDump(*document);
    EXPECT_NE(dump.find("bank-details"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CH93 0076 2011 6238 5295 7"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Invoice F-2026-0042 + Reminder"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("payment-part"), std::string::npos) << dump;
}

// With a window-envelope layout the address sits in the window and the letter starts below it.
TEST(ReminderDocument, WindowEnvelopeLayoutPlacesTheAddressInTheWindow)
{
    Json config = test::profile();
    config["postalLayout"] = "c5-right";
    auto issued = issue(1, config);
    auto document = renderReminderDocument(issued.state, issued.state.invoices[0], issued.reminder, "en");
    ASSERT_TRUE(document);
    const auto& items = document->pages.front().items;
    const Item* address = nullptr;
    const Item* band = nullptr;
    const Item* subject = nullptr;
    for (const auto& item : items) {
        if (item.kind == "address-window")
            address = &item;
        if (item.kind == "header-compact")
            band = &item;
        if (item.kind == "body")
            subject = &item;
    }
    ASSERT_TRUE(address && band && subject);
    // For c5-right the window address sits at x 120, y 94 mm.
    EXPECT_NEAR(address->x, 120, 0.01);
    EXPECT_NEAR(address->y, 94, 0.01);
    EXPECT_NE(address->text.find("Pia-Maria Rutschmann-Schnyder"), std::string::npos);
    // The band never reaches the window; the body begins below the window.
    EXPECT_LE(band->y + band->h, address->y);
    EXPECT_GE(subject->y, address->y + address->h);
    // The normal recipient block is not drawn twice.
    for (const auto& item : items)
        EXPECT_NE(item.kind, "recipient");
}

TEST(ReminderDocument, AMissingReminderFailsInWords)
{
    auto issued = issue(1);
    auto document = renderReminderById(issued.state, "i1", "no-such-reminder", "en");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().code, ErrorCode::InvoiceNotFound);
}

// The batch export writes each invoice's reminders after it, with the letter renderer by default.
TEST(ReminderDocument, BatchExportWritesTheRemindersAfterTheirInvoice)
{
    auto issued = issue(2);
    const std::string dir = test::tempDir();
    // Two reminders give three files: the invoice, then the first reminder without a number and
    // the second marked "2", all named in the interface language.
    BatchSummary summary = exportInvoices(issued.state, { "i1" }, dir, "it");
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.reminders, 2);
    ASSERT_EQ(summary.files.size(), 3u);
    EXPECT_EQ(summary.files[0], "Fattura F-2026-0042.pdf");
    EXPECT_EQ(summary.files[1], "Sollecito F-2026-0042.pdf");
    EXPECT_EQ(summary.files[2], "Sollecito 2 F-2026-0042.pdf");
    std::ifstream written(dir + "/Sollecito 2 F-2026-0042.pdf", std::ios::binary);
    std::string head(5, '\0');
    // Reads the first five bytes to check the file's PDF header.
    written.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

}
