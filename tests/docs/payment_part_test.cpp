/*
 * Checks the payment slip that buildPaymentPart lays out from a QR-bill data string. It covers the
 * geometry in millimetres, the texts taken from the data, amount and reference formatting, the
 * blank frames used when the amount or debtor is missing, and the titles in each language. Each
 * test builds the data with qrbill::buildQRBillPayload from fixture invoices and profiles, then
 * finds the slip's items by their kind string. The QrCode tests check the matrices from
 * encodeQrBill and encodeQrPlain, and check that drawQr paints each module as the matrix says.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/qrbill/qrbill.h"
#include "core/util/access.h"
#include "docs/docs.h"
#include "docs/fixtures.h"
#include "docs/qr.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

// Builds the data string as the documents do, taking the debtor from the invoice's clientSnapshot;
// config defaults to the test profile and the language to Italian.
std::string payload(const Json& invoice, const Json& config = test::profile(), const std::string& lang = "it")
{
    return qrbill::buildQRBillPayload(invoice, config, util::field(invoice, "clientSnapshot"), lang);
}

// Returns pointers into foot.items in layout order, so they stay valid only while foot lives
// unchanged; tests rely on that order, e.g. scissors[0] being the pair on the line above the slip.
std::vector<const Item*> kind(const Foot& foot, const std::string& name)
{
    std::vector<const Item*> found;
    for (const auto& item : foot.items)
        if (item.kind == name)
            found.push_back(&item);
    return found;
}

// Joins the texts of every item of one kind, each followed by '|'. A single item "CHF" gives
// "CHF|" and no item gives an empty string, so find() can match whole runs of lines.
std::string texts(const Foot& foot, const std::string& name)
{
    std::string joined;
    for (const auto* item : kind(foot, name))
        joined += item->text + "|";
    return joined;
}

TEST(PaymentPart, GeometryFollowsTheStyleGuide)
{
    Foot foot = buildPaymentPart(payload(test::invoice("i1", "F-2026-0007")), "it");
    // bandHeight is the strip above the slip, so every slip offset below is measured from it.
    const double slipTop = foot.bandHeight;
    EXPECT_NEAR(foot.height - foot.bandHeight, 105, 1e-9);
    // The instruction to separate: one line outside the slip, 1 mm below the band's top and 3 mm above the cut.
    auto hint = kind(foot, "separate-hint");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0]->text, "Da staccare prima del versamento");
    EXPECT_NEAR(hint[0]->y, 1, 1e-9);
    EXPECT_NEAR(hint[0]->y + hint[0]->h + 3, slipTop, 1e-9);
    // Scissors on both cutting lines: centred on the line above the slip and on the receipt's right edge.
    auto scissors = kind(foot, "scissors");
    ASSERT_EQ(scissors.size(), 2u);
    EXPECT_NEAR(scissors[0]->y + scissors[0]->h / 2, slipTop, 1e-9);
    // The second pair sits on the vertical cut at x = 62, the receipt's width.
    EXPECT_NEAR(scissors[1]->x + scissors[1]->w / 2, 62, 1e-9);
    auto receipt = kind(foot, "receipt");
    ASSERT_EQ(receipt.size(), 1u);
    EXPECT_NEAR(receipt[0]->w, 62, 1e-9);
    auto part = kind(foot, "payment-part");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_NEAR(part[0]->x, 62, 1e-9);
    EXPECT_NEAR(part[0]->w, 148, 1e-9);
    auto qr = kind(foot, "qr");
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_NEAR(qr[0]->w, 46, 1e-9);
    EXPECT_NEAR(qr[0]->h, 46, 1e-9);
    auto title = kind(foot, "payment-title");
    ASSERT_EQ(title.size(), 1u);
    // The code in its section below the 7 mm title section, with 5 mm clear around it.
    EXPECT_NEAR(qr[0]->x, 67, 1e-9);
    EXPECT_NEAR(qr[0]->y, slipTop + 17, 1e-9);
    EXPECT_NEAR(title[0]->y, slipTop + 5, 1e-9);
    auto cross = kind(foot, "swiss-cross");
    ASSERT_EQ(cross.size(), 1u);
    // The 7 mm cross is centred on the 46 mm code: (46 - 7) / 2 = 19.5 from the code's left edge.
    EXPECT_NEAR(cross[0]->x, 67 + 19.5, 1e-9);
    EXPECT_NEAR(cross[0]->w, 7, 1e-9);
    auto accept = kind(foot, "acceptance-point");
    ASSERT_EQ(accept.size(), 1u);
    EXPECT_NEAR(accept[0]->y, slipTop + 82, 1e-9);
    // The acceptance point is right-aligned to 57 = 62 - 5, the receipt's inner margin.
    EXPECT_NEAR(accept[0]->x + accept[0]->w, 57, 1e-9);
    // Nothing of the receipt crosses into the payment part.
    for (const auto& item : foot.items) {
        // rfind(prefix, 0) == 0 is a prefix test; apart from receipt-edge, every receipt item must
        // end by 57 mm, with 1e-9 of rounding slack.
        if (item.kind.rfind("receipt-", 0) == 0 && item.kind != "receipt-edge") {
            EXPECT_LE(item.x + item.w, 62 - 5 + 1e-9) << item.kind << " " << item.text;
        }
    }
}

TEST(PaymentPart, TextsComeFromTheDataString)
{
    Json invoice = test::invoice("i1", "F-2026-0007");
    const std::string data = payload(invoice);
    Foot foot = buildPaymentPart(data, "it");
    const std::string values = texts(foot, "payment-value");
    // The account is printed in groups of four and followed directly by the creditor's name and
    // address lines.
    EXPECT_NE(values.find("CH44 3199 9123 0008 8901 2|Muster Treuhand GmbH|Bahnhofstrasse 12|8001 Zürich|"),
        std::string::npos)
        << values;
    // A 27-digit QR reference is grouped in fives from the right, leaving 2 digits in front: 2 + 5
    // × 5 = 27.
    EXPECT_NE(values.find("00 00000 00000 00000 02026 00076|"), std::string::npos) << values;
    EXPECT_NE(values.find("Fattura F-2026-0007|"), std::string::npos);
    EXPECT_NE(values.find("Pia-Maria Rutschmann-Schnyder|Grosse Marktgasse 28|9400 Rorschach|"), std::string::npos);
    EXPECT_EQ(texts(foot, "payment-amount"), "108.10|");
    EXPECT_EQ(texts(foot, "receipt-amount"), "108.10|");
    EXPECT_EQ(texts(foot, "payment-currency"), "CHF|");
    // The code item carries the whole data string as its text.
    EXPECT_EQ(kind(foot, "qr")[0]->text, data);
}

TEST(PaymentPart, AmountIsPrintedWithBlanksBetweenThousands)
{
    struct Case {
        const char* data;
        const char* printed;
    };
    // Each case replaces the amount line. The printed form has two decimals and a blank every
    // three digits, e.g. 123456.7 becomes 123 456.70 and 1234 becomes 1 234.00.
    const Case cases[] = {
        { "0.50", "0.50" },
        { "108.10", "108.10" },
        { "999.99", "999.99" },
        { "1000.00", "1 000.00" },
        { "2115.52", "2 115.52" },
        { "123456.7", "123 456.70" },
        { "999999999.99", "999 999 999.99" },
        { "1234", "1 234.00" },
    };
    std::istringstream in(payload(test::invoice("i1", "F-2026-0007")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Index 18 is the amount line, so the data must have more than 19 lines before that line is
    // overwritten.
    ASSERT_GT(lines.size(), 19u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        lines[18] = c.data;
        std::string data;
        // Rebuilds the data with a newline after every line, the last included.
        for (const auto& line : lines)
            data += line + "\n";
        Foot foot = buildPaymentPart(data, "de");
        EXPECT_EQ(texts(foot, "receipt-amount"), std::string(c.printed) + "|");
        EXPECT_EQ(texts(foot, "payment-amount"), std::string(c.printed) + "|");
    }
}

TEST(PaymentPart, CreditorReferenceInGroupsOfFour)
{
    Json config = test::profile();
    // Without a QR-IBAN the slip prints an RF reference in groups of four, with a shorter last
    // group, under the English heading Reference.
    config["qrIban"] = "";
    Foot foot = buildPaymentPart(payload(test::invoice("i1", "F-2026-0007"), config), "en");
    EXPECT_NE(texts(foot, "payment-value").find("RF44 F202 6000 7|"), std::string::npos)
        << texts(foot, "payment-value");
    EXPECT_NE(texts(foot, "payment-heading").find("Reference|"), std::string::npos);
}

TEST(PaymentPart, PlanShowsCornerMarksInsteadOfAmounts)
{
    Json invoice = test::invoice("i1", "F-2026-0007");
    invoice["paymentSchedule"] = Json { { "enabled", true },
        { "installments", Json::array({ Json { { "date", "2026-04-01" }, { "amount", 108.1 } } }) } };
    Foot foot = buildPaymentPart(payload(invoice), "de");
    // With an enabled payment schedule no amount is printed; blank corner-marked boxes take its
    // place, 30 × 10 mm on the receipt and 40 × 15 mm on the payment part.
    EXPECT_TRUE(kind(foot, "payment-amount").empty());
    auto receiptBox = kind(foot, "receipt-amount-box");
    auto partBox = kind(foot, "payment-amount-box");
    ASSERT_EQ(receiptBox.size(), 1u);
    ASSERT_EQ(partBox.size(), 1u);
    EXPECT_NEAR(receiptBox[0]->w, 30, 1e-9);
    EXPECT_NEAR(receiptBox[0]->h, 10, 1e-9);
    EXPECT_NEAR(partBox[0]->w, 40, 1e-9);
    EXPECT_NEAR(partBox[0]->h, 15, 1e-9);
}

TEST(PaymentPart, NoClientGivesBlankDebtorFrames)
{
    Json invoice = test::invoice("i1", "F-2026-0007");
    // An empty client name counts as no debtor. Both slips draw empty frames, 52 × 20 mm on the
    // receipt and 65 × 25 mm at x = 118 on the payment part, under the French name-and-address
    // heading.
    invoice["clientSnapshot"]["name"] = "";
    Foot foot = buildPaymentPart(payload(invoice), "fr");
    auto receiptBox = kind(foot, "receipt-debtor-box");
    auto partBox = kind(foot, "payment-debtor-box");
    ASSERT_EQ(receiptBox.size(), 1u);
    ASSERT_EQ(partBox.size(), 1u);
    EXPECT_NEAR(receiptBox[0]->w, 52, 1e-9);
    EXPECT_NEAR(receiptBox[0]->h, 20, 1e-9);
    EXPECT_NEAR(partBox[0]->x, 118, 1e-9);
    EXPECT_NEAR(partBox[0]->w, 65, 1e-9);
    EXPECT_NEAR(partBox[0]->h, 25, 1e-9);
    EXPECT_NE(texts(foot, "payment-heading").find("Payable par (nom/adresse)"), std::string::npos);
}

TEST(PaymentPart, LongNameWithoutBlanksWrapsInsideTheReceipt)
{
    Json config = test::profile();
    // One word longer than the receipt column must still break, so its item grows taller than one
    // line and ends by 57 mm.
    config["name"] = "Gesellschaftfürinformationstechnologieundorganisationsberatung";
    Foot foot = buildPaymentPart(payload(test::invoice("i1", "F-2026-0007"), config), "de");
    bool found = false;
    for (const auto* item : kind(foot, "receipt-value"))
        if (item->text == util::str(config, "name")) {
            found = true;
            EXPECT_GT(item->h, 4.0); // more than one 9 pt line
            EXPECT_LE(item->x + item->w, 57 + 1e-9);
        }
    EXPECT_TRUE(found);
}

TEST(QrCode, SwissCodeIsByteModeLevelMWithoutQuietZone)
{
    // A three-line payload fits the smallest symbol, 21 × 21 modules.
    auto matrix = encodeQrBill("SPC\n0200\n1");
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->size, 21);
    // Finder pattern in the top-left corner: the symbol starts at its edge (no quiet zone).
    EXPECT_TRUE(matrix->at(0, 0));
    // (6,6) is the finder's dark outer corner and (1,1) lies in its light ring, so a shifted or
    // padded symbol fails at least one of these checks.
    EXPECT_TRUE(matrix->at(6, 6));
    EXPECT_FALSE(matrix->at(1, 1));
}

// The modules are drawn as one outline: every module's centre must come out dark exactly when the module is,
// also where dark modules touch only at a corner (checkerboard) and around light holes (rings).
TEST(QrCode, DrawnModulesMatchTheMatrix)
{
    // Builds a matrix from strings, with '#' dark and any other character light; size comes from
    // the row count, so each row must be that long.
    auto fromRows = [](const std::vector<std::string>& rows) {
        QrMatrix m;
        m.size = static_cast<int>(rows.size());
        for (const auto& row : rows)
            for (char c : row)
                m.dark.push_back(c == '#');
        return m;
    };
    // A checkerboard, a nested ring, two blocks touching at a corner and a lone dot cover the
    // outline cases named above; a real code is appended after them.
    std::vector<QrMatrix> cases {
        fromRows({ "#.#.#", ".#.#.", "#.#.#", ".#.#.", "#.#.#" }),
        fromRows({ "#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######" }),
        fromRows({ "##..", "##..", "..##", "..##" }),
        fromRows({ ".....", ".....", "..#..", ".....", "....." }),
    };
    auto real = encodeQrBill("SPC\n0200\n1\nCH4431999123000889012");
    ASSERT_TRUE(real);
    cases.push_back(*real);
    for (const auto& matrix : cases) {
        SCOPED_TRACE(matrix.size);
        // Ten pixels per module; each module is judged by the pixel at its centre, five pixels in
        // from its corner.
        const int px = 10;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, matrix.size * px, matrix.size * px);
        cairo_t* cr = cairo_create(surface);
        drawQr(cr, matrix, 0, 0, matrix.size * px);
        cairo_destroy(cr);
        // Flushes so that cairo's drawing has reached pixel memory before it is read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int wrong = 0;
        for (int r = 0; r < matrix.size; ++r)
            for (int c = 0; c < matrix.size; ++c) {
                // Rows lie stride bytes apart and RGB24 pixels take 4 bytes each; with
                // black-and-white output, one channel byte tells dark from light.
                const unsigned char* pixel = data + (r * px + px / 2) * stride + (c * px + px / 2) * 4;
                const bool dark = pixel[0] < 128;
                wrong += dark != matrix.at(r, c);
            }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(surface);
    }
}

TEST(QrCode, PlainCodeUsesAlphanumericModeWhenItFits)
{
    // 40 upper-case characters fit version 2-L in alphanumeric mode, but need version 3 in byte mode.
    const std::string text = "HTTPS://VERIFY.EXAMPLE/ABCDEFGH12345678X";
    auto alpha = encodeQrPlain(text, QrLevel::L);
    auto bytes = encodeQrPlain("https://verify.example/abcdefgh12345678x", QrLevel::L);
    ASSERT_TRUE(alpha && bytes);
    EXPECT_LT(alpha->size, bytes->size);
    // 4000 bytes exceed what encodeQrBill can hold, so it returns a result that tests false rather
    // than a matrix.
    EXPECT_FALSE(encodeQrBill(std::string(4000, 'x')));
}

}

namespace {

TEST(PaymentPart, TitlesInEveryLanguage)
{
    struct Case {
        const char* lang;
        const char* receipt;
        const char* part;
        const char* acceptance;
    };
    // An unknown language code such as "xx" falls back to the Italian titles.
    const Case cases[] = {
        { "it", "Ricevuta", "Sezione pagamento", "Punto di accettazione" },
        { "de", "Empfangsschein", "Zahlteil", "Annahmestelle" },
        { "fr", "Récépissé", "Section paiement", "Point de dépôt" },
        { "en", "Receipt", "Payment part", "Acceptance point" },
        { "es", "Recibo", "Sección de pago", "Punto de aceptación" },
        { "xx", "Ricevuta", "Sezione pagamento", "Punto di accettazione" },
    };
    const std::string data = payload(test::invoice("i1", "F-2026-0007"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Foot foot = buildPaymentPart(data, c.lang);
        EXPECT_EQ(texts(foot, "receipt-title"), std::string(c.receipt) + "|");
        EXPECT_EQ(texts(foot, "payment-title"), std::string(c.part) + "|");
        EXPECT_EQ(texts(foot, "acceptance-point"), std::string(c.acceptance) + "|");
    }
}

}
