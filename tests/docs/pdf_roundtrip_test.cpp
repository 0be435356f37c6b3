/*
 * Renders whole invoices to PDF and reads them back with command-line tools. The QR code must
 * decode to exactly the payload the document carries, the file must stay small, every font must be
 * embedded, and the payment part's words must sit at the slip's millimetre positions. Each invoice
 * variant is a Case whose tweak edits the test profile and invoice before test::stateWith builds
 * the state. Tests skip when their tool is not installed, and temporary PDFs go to test::tempDir.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/qrbill/qrbill.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

// zbarimg (zbar 0.23) as a second, independent decoder. It misses most codes that carry the Swiss cross, so
// a miss is expected where the table says so; whatever it does decode must equal the payload. Binary mode
// keeps the UTF-8 bytes as they are (its text mode guesses a charset and turns "ü" into CJK).
std::vector<std::string> zbarDecodeAll(const std::string& pdf, const std::string& dir)
{
    // pdftoppm rasterises every page to a grayscale PNG at 300 dpi under this prefix; zbarimg then
    // scans all of them, and rm removes them.
    const std::string prefix = dir + "/zbar";
    test::run("pdftoppm -r 300 -gray -png " + pdf + " " + prefix + " 2>/dev/null");
    std::string xml
        = test::run("zbarimg --quiet --xml -Sdisable -Sqrcode.enable -Sqrcode.binary " + prefix + "-*.png 2>/dev/null");
    test::run("rm -f " + prefix + "-*.png");
    std::vector<std::string> codes;
    const std::string open = "<data><![CDATA[", close = "]]></data>";
    // Collects every CDATA body in order. at moves to each closing marker, so the next search
    // starts after it, and an unterminated section ends the scan.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        auto end = xml.find(close, at);
        if (end == std::string::npos)
            break;
        codes.push_back(xml.substr(at, end - at));
        at = end;
    }
    return codes;
}

enum class Zbar { Decodes, ExpectedMiss };

struct Case {
    const char* name;
    // The captureless lambdas in kCases convert to this plain function pointer; the tweak runs
    // before the state is built, so it may change anything the renderer reads.
    void (*tweak)(Json& config, Json& invoice);
    // Cases default to an expected miss; only long_names sets Decodes.
    Zbar zbar = Zbar::ExpectedMiss;
};

// Case names become test-name suffixes, so each must be unique and use only letters, digits and
// underscores.
const Case kCases[] = {
    { "qr_iban", [](Json&, Json&) {} },
    { "ordinary_iban_scor", [](Json& config, Json&) { config["qrIban"] = ""; } },
    { "no_amount_plan",
        [](Json&, Json& invoice) {
            invoice["paymentSchedule"] = Json { { "enabled", true }, { "count", 2 },
                { "installments",
                    Json::array(
                        { Json { { "date", "2026-04-01" }, { "amount", 54.05 }, { "label", "" }, { "paid", false } },
                            Json { { "date", "2026-05-01" }, { "amount", 54.05 }, { "label", "" },
                                { "paid", false } } }) } };
        } },
    { "no_debtor", [](Json&, Json& invoice) { invoice["clientSnapshot"]["name"] = ""; } },
    { "eur", [](Json&, Json& invoice) { invoice["currency"] = "EUR"; } },
    { "long_names",
        [](Json& config, Json& invoice) {
            config["name"] = "Impresa Generale Costruzioni Alpine e Sotterranee della Svizzera Italiana SA";
            invoice["clientSnapshot"]["name"]
                = "Amministrazione Comunale Patriziale di Sant'Antonino e Cadenazzo Superiore";
            invoice["clientSnapshot"]["street"] = "Via alla Chiesa Parrocchiale di San Giovanni Battista";
        },
        Zbar::Decodes },
    { "french_client", [](Json&, Json& invoice) { invoice["clientSnapshot"]["preferredLang"] = "fr"; } },
};

class PdfRoundTrip : public testing::TestWithParam<Case> { };

TEST_P(PdfRoundTrip, DecodedQrEqualsPayload)
{
    if (!test::toolAvailable("pdftoppm"))
        GTEST_SKIP() << "pdftoppm missing";
    Json config = test::profile();
    Json invoice = test::invoice("i1", "F-2026-0007", 3);
    GetParam().tweak(config, invoice);
    auto state = test::stateWith(Json::array({ invoice }), config);
    auto document = renderInvoiceDocument(state, "i1", "it");
    ASSERT_TRUE(document) << describe(document.error());
    ASSERT_FALSE(document->qrPayload.empty());
    // The payload must pass qrbill's own validation before its decoded form is compared.
    EXPECT_TRUE(qrbill::validateQRBillPayload(document->qrPayload).ok);

    const std::string dir = test::tempDir();
    const std::string path = dir + "/" + GetParam().name + ".pdf";
    ASSERT_TRUE(writePdf(*document, path));
    // Setting FENIRA_DOCS_OUT to a directory keeps an extra copy of each rendered PDF there, named
    // after the case.
    if (const char* keep = std::getenv("FENIRA_DOCS_OUT"))
        writePdf(*document, std::string(keep) + "/" + GetParam().name + ".pdf");
    auto codes = test::decodeQrCodes(path);
    // Exactly one code must be found in the whole file, also in the plan case that spans two
    // pages.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], document->qrPayload);
    // Small enough to mail: an invoice of a few lines with its payment part (one page, two with the plan) stays
    // within 40 KB (one font subset per face, unhinted, and the QR code as one outline).
    auto bytes = pdfBytes(*document);
    ASSERT_TRUE(bytes);
    // The limit is 40 × 1024 = 40960 bytes, checked on the in-memory bytes rather than the written
    // file.
    EXPECT_LE(bytes->size(), 40u * 1024) << GetParam().name;
    if (test::toolAvailable("zbarimg")) {
        auto zbar = zbarDecodeAll(path, dir);
        for (const auto& code : zbar)
            EXPECT_EQ(code, document->qrPayload) << "zbar";
        // A Decodes case must yield exactly one code; an expected miss that now decodes only
        // prints a note, and the test still passes.
        if (GetParam().zbar == Zbar::Decodes)
            EXPECT_EQ(zbar.size(), 1u) << "zbar decoded this code before";
        else if (!zbar.empty())
            std::printf("[ note ] zbar now decodes %s: its expected miss can go\n", GetParam().name);
    }
    // Only the PDF is left to remove here; zbarDecodeAll already deleted its PNGs.
    std::remove(path.c_str());
}

// The fourth argument names each instance after its Case, e.g.
// Invoices/PdfRoundTrip.DecodedQrEqualsPayload/eur.
INSTANTIATE_TEST_SUITE_P(
    Invoices, PdfRoundTrip, testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(PdfFonts, EveryFontEmbedded)
{
    if (!test::toolAvailable("pdffonts"))
        GTEST_SKIP() << "pdffonts missing";
    Json config = test::profile();
    // The footer, notes and item code add text beyond the plain invoice; at least three fonts must
    // then be listed, each embedded.
    config["legalFooter"] = "Handelsregister Zürich";
    Json invoice = test::invoice("i1", "F-2026-0008", 2);
    invoice["notes"] = "Danke für Ihr Vertrauen.";
    invoice["items"][0]["code"] = "A-1";
    auto state = test::stateWith(Json::array({ invoice }), config);
    auto document = renderInvoiceDocument(state, "i1", "de");
    ASSERT_TRUE(document);
    const std::string path = test::tempDir() + "/fonts.pdf";
    ASSERT_TRUE(writePdf(*document, path));
    std::string fonts = test::run("pdffonts " + path);
    // Header (2 lines) and one line per font; column "emb" must say yes for each.
    std::istringstream lines(fonts);
    std::string line;
    int count = 0;
    std::getline(lines, line);
    std::getline(lines, line);
    std::set<std::string> families;
    while (std::getline(lines, line)) {
        ++count;
        std::istringstream words(line);
        std::string name;
        words >> name;
        // Subset font names carry a tag and '+' before the family. Without a '+', find returns
        // npos and npos + 1 wraps to 0, so the whole name is kept.
        families.insert(name.substr(name.find('+') + 1));
        EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    }
    EXPECT_GE(count, 3) << fonts;
    // All three families must appear, each matched by substring so that subset tags and style
    // suffixes don't matter.
    bool liberation = false, geist = false, serif = false;
    for (const auto& family : families) {
        liberation |= family.find("LiberationSans") != std::string::npos;
        geist |= family.find("Geist") != std::string::npos;
        serif |= family.find("InstrumentSerif") != std::string::npos;
    }
    EXPECT_TRUE(liberation && geist && serif) << fonts;
}

}

namespace {

// Word boxes of the PDF (pdftotext -bbox), in points from the top-left corner.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::vector<Word> words(const std::string& pdf)
{
    std::string html = test::run("pdftotext -bbox " + pdf + " -");
    std::vector<Word> found;
    // Captures 1 to 4 are the box corners and capture 5 is the word itself.
    std::regex pattern(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back(
            { (*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]) });
    return found;
}

TEST(PdfGeometry, PaymentPartTextsSitWhereTheStyleGuidePutsThem)
{
    if (!test::toolAvailable("pdftotext"))
        GTEST_SKIP() << "pdftotext missing";
    auto state = test::stateWith(Json::array({ test::invoice("i1", "F-2026-0007", 1) }));
    auto document = renderInvoiceDocument(state, "i1", "it");
    ASSERT_TRUE(document);
    const std::string path = test::tempDir() + "/geometry.pdf";
    ASSERT_TRUE(writePdf(*document, path));
    // Points per millimetre, 72 pt per inch over 25.4 mm, so dividing a coordinate by pt gives
    // millimetres.
    const double pt = 72 / 25.4;
    bool receipt = false, part = false, acceptance = false;
    for (const auto& word : words(path)) {
        if (word.text == "Ricevuta") {
            receipt = true;
            EXPECT_NEAR(word.xMin / pt, 5, 0.3);
            // 192 mm is where the slip starts on this page; both titles sit 5 mm below it, at x =
            // 5 for the receipt and 67 for the payment part.
            EXPECT_NEAR(word.yMin / pt, 192 + 5, 0.6);
        }
        if (word.text == "Sezione") {
            part = true;
            EXPECT_NEAR(word.xMin / pt, 67, 0.3);
            EXPECT_NEAR(word.yMin / pt, 192 + 5, 0.6);
        }
        if (word.text == "accettazione") {
            acceptance = true;
            // The acceptance point is right-aligned, so its last word's right edge is checked at
            // 57 mm, 82 mm below the slip top.
            EXPECT_NEAR(word.xMax / pt, 57, 0.3);
            EXPECT_NEAR(word.yMin / pt, 192 + 82, 0.6);
        }
    }
    EXPECT_TRUE(receipt && part && acceptance);
    std::remove(path.c_str());
}

}
