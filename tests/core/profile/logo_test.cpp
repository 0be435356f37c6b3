/*
 * Tests processLogo, which takes uploaded picture bytes and recognises PNG, JPEG or SVG from the
 * bytes themselves. It scales raster pictures to fit the logo limits and returns a data URL with
 * the final size, or an error key when it refuses the input. Raster inputs are made on the fly
 * with gdk-pixbuf, and each result is decoded again with logoPixelSize to confirm the stored size.
 * Further checks cover size limits, broken or foreign files, SVG kept unchanged, data URLs sent by
 * the page and the signature detection in sniffLogo.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>
#include <string>

#include "core/profile/profile.h"

using namespace fenira::profile;

namespace {

// A picture of the given size: random noise (compresses badly, like a photo) or a flat colour.
enum class Fill { Noise, Flat };

// Noise fills every channel with random bytes. Flat gives channel c the value 40 * c and alpha
// 128, so a flat RGBA pixel is 0, 40, 80, 128. PNG is saved with compression 0 for noise to keep
// the file large and 6 for flat, and JPEG is saved at quality 100. Each option list given to
// gdk_pixbuf_save_to_buffer ends with nullptr.
std::string makeImage(int width, int height, const char* type, Fill fill, bool alpha = false, unsigned seed = 7)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    std::mt19937 random(seed);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[y * stride + x * channels + c]
                    = fill == Fill::Noise ? static_cast<guchar>(random()) : static_cast<guchar>(c == 3 ? 128 : 40 * c);
    gchar* buffer = nullptr;
    gsize length = 0;
    bool jpeg = std::string(type) == "jpeg";
    EXPECT_TRUE(jpeg ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, nullptr, "quality", "100", nullptr)
                     : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, nullptr, "compression",
                         fill == Fill::Noise ? "0" : "6", nullptr));
    // The bytes are copied out before the buffer is freed and the pixbuf released.
    std::string out(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// Returns the text before the first semicolon, for example data:image/png from
// data:image/png;base64,... .
std::string mimeOf(const std::string& dataUrl) { return dataUrl.substr(0, dataUrl.find(';')); }

std::string svgOfSize(std::size_t bytes)
{
    std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"40\">";
    std::string tail = "<rect width=\"100\" height=\"40\" fill=\"#d52b1e\"/></svg>";
    // Each padding comment is 73 bytes, and the loop stops once at most 80 bytes of room are left,
    // so the blank fill that follows stays short.
    while (svg.size() + tail.size() + 80 < bytes)
        svg += "<!-- padding padding padding padding padding padding padding padding -->\n";
    // Exactly `bytes` long: the last gap is filled with blanks.
    svg += std::string(bytes - svg.size() - tail.size(), ' ');
    return svg + tail;
}

}

TEST(ProcessLogo, PhotoOfThreeMegabytesIsReducedOrRefused)
{
    // 1000 x 1000 noise without compression: about 3 MB, like a camera photo.
    std::string photo = makeImage(1000, 1000, "png", Fill::Noise);
    ASSERT_GT(photo.size(), 2'900'000u);
    ASSERT_LT(photo.size(), LOGO_MAX_FILE_BYTES);
    LogoOutcome out = processLogo(photo);
    // Both outcomes pass, either a refusal for size or a reduced picture.
    if (!out.ok()) {
        EXPECT_EQ(out.errorKey, "brand.large_file");
        return;
    }
    EXPECT_LE(out.height, 600);
    EXPECT_LT(out.dataUrl.size(), 600u * 1024);
    // The stored picture really is that small: decode it again.
    PixelSize size = logoPixelSize(out.dataUrl);
    EXPECT_EQ(size.height, out.height);
    EXPECT_EQ(size.width, out.width);
    // The input is 1000 by 1000, so the 600-pixel height limit sets the scale.
    EXPECT_EQ(out.height, 600);
    EXPECT_EQ(out.width, 600);
    // Noise does not fit 400 KB as PNG: it went the JPEG way.
    EXPECT_EQ(mimeOf(out.dataUrl), "data:image/jpeg");
}

TEST(ProcessLogo, ScalesByTheTighterSide)
{
    struct Case {
        const char* name;
        int w, h;
        int outW, outH;
    };
    // The expected sizes use the smaller of 600 / h and 1400 / w as the scale, never above 1. For
    // 300 by 1200 that is 0.5, giving 150 by 600. For 2800 by 900, 1400 / 2800 = 0.5 is below 600
    // / 900, so width decides and gives 1400 by 450. For 5000 by 2, the height would be 0.56 but
    // is kept at 1 pixel.
    const Case cases[] = {
        { "small_kept", 200, 80, 200, 80 },
        { "too_high", 300, 1200, 150, 600 },
        { "too_wide", 2800, 100, 1400, 50 },
        { "both_wide_wins", 2800, 900, 1400, 450 },
        { "thin_line_keeps_a_pixel", 5000, 2, 1400, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // alpha true makes an RGBA input, whose transparency must survive as PNG.
        LogoOutcome out = processLogo(makeImage(c.w, c.h, "png", Fill::Flat, true));
        ASSERT_TRUE(out.ok()) << out.errorKey;
        EXPECT_EQ(out.width, c.outW);
        EXPECT_EQ(out.height, c.outH);
        // A flat picture stays PNG (with its transparency).
        EXPECT_EQ(mimeOf(out.dataUrl), "data:image/png");
        PixelSize size = logoPixelSize(out.dataUrl);
        EXPECT_EQ(size.width, c.outW);
        EXPECT_EQ(size.height, c.outH);
    }
}

TEST(ProcessLogo, JpegInputIsAccepted)
{
    LogoOutcome out = processLogo(makeImage(640, 480, "jpeg", Fill::Flat));
    ASSERT_TRUE(out.ok()) << out.errorKey;
    EXPECT_EQ(out.height, 480);
}

TEST(ProcessLogo, RefusalsTable)
{
    std::string png = makeImage(50, 50, "png", Fill::Flat);
    struct Case {
        const char* name;
        std::string bytes;
        const char* key;
    };
    // A matching signature alone is not enough: a truncated PNG, one without its end and a bare
    // signature are all refused as invalid, as are an unclosed SVG tag and HTML. The PNG signature
    // followed by more than 5 MB of filler gets large_file rather than invalid_file, so the size
    // check decides before any decoding.
    const Case cases[] = {
        { "plain_text", "hello, this is not a picture", "brand.invalid_file" },
        { "empty", "", "brand.invalid_file" },
        { "pdf", "%PDF-1.4\n1 0 obj\n", "brand.invalid_file" },
        { "truncated_png", png.substr(0, png.size() / 2), "brand.invalid_file" },
        { "png_without_end", png.substr(0, png.size() - 12), "brand.invalid_file" },
        { "png_signature_only", "\x89PNG\r\n\x1a\n", "brand.invalid_file" },
        { "svg_250_kb", svgOfSize(250 * 1024), "brand.large_file" },
        { "broken_svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "brand.invalid_file" },
        { "html_not_svg", "<html><script>alert(1)</script></html>", "brand.invalid_file" },
        { "over_5_mb", std::string("\x89PNG\r\n\x1a\n") + std::string(5 * 1024 * 1024, 'x'), "brand.large_file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogoOutcome out = processLogo(c.bytes);
        EXPECT_FALSE(out.ok());
        EXPECT_EQ(out.errorKey, c.key);
        // A refusal carries no data URL.
        EXPECT_TRUE(out.dataUrl.empty());
    }
}

TEST(ProcessLogo, SvgIsKeptByteForByte)
{
    // A script inside stays in the bytes: the screens show a logo only through <img>, where it never runs.
    std::string svg
        = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><script>document.title='owned'</script>"
          "<rect width=\"10\" height=\"10\"/></svg>";
    LogoOutcome out = processLogo(svg);
    ASSERT_TRUE(out.ok()) << out.errorKey;
    EXPECT_EQ(mimeOf(out.dataUrl), "data:image/svg+xml");
    EXPECT_EQ(decodeDataUrl(out.dataUrl), svg);

    // An SVG of exactly LOGO_MAX_SVG_BYTES is accepted and one byte more is refused, so the limit
    // is inclusive.
    std::string limit = svgOfSize(LOGO_MAX_SVG_BYTES);
    EXPECT_TRUE(processLogo(limit).ok());
    EXPECT_EQ(processLogo(limit + " ").errorKey, "brand.large_file");
}

TEST(ProcessLogo, DataUrlFromThePage)
{
    std::string png = makeImage(120, 60, "png", Fill::Flat);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    // The page's type claim is ignored: the bytes decide.
    LogoOutcome out = processLogoDataUrl(std::string("data:application/octet-stream;base64,") + encoded);
    g_free(encoded);
    ASSERT_TRUE(out.ok()) << out.errorKey;
    EXPECT_EQ(out.width, 120);
    // A data URL without base64 and a URL with another scheme are both refused as invalid.
    EXPECT_EQ(processLogoDataUrl("data:image/png,not-base64").errorKey, "brand.invalid_file");
    EXPECT_EQ(processLogoDataUrl("javascript:alert(1)").errorKey, "brand.invalid_file");
}

TEST(SniffLogo, SignaturesAndProlog)
{
    // Sniffing skips a UTF-8 byte order mark, an XML declaration, comments and a DOCTYPE before
    // the svg tag. A tag such as svgx does not count, and a comment that is never closed leaves no
    // tag to find. JPEG is recognised from its first bytes alone.
    EXPECT_EQ(
        sniffLogo("\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- made by hand --><!DOCTYPE svg><svg width=\"1\"></svg>"),
        LogoKind::Svg);
    EXPECT_EQ(sniffLogo("<svgx/>"), LogoKind::Unknown);
    EXPECT_EQ(sniffLogo("<!-- never closed <svg "), LogoKind::Unknown);
    EXPECT_EQ(sniffLogo("\xFF\xD8\xFF\xE0"), LogoKind::Jpeg);
}
