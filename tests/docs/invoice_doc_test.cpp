/*
 * Renders fixture invoices into laid-out documents and checks them item by item: items are found
 * by kind on a page, and their positions are compared in millimetres on an A4 page. Most tests go
 * through render, which wraps renderInvoiceDocument; tests that need a seal call invoiceDocInput,
 * set the seal and then call buildInvoiceDocument. Text checks write a PDF and read it back with
 * pdftotext, and they skip when that tool is missing. Setting FENIRA_DOCS_OUT keeps a PDF of some
 * documents for viewing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "core/i18n/i18n.h"
#include "core/util/access.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

// Writes only when FENIRA_DOCS_OUT is set; a failed write is ignored, so keeping a copy never
// fails a test.
void keep(const Document& document, const std::string& name)
{
    if (const char* dir = std::getenv("FENIRA_DOCS_OUT"))
        (void)writePdf(document, std::string(dir) + "/" + name + ".pdf");
}

// An empty result means pdftotext is missing, and callers turn that into a skip. The PDF goes to a
// new temporary directory; -layout keeps the words of one visual line together, and - sends the
// text to standard output for run to capture.
std::string pdfText(const Document& document)
{
    if (!test::toolAvailable("pdftotext"))
        return {};
    const std::string path = test::tempDir() + "/doc.pdf";
    EXPECT_TRUE(writePdf(document, path));
    return test::run("pdftotext -layout " + path + " -");
}

// A page past the end gives an empty list, so a short document fails the count assertions instead
// of indexing out of range. The pointers refer into document and stay valid only while it lives
// unchanged.
std::vector<const Item*> itemsOf(const Document& document, std::size_t page, const std::string& kind)
{
    std::vector<const Item*> found;
    if (page >= document.pages.size())
        return found;
    for (const auto& item : document.pages[page].items)
        if (item.kind == kind)
            found.push_back(&item);
    return found;
}

// The state holds only this invoice, which is looked up by its id. On error the failure is
// recorded with the described error and an empty Document comes back, so later size assertions
// fail rather than crash.
Document render(const Json& invoice, const Json& config = test::profile(), const std::string& uiLang = "it")
{
    auto state = test::stateWith(Json::array({ invoice }), config);
    auto document = renderInvoiceDocument(state, util::str(invoice, "id"), uiLang);
    EXPECT_TRUE(document) << (document ? "" : describe(document.error()));
    return document ? *document : Document {};
}

TEST(InvoiceDocument, OneLineInvoiceSharesPageOneWithPaymentPartFlushAtFoot)
{
    auto document = render(test::invoice("i1", "F-2026-0001", 1));
    ASSERT_EQ(document.pages.size(), 1u);
    auto cut = itemsOf(document, 0, "cut-line");
    ASSERT_EQ(cut.size(), 1u);
    // The payment part is 105 mm tall and sits at the page foot, so the cut line lies at 297 − 105
    // = 192 mm.
    EXPECT_NEAR(PAGE_H_MM - cut[0]->y, 105, 1e-9);
    auto receipt = itemsOf(document, 0, "receipt");
    ASSERT_EQ(receipt.size(), 1u);
    EXPECT_NEAR(receipt[0]->w, 62, 1e-9);
    EXPECT_NEAR(receipt[0]->y + receipt[0]->h, PAGE_H_MM, 1e-9);
    auto qr = itemsOf(document, 0, "qr");
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_NEAR(qr[0]->w, 46, 1e-9);
    EXPECT_NEAR(qr[0]->x, 67, 1e-9);
    auto cross = itemsOf(document, 0, "swiss-cross");
    ASSERT_EQ(cross.size(), 1u);
    EXPECT_NEAR(cross[0]->w, 7, 1e-9);
    // Adding half the cross (3.5) and half the QR code (23) compares the two centres, so the cross
    // must sit in the middle of the code.
    EXPECT_NEAR(cross[0]->x + 3.5, qr[0]->x + 23, 1e-9);
    EXPECT_NEAR(cross[0]->y + 3.5, qr[0]->y + 23, 1e-9);
    // No continuation label on a one-page document.
    EXPECT_TRUE(itemsOf(document, 0, "continuation-label").empty());
    keep(document, "one-line");
}

TEST(InvoiceDocument, SixtyLinesRepeatHeaderAndSplitNoRow)
{
    auto document = render(test::invoice("i1", "F-2026-0060", 60));
    ASSERT_GE(document.pages.size(), 3u);
    int lines = 0;
    // Each page that holds rows must also hold exactly one table header above its first row, and
    // no row may cross the top or bottom margin.
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        auto rows = itemsOf(document, p, "line");
        lines += static_cast<int>(rows.size());
        if (!rows.empty()) {
            auto header = itemsOf(document, p, "lines-header");
            ASSERT_EQ(header.size(), 1u) << "page " << p + 1;
            EXPECT_LT(header[0]->y, rows.front()->y);
        }
        for (const auto* row : rows) {
            EXPECT_GE(row->y, PAGE_MARGIN_MM - 1e-9);
            EXPECT_LE(row->y + row->h, PAGE_H_MM - PAGE_MARGIN_MM + 1e-9) << "row split at page " << p + 1;
        }
        // Labels "F-2026-0060 · p / n" on every page.
        auto label = itemsOf(document, p, "continuation-label");
        ASSERT_EQ(label.size(), 1u);
        EXPECT_EQ(
            label[0]->text, "F-2026-0060 · " + std::to_string(p + 1) + " / " + std::to_string(document.pages.size()));
        // Every label ends at x = 190 mm, so labels of different widths stay right-aligned.
        EXPECT_NEAR(label[0]->x + label[0]->w, 190, 1e-6);
    }
    EXPECT_EQ(lines, 60);
    // The payment part is on the last page, flush with the foot, below the body.
    auto cut = itemsOf(document, document.pages.size() - 1, "cut-line");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NEAR(cut[0]->y, PAGE_H_MM - 105, 1e-9);
    // The body must end at least 1.5 mm above the foot block.
    EXPECT_LE(document.composition.bodyBottom + 1.5, document.composition.footTop + 1e-9);
    keep(document, "sixty-lines");
}

// Grows an invoice line by line until the payment part must leave the body's page: the block then stands alone
// on a new last page, flush with the foot, and flexible gaps were tried first.
TEST(InvoiceDocument, FullLastPageMovesPaymentPartToOwnPage)
{
    bool sawShared = false, sawOwn = false;
    // Stops at the first line count that pushes the foot onto its own page, and never goes past 20
    // lines.
    for (int lines = 1; lines <= 20 && !sawOwn; ++lines) {
        auto document = render(test::invoice("i1", "F-2026-0002", lines));
        const auto& composition = document.composition;
        if (!composition.footOwnPage) {
            sawShared = true;
            EXPECT_EQ(document.pages.size(), 1u);
            // band is the space the foot keeps above its cut line; the body must clear the foot by
            // max(1.5, 10 − band), e.g. a 7.7 mm band needs 2.3 mm and an 8.5 mm band needs 1.5
            // mm.
            const double band = (PAGE_H_MM - 105) - composition.footTop;
            EXPECT_GT(band, 0);
            EXPECT_LE(composition.bodyBottom + std::max(1.5, 10 - band), composition.footTop + 1e-6);
            continue;
        }
        sawOwn = true;
        EXPECT_EQ(document.pages.size(), 2u);
        // The own page holds only the foot and the labels.
        for (const auto& item : document.pages.back().items)
            EXPECT_TRUE(item.y >= composition.footTop - 1e-9 || item.kind == "continuation-label") << item.kind;
        EXPECT_NEAR(composition.gapScale, 1.0, 1e-9); // shrinking did not help, so gaps are back to normal
        keep(document, "own-page");
    }
    EXPECT_TRUE(sawShared);
    EXPECT_TRUE(sawOwn);
}

TEST(InvoiceDocument, FlexibleGapsShrinkBeforeAPageIsAdded)
{
    // Find a line count at which shrinking the flexible gaps keeps the payment part on page 1.
    bool shrunk = false;
    Json config = test::profile();
    // A legal footer and notes lengthen the page, so that some line count reaches the point where
    // shrinking the gaps matters.
    config["legalFooter"] = "Iscritta al registro di commercio del Cantone Ticino.";
    for (int lines = 1; lines <= 20; ++lines) {
        Json invoice = test::invoice("i1", "F-2026-0003", lines);
        invoice["notes"] = "Grazie per la fiducia.";
        auto document = render(invoice, config);
        if (document.composition.gapScale < 1.0) {
            shrunk = true;
            EXPECT_FALSE(document.composition.footOwnPage);
            // 0.35 is the smallest scale the gaps may shrink to.
            EXPECT_GE(document.composition.gapScale, 0.35 - 1e-9);
            break;
        }
    }
    EXPECT_TRUE(shrunk);
}

TEST(InvoiceDocument, FrenchClientGetsFrenchLabelsAndItalianFileName)
{
    Json invoice = test::invoice("i1", "F-2026-0031", 1);
    invoice["clientSnapshot"]["preferredLang"] = "fr";
    auto document = render(invoice);
    // Labels follow the client's preferredLang, while the file name stays in the interface
    // language passed to render, "it".
    EXPECT_EQ(document.lang, "fr");
    EXPECT_EQ(document.fileBase, "Fattura F-2026-0031");
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP() << "pdftotext missing";
    for (const char* word :
        { "Récépissé", "Section paiement", "Compte / Payable à", "Payable par", "Facture F-2026-0031" })
        EXPECT_NE(text.find(word), std::string::npos) << word;
    // The Italian receipt heading must not appear next to the French one.
    EXPECT_EQ(text.find("Ricevuta"), std::string::npos);
}

TEST(InvoiceDocument, LineHeadingsComeFromTheDictionaryOfTheDocumentLanguage)
{
    // The headings have no words of their own in the document code: every language needs each of them.
    for (const auto& lang : i18n::i18nLangCodes())
        for (const char* key : { "invoice.col_code", "invoice.col_description", "invoice.col_qty", "invoice.col_price",
                 "invoice.col_discount", "invoice.col_vat", "invoice.col_total" }) {
            // Fetched per language and key, so a missing key is reported with both names.
            auto keys = i18n::keys(lang);
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << " in " << lang;
        }
    Json invoice = test::invoice("i1", "F-2026-0032", 1);
    invoice["clientSnapshot"]["preferredLang"] = "de";
    auto document = render(invoice);
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP() << "pdftotext missing";
    // The German column headings are printed in capitals.
    for (const char* word : { "BESCHREIBUNG", "MENGE", "PREIS", "MWST" })
        EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_EQ(text.find("DESCRIZIONE"), std::string::npos);
}

TEST(InvoiceDocument, PaidInvoiceReadsAsReceipt)
{
    Json config = test::profile();
    // The invoice is marked paid, so no QR payload or cut line is produced, and one bank-details
    // block takes the payment part's place.
    config["qrIban"] = "";
    Json invoice = test::invoice("i1", "F-2026-0040", 1);
    invoice["status"] = "paid";
    invoice["paidAt"] = "2026-03-20T10:00:00.000Z";
    auto document = render(invoice, config, "en");
    EXPECT_TRUE(document.qrPayload.empty());
    EXPECT_TRUE(itemsOf(document, 0, "cut-line").empty());
    EXPECT_EQ(itemsOf(document, 0, "bank-details").size(), 1u);
    // This first call only tells whether pdftotext exists; the text itself is checked on the
    // English rendering below.
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP();
    // Document language falls back to Italian here (no printLang, no client language, interface "en").
    Json english = invoice;
    // printLang overrides the interface language, so passing "it" still yields English text.
    english["printLang"] = "en";
    text = pdfText(render(english, config, "it"));
    for (const char* word :
        { "Total paid", "Paid on", "20.03.2026", "INVOICE ALREADY PAID", "Payment received on 20.03.2026" })
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    EXPECT_EQ(text.find("Due date"), std::string::npos);
}

TEST(InvoiceDocument, CreditNoteHasNoPaymentPartAndShowsRelatedNumber)
{
    Json original = test::invoice("i0", "F-2026-0099", 1);
    Json credit = test::invoice("i1", "NC-2026-0001", 1);
    credit["kind"] = "credit_note";
    credit["status"] = "paid";
    credit["relatedInvoiceId"] = "i0";
    // The stored number differs from i0's current number; the text must show the current one, so
    // it is read through relatedInvoiceId.
    credit["relatedInvoiceNumber"] = "F-2026-0010";
    credit["printLang"] = "en";
    // Both invoices go into the state because the credit note looks up i0, and render takes only
    // one invoice.
    auto state = test::stateWith(Json::array({ original, credit }));
    auto document = renderInvoiceDocument(state, "i1", "it");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->qrPayload.empty());
    EXPECT_TRUE(itemsOf(*document, 0, "cut-line").empty());
    EXPECT_TRUE(itemsOf(*document, 0, "bank-details").empty());
    EXPECT_EQ(document->fileBase, "Nota di credito NC-2026-0001");
    keep(*document, "credit-note");
    std::string text = pdfText(*document);
    if (text.empty())
        GTEST_SKIP();
    EXPECT_NE(text.find("Total credit"), std::string::npos);
    // One line of 100 plus 8.1 % VAT is 108.10, printed with a leading minus sign (U+2212) for a
    // credit.
    EXPECT_NE(text.find("−CHF 108.10"), std::string::npos);
    // The renumbered invoice's current number, not the stored one.
    EXPECT_NE(text.find("F-2026-0099"), std::string::npos);
    EXPECT_EQ(text.find("F-2026-0010"), std::string::npos);
}

TEST(InvoiceDocument, EuroInvoiceShowsEurEverywhere)
{
    Json invoice = test::invoice("i1", "F-2026-0050", 2);
    invoice["currency"] = "EUR";
    auto document = render(invoice);
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP();
    EXPECT_EQ(text.find("CHF"), std::string::npos);
    // Two lines at 108.10 each give 216.20.
    EXPECT_NE(text.find("EUR 216.20"), std::string::npos);
    EXPECT_NE(text.find("EUR"), std::string::npos);
}

TEST(InvoiceDocument, WindowEnvelopeUsesCompactHeaderAndPlacesAddress)
{
    Json config = test::profile();
    // c65-right places the address window at x 120, y 46, 70 × 30 mm; a German client's country is
    // printed as its German name in capitals.
    config["postalLayout"] = "c65-right";
    Json invoice = test::invoice("i1", "F-2026-0060", 2);
    invoice["clientSnapshot"]["country"] = "DE";
    invoice["clientSnapshot"]["preferredLang"] = "de";
    auto document = render(invoice, config);
    auto address = itemsOf(document, 0, "address-window");
    ASSERT_EQ(address.size(), 1u);
    EXPECT_NEAR(address[0]->x, 120, 1e-9);
    EXPECT_NEAR(address[0]->y, 46, 1e-9);
    EXPECT_NEAR(address[0]->w, 70, 1e-9);
    EXPECT_NEAR(address[0]->h, 30, 1e-9);
    EXPECT_NE(address[0]->text.find("DEUTSCHLAND"), std::string::npos);
    // The window layout uses the compact header and drops the separate bill-to block.
    EXPECT_EQ(itemsOf(document, 0, "header-compact").size(), 1u);
    EXPECT_TRUE(itemsOf(document, 0, "bill-to").empty());
    // The body starts below the window.
    auto table = itemsOf(document, 0, "lines-header");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_GE(table[0]->y, 46 + 30);
    keep(document, "window-c65");
}

TEST(InvoiceDocument, UnreadableLogoLeavesItsPlaceEmpty)
{
    Json config = test::profile();
    // A data URL whose bytes are not an image: loading fails, and the header is still drawn on a
    // single page.
    config["logo"] = "data:image/png;base64,bm90IGFuIGltYWdl";
    auto document = render(test::invoice("i1", "F-2026-0070", 1), config);
    EXPECT_EQ(document.pages.size(), 1u);
    EXPECT_EQ(itemsOf(document, 0, "header").size(), 1u);
}

TEST(InvoiceDocument, WithoutQrBillShowsBankDetailsWithCreditorReference)
{
    Json invoice = test::invoice("i1", "F-2026-0007", 2);
    // includeQR false skips the QR bill; the bank-transfer block bills the ordinary IBAN in groups
    // of four, with a creditor reference and the due date.
    invoice["includeQR"] = false;
    invoice["printLang"] = "en";
    invoice["notes"] = "Thank you for your trust.";
    Json config = test::profile();
    config["bankName"] = "UBS Switzerland AG";
    auto document = render(invoice, config);
    EXPECT_TRUE(document.qrPayload.empty());
    keep(document, "bank-details");
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP();
    // includeQR false bills the ordinary IBAN.
    for (const char* word :
        { "PAYMENT — BANK TRANSFER", "CH93 0076 2011 6238 5295 7", "RF44 F202 6000 7", "UBS Switzerland AG",
            "Please quote reference RF44 F202 6000 7", "04.04.2026", "CHF 216.20", "Thank you for your trust." })
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
}

TEST(InvoiceDocument, LogoSealNotesOnTopAndPlanInOrder)
{
    Json config = test::profile();
    config["logo"] = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='20'%3E%3Crect "
                     "width='40' height='20' fill='%23d52b1e'/%3E%3C/svg%3E";
    config["notesPosition"] = "top";
    config["brandColor"] = "#1d4e89";
    config["postalLayout"] = "c5-left";
    Json invoice = test::invoice("i1", "F-2026-0080", 3);
    // Three lines total 324.30, which the plan splits into two instalments of 162.15.
    invoice["notes"] = "Lavori eseguiti a marzo.\nGrazie.";
    invoice["paymentSchedule"] = Json { { "enabled", true },
        { "installments",
            Json::array({ Json { { "date", "2026-04-01" }, { "amount", 162.15 }, { "label", "" } },
                Json { { "date", "2026-05-01" }, { "amount", 162.15 }, { "label", "Saldo" } } }) } };
    auto state = test::stateWith(Json::array({ invoice }), config);
    auto input = invoiceDocInput(state, "i1", "it");
    ASSERT_TRUE(input);
    // A seal can only be set on the input, so this test builds the document from invoiceDocInput
    // instead of render.
    input->seal = SealView { "A1B2C3D4", "HTTPS://VERIFY.EXAMPLE/A1B2C3D4", "", "" };
    Document document = buildInvoiceDocument(*input);
    keep(document, "logo-seal-plan");
    std::vector<std::string> order;
    // Consecutive items of the same kind collapse into one entry, and position returns the first
    // occurrence, so the checks compare where each block begins.
    for (const auto& page : document.pages)
        for (const auto& item : page.items)
            if (order.empty() || order.back() != item.kind)
                order.push_back(item.kind);
    auto position
        = [&](const std::string& kind) { return std::find(order.begin(), order.end(), kind) - order.begin(); };
    EXPECT_LT(position("header-compact"), position("notes"));
    EXPECT_LT(position("notes"), position("lines-header"));
    EXPECT_LT(position("totals"), position("plan-title"));
    EXPECT_LT(position("plan-title"), position("plan-row"));
    EXPECT_EQ(itemsOf(document, 0, "address-window").size(), 1u);
    // c5-left puts the window lower than c65-right does, at y 94.
    EXPECT_NEAR(itemsOf(document, 0, "address-window")[0]->y, 94, 1e-9);
    // A plan leaves the amount of the payment part empty.
    EXPECT_EQ(itemsOf(document, document.pages.size() - 1, "payment-amount-box").size(), 1u);
}

TEST(InvoiceDocument, PlanWithInterestShowsInterestAndTotal)
{
    Json invoice = test::invoice("i1", "F-2026-0090", 1);
    invoice["printLang"] = "en";
    invoice["paymentSchedule"] = Json { { "enabled", true }, { "interestRate", 5 },
        { "installments", Json::array({ Json { { "date", "2026-06-03" }, { "amount", 1000 }, { "label", "" } } }) } };
    // The expected interest matches 1000 × 5 % × 90 / 360 = 12.50, added on top of the instalment.
    auto document = render(invoice);
    std::string text = pdfText(document);
    if (text.empty())
        GTEST_SKIP();
    // 5 % a year over 90 days on 1000.00: 12.50.
    for (const char* word :
        { "CHF 1’012.50", "CHF 1’000.00 + CHF 12.50", "Interest 5%: +CHF 12.50", "Total with interest: CHF 1’012.50" })
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
}

TEST(InvoiceDocument, MissingInvoiceFails)
{
    auto state = test::stateWith(Json::array());
    auto document = renderInvoiceDocument(state, "nope", "it");
    ASSERT_FALSE(document);
    // A state without invoices makes any id unknown, and that is reported as InvoiceNotFound.
    EXPECT_EQ(document.error().code, ErrorCode::InvoiceNotFound);
}

}

namespace {

// The notes of a credit note stand apart from the related invoice's number in the header, in every layout.
TEST(InvoiceDocument, CreditNoteNotesStayApartFromTheRelatedNumber)
{
    // The notes a new credit note starts with: the reference line, then the user's words on their own line.
    struct Case {
        const char* name;
        const char* notesPosition;
        const char* postalLayout;
        // The separator between the reference line and the user's words: LF, CR LF or a lone CR.
        const char* lineBreak;
        // When true, the document gets a seal before it is built.
        bool seal = false;
    };
    // Each case combines a notes position, a window layout, a line break and whether a seal is
    // set.
    const Case cases[] = {
        { "notes below", "bottom", "none", "\n" },
        { "notes on top", "top", "none", "\n" },
        { "window envelope, notes on top", "top", "c5-right", "\n" },
        { "window envelope, notes below", "bottom", "c5-right", "\n" },
        { "CR LF", "bottom", "none", "\r\n" },
        { "CR", "top", "none", "\r" },
        { "sealed, notes on top", "top", "none", "\n", true },
        { "sealed, notes below", "bottom", "none", "\n", true },
        { "sealed, window envelope on the left", "top", "c65-left", "\n", true },
        { "sealed, window envelope on the right", "top", "c65-right", "\n", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json config = test::profile();
        config["notesPosition"] = c.notesPosition;
        config["postalLayout"] = c.postalLayout;
        Json original = test::invoice("i0", "F-2026-0001", 1);
        Json credit = test::invoice("i1", "NC-2026-0001", 1);
        credit["kind"] = "credit_note";
        credit["status"] = "paid";
        credit["relatedInvoiceId"] = "i0";
        credit["relatedInvoiceNumber"] = "F-2026-0001";
        credit["printLang"] = "de";
        // The first notes line ends in the related number, so a lost break would glue that number
        // to the next word.
        credit["notes"]
            = std::string("Rechnungsreferenz F-2026-0001") + c.lineBreak + "Gutschrift für die Rücksendung vom 4. März";
        auto state = test::stateWith(Json::array({ original, credit }), config);
        auto input = invoiceDocInput(state, "i1", "it");
        ASSERT_TRUE(input);
        if (c.seal)
            input->seal = SealView { "A1B2C3D4", "HTTPS://VERIFY.EXAMPLE/A1B2C3D4", "", "" };
        Document document = buildInvoiceDocument(*input);
        // The document is built before this check, so a skip only drops the PDF text checks;
        // GTEST_SKIP leaves the whole test.
        if (!test::toolAvailable("pdftotext"))
            GTEST_SKIP();
        const std::string path = test::tempDir() + "/credit-notes.pdf";
        ASSERT_TRUE(writePdf(document, path));
        // Plain, -layout and -raw extraction order the text differently, and each must keep the
        // number and the next line apart.
        for (const char* mode : { "", "-layout ", "-raw " }) {
            const std::string text = test::run(std::string("pdftotext ") + mode + path + " -");
            EXPECT_NE(text.find("F-2026-0001"), std::string::npos) << text;
            EXPECT_EQ(text.find("F-2026-0001Gutschrift"), std::string::npos) << text;
            EXPECT_NE(text.find("Gutschrift für die Rücksendung vom 4. März"), std::string::npos) << text;
        }
        // Each case writes to a new temporary directory from tempDir and deletes its PDF
        // afterwards.
        std::remove(path.c_str());
    }
}

}
