// The printed payment part read back from the PDF: word boxes (pdftotext -bbox), fonts (pdffonts) and pixels
// (pdftoppm at 10 pixels per mm), checked against the SIX QR-bill style guide.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "core/qrbill/qrbill.h"
#include "core/util/access.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

constexpr double PT = 72 / 25.4;
// The slip sits flush with the foot of the A4 sheet.
constexpr double SLIP_TOP = 297 - 105;

bool popplerAvailable()
{
    return test::toolAvailable("pdftotext") && test::toolAvailable("pdftoppm") && test::toolAvailable("pdffonts");
}

std::string writeTemp(const Document& document, const std::string& name)
{
    const std::string path = test::tempDir() + "/" + name + ".pdf";
    EXPECT_TRUE(writePdf(document, path));
    return path;
}

Document renderInvoice(const Json& invoice, const Json& config = test::profile(), const std::string& lang = "it")
{
    auto state = test::stateWith(Json::array({ invoice }), config);
    auto document = renderInvoiceDocument(state, util::str(invoice, "id"), lang);
    EXPECT_TRUE(document) << (document ? "" : describe(document.error()));
    return document ? *document : Document {};
}

// Word boxes in mm from the page's top-left corner.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
    double height() const { return yMax - yMin; }
};

std::vector<Word> words(const std::string& pdf)
{
    const std::string html = test::run("pdftotext -bbox " + pdf + " -");
    std::vector<Word> found;
    const std::regex pattern(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back({ (*it)[5], std::stod((*it)[1]) / PT, std::stod((*it)[2]) / PT, std::stod((*it)[3]) / PT,
            std::stod((*it)[4]) / PT });
    return found;
}

// The first word with this text whose left edge lies in [xFrom, xTo) mm and top below `yFrom`.
std::optional<Word> find(
    const std::vector<Word>& all, const std::string& text, double xFrom = 0, double xTo = 210, double yFrom = 0)
{
    for (const auto& word : all)
        if (word.text == text && word.xMin >= xFrom && word.xMin < xTo && word.yMin >= yFrom)
            return word;
    return std::nullopt;
}

// Page 1 rasterised in colour at 254 dpi: 10 pixels per mm.
struct Raster {
    int width = 0, height = 0;
    std::string rgb;
    static constexpr double PX_PER_MM = 10;

    const unsigned char* at(double xMm, double yMm) const
    {
        const int x = static_cast<int>(xMm * PX_PER_MM), y = static_cast<int>(yMm * PX_PER_MM);
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
    }
    bool dark(int x, int y) const
    {
        const auto* p
            = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
        return p[0] + p[1] + p[2] < 3 * 128;
    }
    // Bounding box (x, y, w, h in mm) of the dark pixels inside the window; nullopt when there are none.
    struct Box {
        double x, y, w, h;
    };
    std::optional<Box> darkBox(double x0, double y0, double x1, double y1) const
    {
        int minX = width, minY = height, maxX = -1, maxY = -1;
        for (int y = static_cast<int>(y0 * PX_PER_MM); y < static_cast<int>(y1 * PX_PER_MM); ++y)
            for (int x = static_cast<int>(x0 * PX_PER_MM); x < static_cast<int>(x1 * PX_PER_MM); ++x)
                if (dark(x, y)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        if (maxX < 0)
            return std::nullopt;
        return Box { minX / PX_PER_MM, minY / PX_PER_MM, (maxX + 1 - minX) / PX_PER_MM, (maxY + 1 - minY) / PX_PER_MM };
    }
};

Raster raster(const std::string& pdf)
{
    const std::string prefix = pdf + "-raster";
    test::run("pdftoppm -r 254 -f 1 -l 1 -singlefile " + pdf + " " + prefix);
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    Raster r;
    int maxValue = 0;
    in >> magic >> r.width >> r.height >> maxValue;
    in.get();
    r.rgb.assign(std::istreambuf_iterator<char>(in), {});
    std::remove((prefix + ".ppm").c_str());
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(r.rgb.size(), static_cast<std::size_t>(r.width) * r.height * 3);
    return r;
}

// The foot alone on an A4 page, flush with its bottom edge: a PDF holding nothing but the slip.
Document slipOnly(const Foot& foot)
{
    Document document;
    Page page;
    for (Item item : foot.items) {
        item.y += 297 - foot.height;
        page.items.push_back(std::move(item));
    }
    document.pages.push_back(std::move(page));
    return document;
}

std::string payloadOf(const Json& invoice, const std::string& lang = "it")
{
    return qrbill::buildQRBillPayload(invoice, test::profile(), util::field(invoice, "clientSnapshot"), lang);
}

TEST(SlipPdf, SwissCrossIsBlackWithWhiteCrossAndBorder)
{
    if (!popplerAvailable())
        GTEST_SKIP() << "poppler-utils missing";
    const std::string pdf = writeTemp(renderInvoice(test::invoice("i1", "F-2026-0007")), "cross");
    const Raster page = raster(pdf);
    // The code's centre: 67 + 23 mm across, 17 + 23 mm below the slip's top.
    const double cx = 90, cy = SLIP_TOP + 40;
    struct Probe {
        const char* where;
        double dx, dy;
        bool black;
    };
    const Probe probes[] = {
        { "cross centre", 0, 0, false },
        { "horizontal bar", 1.6, 0, false },
        { "vertical bar", 0, -1.6, false },
        { "square, upper left", -2.3, -2.3, true },
        { "square, lower right", 2.3, 2.3, true },
        { "square beside the bar", 1.5, 1.0, true },
        { "white border, right", 3.25, 0, false },
        { "white border, top", 0, -3.25, false },
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(probe.where);
        const unsigned char* p = page.at(cx + probe.dx, cy + probe.dy);
        if (probe.black) {
            // Black, not red: every channel low.
            EXPECT_LT(p[0], 60);
            EXPECT_LT(p[1], 60);
            EXPECT_LT(p[2], 60);
        } else {
            EXPECT_GT(p[0], 200);
            EXPECT_GT(p[1], 200);
            EXPECT_GT(p[2], 200);
        }
    }
    std::remove(pdf.c_str());
}

TEST(SlipPdf, CuttingLinesCarryScissorsAndTheInstructionInTheDocumentLanguage)
{
    if (!popplerAvailable())
        GTEST_SKIP() << "poppler-utils missing";
    struct Case {
        const char* lang;
        const char* text;
    };
    const Case cases[] = {
        { "de", "Vor der Einzahlung abzutrennen" },
        { "fr", "A détacher avant le versement" },
        { "it", "Da staccare prima del versamento" },
        { "en", "Separate before paying in" },
        { "es", "Separar antes de pagar" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Json invoice = test::invoice("i1", "F-2026-0007");
        invoice["printLang"] = c.lang;
        const std::string pdf = writeTemp(renderInvoice(invoice), std::string("separate-") + c.lang);
        const auto all = words(pdf);
        // The words, in order on one line, entirely above the cut at the slip's top.
        std::istringstream expected(c.text);
        std::string first;
        expected >> first;
        auto start = find(all, first, 0, 210, SLIP_TOP - 12);
        ASSERT_TRUE(start) << c.text;
        std::string line;
        for (const auto& word : all)
            if (std::abs(word.yMin - start->yMin) < 0.2) {
                line += (line.empty() ? "" : " ") + word.text;
                EXPECT_LT(word.yMax, SLIP_TOP);
            }
        EXPECT_EQ(line, c.text);
        // No fold instruction besides it.
        EXPECT_EQ(test::run("pdftotext " + pdf + " -").find("↓"), std::string::npos);
        if (std::string(c.lang) == "de") {
            // Scissors: ink beside the horizontal line (just above it, near the left edge) and beside the
            // vertical line between receipt and payment part (near its top), where a bare line has none.
            const Raster page = raster(pdf);
            EXPECT_TRUE(page.darkBox(4, SLIP_TOP - 1.8, 11, SLIP_TOP - 0.4));
            EXPECT_TRUE(page.darkBox(60.2, SLIP_TOP + 4, 61.6, SLIP_TOP + 11));
            // Away from the symbols the lines are bare.
            EXPECT_FALSE(page.darkBox(30, SLIP_TOP - 1.8, 40, SLIP_TOP - 0.4));
            EXPECT_FALSE(page.darkBox(60.2, SLIP_TOP + 40, 61.6, SLIP_TOP + 50));
        }
        std::remove(pdf.c_str());
    }
}

TEST(SlipPdf, OneFaceOfTheAllowedFamilyAtTheStyleGuideSizes)
{
    if (!popplerAvailable())
        GTEST_SKIP() << "poppler-utils missing";
    Json config = test::profile();
    config["qrIban"] = ""; // creditor reference: letters and digits
    Json invoice = test::invoice("i1", "F-2026-0007");
    const std::string data = qrbill::buildQRBillPayload(invoice, config, util::field(invoice, "clientSnapshot"), "it");
    const std::string pdf = writeTemp(slipOnly(buildPaymentPart(data, "it")), "faces");
    // Only Liberation Sans, regular and bold: no monospace face for the reference, no italics.
    std::istringstream fonts(test::run("pdffonts " + pdf));
    std::string line;
    std::getline(fonts, line);
    std::getline(fonts, line);
    std::set<std::string> faces;
    while (std::getline(fonts, line)) {
        std::string name;
        std::istringstream(line) >> name;
        faces.insert(name.substr(name.find('+') + 1));
    }
    EXPECT_EQ(faces, (std::set<std::string> { "LiberationSans", "LiberationSans-Bold" }));

    // Sizes, from the height of the word boxes (proportional to the size within one family), taking the
    // 11 pt title as the measure.
    const auto all = words(pdf);
    auto title = find(all, "Ricevuta");
    ASSERT_TRUE(title);
    const double perPt = title->height() / 11;
    struct Case {
        const char* what;
        const char* word;
        double xFrom, xTo;
        double pt;
    };
    const Case cases[] = {
        { "payment part title", "Sezione", 62, 210, 11 },
        { "receipt heading", "Conto", 0, 62, 6 },
        { "receipt value", "Muster", 0, 62, 8 },
        { "receipt reference", "RF44", 0, 62, 8 },
        { "receipt amount", "108.10", 0, 62, 8 },
        { "acceptance point", "accettazione", 0, 62, 6 },
        { "payment part heading", "Conto", 62, 210, 8 },
        { "payment part value", "Muster", 62, 210, 10 },
        { "payment part reference", "RF44", 62, 210, 10 },
        { "payment part amount", "108.10", 62, 210, 10 },
        { "payment part currency", "CHF", 62, 210, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto word = find(all, c.word, c.xFrom, c.xTo);
        ASSERT_TRUE(word);
        EXPECT_NEAR(word->height() / perPt, c.pt, 0.15);
    }
    std::remove(pdf.c_str());
}

TEST(SlipPdf, AmountIsGroupedWithBlanksInBothHalves)
{
    if (!popplerAvailable())
        GTEST_SKIP() << "poppler-utils missing";
    Json invoice = test::invoice("i1", "F-2026-0007");
    invoice["items"][0]["price"] = 1957; // over 2000 with VAT
    std::istringstream data(payloadOf(invoice));
    std::string amount;
    for (int line = 1; line <= 19; ++line)
        std::getline(data, amount);
    ASSERT_EQ(amount.size(), 7u) << amount; // "2115.xx"
    const std::string pdf = writeTemp(renderInvoice(invoice), "amount");
    const auto all = words(pdf);
    for (auto [from, to] : { std::pair { 0.0, 62.0 }, std::pair { 62.0, 118.0 } }) {
        auto thousands = find(all, "2", from, to, SLIP_TOP + 68);
        ASSERT_TRUE(thousands) << from;
        auto rest = find(all, amount.substr(1), from, to, SLIP_TOP + 68);
        ASSERT_TRUE(rest) << from;
        EXPECT_NEAR(rest->yMin, thousands->yMin, 0.05);
        EXPECT_GT(rest->xMin, thousands->xMax);
    }
    std::remove(pdf.c_str());
}

// Where the style guide puts each element, read from the PDF of an invoice with amount and client and of
// one without (blank fields). Boxes in mm, relative to the slip's top-left corner.
TEST(SlipPdf, GeometryFollowsTheStyleGuide)
{
    if (!popplerAvailable())
        GTEST_SKIP() << "poppler-utils missing";
    struct Expect {
        const char* what;
        double x, y, w, h; // negative: not checked
        double actualX, actualY, actualW, actualH;
    };
    std::vector<Expect> checks;
    auto word = [&](const char* what, const std::vector<Word>& all, const std::string& text, double xFrom, double xTo,
                    double x, double y, bool rightEdge = false) {
        auto found = find(all, text, xFrom, xTo, SLIP_TOP);
        if (!found) {
            ADD_FAILURE() << what << ": no word " << text;
            return;
        }
        checks.push_back({ what, x, y, -1, -1, rightEdge ? found->xMax : found->xMin, found->yMin - SLIP_TOP, 0, 0 });
    };
    auto box = [&](const char* what, const Raster& page, double x0, double y0, double x1, double y1, double x, double y,
                   double w, double h) {
        auto found = page.darkBox(x0, SLIP_TOP + y0, x1, SLIP_TOP + y1);
        if (!found) {
            ADD_FAILURE() << what << ": nothing drawn";
            return;
        }
        checks.push_back({ what, x, y, w, h, found->x, found->y - SLIP_TOP, found->w, found->h });
    };

    {
        const std::string pdf = writeTemp(renderInvoice(test::invoice("i1", "F-2026-0007")), "geometry");
        const auto all = words(pdf);
        const Raster page = raster(pdf);
        word("receipt title", all, "Ricevuta", 0, 62, 5, 5);
        word("receipt information", all, "Conto", 0, 62, 5, 12);
        word("receipt amount section", all, "Valuta", 0, 62, 5, 68);
        word("acceptance point, right edge", all, "accettazione", 0, 62, 57, 82, true);
        word("payment part title", all, "Sezione", 62, 210, 67, 5);
        word("payment part amount section", all, "Valuta", 62, 118, 67, 68);
        word("information section", all, "Conto", 62, 210, 118, 5);
        box("QR code", page, 62.5, 12.5, 117.5, 67.5, 67, 17, 46, 46);
        // The slip: the cutting line above it spans the sheet; the line between the halves runs at 62 mm.
        // (Dashes of 1.2 mm from the slip's top-left corner; windows clear of the scissors and the other line.)
        box("cutting line", page, 63, -1, 210, 1, 63, -0.15, 147, 0.3);
        box("receipt edge", page, 61.5, 19.2, 62.5, 105, 61.85, 19.2, 0.3, 85.2);
        std::remove(pdf.c_str());
    }
    {
        Json invoice = test::invoice("i1", "F-2026-0007");
        invoice["clientSnapshot"]["name"] = "";
        invoice["paymentSchedule"] = Json { { "enabled", true },
            { "installments", Json::array({ Json { { "date", "2026-04-01" }, { "amount", 108.1 } } }) } };
        const std::string pdf = writeTemp(renderInvoice(invoice), "blank-fields");
        const auto all = words(pdf);
        const Raster page = raster(pdf);
        auto below = [&](const std::string& text, double xFrom, double xTo) {
            auto found = find(all, text, xFrom, xTo, SLIP_TOP);
            EXPECT_TRUE(found) << text;
            return found ? found->yMax - SLIP_TOP + 0.2 : 0;
        };
        // The fields start below their headings; y is not fixed (blocks move up when fields are omitted).
        const double receiptDebtor = below("(nome/indirizzo)", 0, 62);
        const double receiptAmount = below("Importo", 0, 62);
        const double partAmount = below("Importo", 62, 118);
        const double partDebtor = below("(nome/indirizzo)", 118, 210);
        box("receipt debtor field", page, 0.5, receiptDebtor, 61.5, 67.9, 5, -1, 52, 20);
        box("receipt amount field", page, 20, receiptAmount, 61.5, 81.9, 27, -1, 30, 10);
        box("payment part amount field", page, 76.5, partAmount, 118, 89.9, 78, -1, 40, 15);
        box("payment part debtor field", page, 118, partDebtor, 209.5, 89.9, 118, -1, 65, 25);
        // Corner marks only: the middle of each side is blank.
        EXPECT_FALSE(page.darkBox(20, SLIP_TOP + receiptDebtor, 40, SLIP_TOP + 67.9));
        EXPECT_FALSE(page.darkBox(140, SLIP_TOP + partDebtor, 180, SLIP_TOP + 89.9));
        // The corner marks are 0.75 pt thick: the top edge of the payment part's amount field.
        auto edge = page.darkBox(79.5, SLIP_TOP + partAmount, 80.5, SLIP_TOP + partAmount + 5);
        ASSERT_TRUE(edge);
        EXPECT_NEAR(edge->h, 0.75 / PT, 0.15);
        std::remove(pdf.c_str());
    }
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        // Word boxes start at the glyphs' ascent, within half a millimetre of the line's top.
        const double tolerance = c.w < 0 ? 0.6 : 0.25;
        EXPECT_NEAR(c.actualX, c.x, c.w < 0 ? 0.3 : tolerance);
        if (c.y >= -0.5 || c.w < 0) {
            EXPECT_NEAR(c.actualY, c.y, tolerance);
        }
        if (c.w >= 0) {
            EXPECT_NEAR(c.actualW, c.w, tolerance);
            EXPECT_NEAR(c.actualH, c.h, tolerance);
        }
    }
}

}
