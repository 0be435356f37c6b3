// The seal printed on a document: its QR read back from the rasterised PDF with ZXing-cpp verifies, and the
// symbol is one segment in the mode its text allows, level L, at the smallest version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/seal/seal.h"
#include "docs/docs.h"
#include "docs/fixtures.h"
#include "docs/qr.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

seal::SealInput sealingKey()
{
    static const seal::KeyPair pair = seal::generateKey();
    seal::SealInput input;
    input.privJwk = pair.priv;
    input.pubJwk = pair.pub;
    input.nowMillis = 1767225600000; // 2026-01-01T00:00Z
    return input;
}

// ---- reading a symbol's facts back from its modules (ISO/IEC 18004) ----

int versionOf(const QrMatrix& m) { return (m.size - 17) / 4; }

// The 15-bit format word of (level bits, mask), with its BCH code and the fixed XOR pattern.
int formatWord(int levelBits, int mask)
{
    int data = (levelBits << 3) | mask;
    int v = data << 10;
    for (int bit = 14; bit >= 10; --bit)
        if (v & (1 << bit))
            v ^= 0x537 << (bit - 10);
    return ((data << 10) | v) ^ 0x5412;
}

struct Format {
    char level = '?';
    int mask = -1;
};

// The format information beside the top-left finder, matched against all 32 words.
Format formatOf(const QrMatrix& m)
{
    std::vector<std::pair<int, int>> cells;
    for (int c = 0; c <= 5; ++c)
        cells.emplace_back(8, c);
    cells.emplace_back(8, 7);
    cells.emplace_back(8, 8);
    cells.emplace_back(7, 8);
    for (int r = 5; r >= 0; --r)
        cells.emplace_back(r, 8);
    int read = 0;
    for (auto [r, c] : cells)
        read = (read << 1) | (m.at(r, c) ? 1 : 0);
    static constexpr char LEVELS[] = { 'M', 'L', 'H', 'Q' }; // level bits 00, 01, 10, 11
    for (int levelBits = 0; levelBits < 4; ++levelBits)
        for (int mask = 0; mask < 8; ++mask)
            if (formatWord(levelBits, mask) == read)
                return { LEVELS[levelBits], mask };
    return {};
}

bool masked(int mask, int r, int c)
{
    switch (mask) {
    case 0:
        return (r + c) % 2 == 0;
    case 1:
        return r % 2 == 0;
    case 2:
        return c % 3 == 0;
    case 3:
        return (r + c) % 3 == 0;
    case 4:
        return (r / 2 + c / 3) % 2 == 0;
    case 5:
        return (r * c) % 2 + (r * c) % 3 == 0;
    case 6:
        return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    default:
        return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
    }
}

// The mode indicator: the first four data bits, in the bottom-right corner of the symbol.
int modeOf(const QrMatrix& m, int mask)
{
    const int n = m.size;
    const std::pair<int, int> cells[] = { { n - 1, n - 1 }, { n - 1, n - 2 }, { n - 2, n - 1 }, { n - 2, n - 2 } };
    int mode = 0;
    for (auto [r, c] : cells)
        mode = (mode << 1) | ((m.at(r, c) != masked(mask, r, c)) ? 1 : 0);
    return mode;
}

// The smallest version at level L that holds `length` characters in one segment of the mode.
int smallestVersion(std::size_t length, bool alphanumeric)
{
    // Data codewords per version at level L (ISO/IEC 18004 table 7), versions 1 to 20.
    static constexpr int DATA_L[]
        = { 19, 34, 55, 80, 108, 136, 156, 194, 232, 274, 324, 370, 428, 461, 523, 589, 647, 721, 795, 861 };
    for (int v = 1; v <= 20; ++v) {
        int countBits = alphanumeric ? (v <= 9 ? 9 : 11) : (v <= 9 ? 8 : 16);
        std::size_t dataBits = alphanumeric ? 11 * (length / 2) + 6 * (length % 2) : 8 * length;
        if (4 + countBits + dataBits <= static_cast<std::size_t>(DATA_L[v - 1]) * 8)
            return v;
    }
    return -1;
}

// ---- tests ----

struct SymbolCase {
    const char* name;
    std::string text;
    int mode; // 0b0010 alphanumeric, 0b0100 byte
};

TEST(SealQr, OneSegmentLevelLSmallestVersion)
{
    const SymbolCase cases[] = {
        { "compact link", "HTTPS://VERIFY.FENIRA.CH/V/" + std::string(400, 'A'), 0b0010 },
        { "short code link", "HTTPS://VERIFY.FENIRA.CH/C/B0EE5AB5", 0b0010 },
        { "full link, lower case", "https://verify.fenira.ch/?p=FAT2%3A" + std::string(300, 'x'), 0b0100 },
    };
    for (const auto& c : cases) {
        auto matrix = encodeQrPlain(c.text, QrLevel::L);
        ASSERT_TRUE(matrix) << c.name;
        Format format = formatOf(*matrix);
        EXPECT_EQ(format.level, 'L') << c.name;
        ASSERT_GE(format.mask, 0) << c.name;
        EXPECT_EQ(modeOf(*matrix, format.mask), c.mode) << c.name;
        EXPECT_EQ(versionOf(*matrix), smallestVersion(c.text.size(), c.mode == 0b0010)) << c.name;
    }
}

TEST(SealDocument, FilledOnlyWhenTheSwitchIsOnAndAKeyIsGiven)
{
    Json invoice = test::invoice("i1", "F-2026-0007", 2);
    auto state = test::stateWith(Json::array({ invoice }));
    const auto key = sealingKey();

    auto sealed = invoiceDocInput(state, "i1", "de", &key);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(sealed->seal);
    EXPECT_EQ(sealed->seal->keyFingerprint, seal::keyFingerprint(key.pubJwk));
    EXPECT_EQ(sealed->seal->qrText.rfind("HTTPS://VERIFY.FENIRA.CH/V/", 0), 0u) << sealed->seal->qrText;
    auto full = seal::verify(sealed->seal->payloadUrl);
    ASSERT_TRUE(full.ok) << full.reason;
    EXPECT_EQ(full.shortCode, sealed->seal->shortCode);

    auto noKey = invoiceDocInput(state, "i1", "de");
    ASSERT_TRUE(noKey);
    EXPECT_FALSE(noKey->seal);

    state.invoices[0]["includeSeal"] = false;
    auto off = invoiceDocInput(state, "i1", "de", &key);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->seal);
}

// The ordinary header and the compact header of the window-envelope layouts, where the seal box is smaller.
class PrintedSeal : public testing::TestWithParam<const char*> { };

TEST_P(PrintedSeal, QrDecodesAndVerifies)
{
    if (!test::toolAvailable("pdftoppm"))
        GTEST_SKIP() << "pdftoppm missing";
    Json invoice = test::invoice("i1", "F-2026-0007", 3);
    Json config = test::profile();
    config["postalLayout"] = GetParam();
    auto state = test::stateWith(Json::array({ invoice }), config);
    const auto key = sealingKey();
    auto input = invoiceDocInput(state, "i1", "fr", &key);
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->seal);
    auto document = buildInvoiceDocument(*input);
    const std::string name = std::string("sealed-") + (*GetParam() ? GetParam() : "plain") + ".pdf";
    const std::string path = test::tempDir() + "/" + name;
    ASSERT_TRUE(writePdf(document, path));
    if (const char* keep = std::getenv("FENIRA_DOCS_OUT"))
        writePdf(document, std::string(keep) + "/" + name);

    auto codes = test::decodeQrCodes(path);
    // The QR-bill and the seal.
    ASSERT_EQ(codes.size(), 2u);
    auto printed = std::find_if(
        codes.begin(), codes.end(), [](const std::string& c) { return c.find("/V/") != std::string::npos; });
    ASSERT_NE(printed, codes.end());
    EXPECT_EQ(*printed, input->seal->qrText);
    auto compact = seal::verifyCompact(*printed);
    ASSERT_TRUE(compact.ok) << compact.error;
    EXPECT_EQ(compact.shortCode, input->seal->shortCode);
    EXPECT_EQ(compact.keyFingerprint, seal::keyFingerprint(key.pubJwk));
    EXPECT_EQ(compact.datos.value("numero", ""), "F-2026-0007");

    // The short code and the key's fingerprint are printed beside it.
    std::string words = test::run("pdftotext " + path + " - 2>/dev/null");
    EXPECT_NE(words.find(input->seal->shortCode), std::string::npos);
    EXPECT_NE(words.find(input->seal->keyFingerprint), std::string::npos);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrintedSeal, testing::Values("", "c65-left", "c65-right"));

}
