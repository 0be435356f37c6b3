/*
 * Turns an uploaded logo file into a data URL for the profile, and reads back the pixel size of a
 * stored one. processLogo checks the byte limit and sniffs the format. It keeps an SVG once
 * librsvg parses it; it decodes PNG or JPEG with gdk-pixbuf under a guard against huge claimed
 * sizes and scales the picture into LOGO_MAX_WIDTH × LOGO_MAX_HEIGHT. The picture is re-encoded as
 * PNG, or, when that data URL exceeds LOGO_PNG_LIMIT, as JPEG on white at falling quality.
 * processLogo's failures return only an errorKey.
 */
#include "core/profile/profile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace fenira::profile {

namespace {

    // A decoded raster bigger than this is refused before it is scaled: a few kilobytes of PNG can claim a
    // picture of gigabytes.
    constexpr double MAX_SOURCE_PIXELS = 50e6;
    // Big photos are decoded at most this large (the loader scales while decoding), then scaled exactly.
    constexpr int DECODE_MAX_SIDE = 2 * LOGO_MAX_WIDTH;

    // Deleter for PixbufPtr: it releases the one GObject reference the pointer owns and skips
    // null.
    struct GObjectUnref {
        void operator()(gpointer object) const
        {
            if (object)
                g_object_unref(object);
        }
    };
    using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

    std::string base64(std::string_view bytes)
    {
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        std::string out(encoded);
        g_free(encoded);
        return out;
    }

    bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

    std::string_view skipBlanks(std::string_view text)
    {
        while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
            text.remove_prefix(1);
        return text;
    }

    LogoOutcome refused(const char* key)
    {
        LogoOutcome out;
        out.errorKey = key;
        return out;
    }

    struct LoaderGuard {
        bool tooLarge = false;
    };

    // Runs once the loader knows the claimed size, before pixels are decoded. A refused size is
    // flagged and the loader asked for 1×1, so the rest decodes cheaply and decodeRaster discards
    // it. Otherwise a longer side above DECODE_MAX_SIDE (D) is shrunk proportionally: a 6000×3000
    // photo decodes at D × D/2.
    void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data)
    {
        auto* guard = static_cast<LoaderGuard*>(data);
        if (width <= 0 || height <= 0 || static_cast<double>(width) * height > MAX_SOURCE_PIXELS) {
            guard->tooLarge = true;
            gdk_pixbuf_loader_set_size(loader, 1, 1);
            return;
        }
        int side = std::max(width, height);
        if (side > DECODE_MAX_SIDE) {
            double s = static_cast<double>(DECODE_MAX_SIDE) / side;
            gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * s))),
                std::max(1, static_cast<int>(std::lround(height * s))));
        }
    }

    // Decodes PNG or JPEG bytes, upright (EXIF orientation applied, as browsers draw photos).
    PixbufPtr decodeRaster(std::string_view bytes, bool& tooLarge)
    {
        // The whole file goes in one write before close. Either step can fail; their errors are
        // only freed, because success is judged from ok, closed and the pixbuf.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        LoaderGuard guard;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &guard);
        GError* error = nullptr;
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        bool closed = gdk_pixbuf_loader_close(loader, &error);
        if (error)
            g_error_free(error);
        PixbufPtr result;
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The too-large flag wins even when decoding succeeded, since only 1×1 was produced. The
        // oriented pixbuf is a new reference owned by result; the loader's own pixbuf goes with
        // the loader.
        if (ok && closed && pixbuf && !guard.tooLarge)
            result.reset(gdk_pixbuf_apply_embedded_orientation(pixbuf));
        tooLarge = guard.tooLarge;
        g_object_unref(loader);
        return result;
    }

    // Quality is passed as an option only when positive, so PNG gets none. Any failure returns an
    // empty string.
    std::string encode(GdkPixbuf* pixbuf, const char* type, int quality)
    {
        gchar* buffer = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        gboolean ok;
        if (quality > 0) {
            std::string q = std::to_string(quality);
            ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, &error, "quality", q.c_str(), nullptr);
        } else {
            ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, &error, nullptr);
        }
        if (error)
            g_error_free(error);
        if (!ok || !buffer)
            return {};
        std::string out(buffer, length);
        g_free(buffer);
        return out;
    }

    // The picture composited on white without alpha, for JPEG.
    PixbufPtr onWhite(GdkPixbuf* source)
    {
        int w = gdk_pixbuf_get_width(source);
        int h = gdk_pixbuf_get_height(source);
        // An opaque RGB canvas of the same size: compositing the source over it at full alpha
        // flattens transparency, which JPEG cannot store.
        PixbufPtr white(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
        if (!white)
            return {};
        gdk_pixbuf_fill(white.get(), 0xffffffffu);
        gdk_pixbuf_composite(source, white.get(), 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
        return white;
    }

    // SVGs are neither scaled nor re-encoded; the original bytes become the data URL once parsing
    // succeeds. Width and height are not set here.
    LogoOutcome processSvg(std::string_view bytes)
    {
        if (bytes.size() > LOGO_MAX_SVG_BYTES)
            return refused("brand.large_file");
        // Parsed from memory without a base file: librsvg then loads no external file or URL. The check only
        // proves the document is an SVG; the stored bytes are shown through an image element, never inline.
        GError* error = nullptr;
        RsvgHandle* handle
            = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
        if (error)
            g_error_free(error);
        if (!handle)
            return refused("brand.invalid_file");
        g_object_unref(handle);
        LogoOutcome out;
        out.dataUrl = "data:image/svg+xml;base64," + base64(bytes);
        return out;
    }

}

// Decides the format from leading bytes alone. An SVG needs its root within the first 4096 bytes,
// after an optional three-byte mark, blanks, prologs, comments and doctypes.
LogoKind sniffLogo(std::string_view bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return LogoKind::Png;
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return LogoKind::Jpeg;
    std::string_view head = bytes.substr(0, 4096);
    if (startsWith(head, "\xEF\xBB\xBF"))
        head.remove_prefix(3);
    head = skipBlanks(head);
    // An XML prolog, comments and a doctype may come before the root element; the root must be <svg.
    while (true) {
        // Each prolog, comment or doctype is skipped up to its end marker. One left unclosed
        // within the window makes the file Unknown.
        if (startsWith(head, "<?") || startsWith(head, "<!--") || startsWith(head, "<!DOCTYPE")
            || startsWith(head, "<!doctype")) {
            std::string_view end = startsWith(head, "<!--") ? "-->" : ">";
            auto at = head.find(end);
            if (at == std::string_view::npos)
                return LogoKind::Unknown;
            head = skipBlanks(head.substr(at + end.size()));
            continue;
        }
        break;
    }
    // The character after <svg must end the name, so <svgfoo is rejected, and so is a bare <svg at
    // the very end of the window.
    if (startsWith(head, "<svg") && head.size() > 4
        && (head[4] == ' ' || head[4] == '>' || head[4] == '\n' || head[4] == '\t' || head[4] == '\r'))
        return LogoKind::Svg;
    return LogoKind::Unknown;
}

// A PNG also needs IEND within its last 12 bytes, or the whole file if it is shorter; a match
// elsewhere does not count.
LogoOutcome processLogo(std::string_view bytes)
{
    if (bytes.size() > LOGO_MAX_FILE_BYTES)
        return refused("brand.large_file");
    LogoKind kind = sniffLogo(bytes);
    if (kind == LogoKind::Unknown)
        return refused("brand.invalid_file");
    if (kind == LogoKind::Svg)
        return processSvg(bytes);

    // A PNG cut short still decodes as a partial picture; only a complete file (its IEND chunk) is taken.
    if (kind == LogoKind::Png
        && bytes.find("IEND", bytes.size() >= 12 ? bytes.size() - 12 : 0) == std::string_view::npos)
        return refused("brand.invalid_file");
    bool tooLarge = false;
    PixbufPtr decoded = decodeRaster(bytes, tooLarge);
    if (tooLarge)
        return refused("brand.large_file");
    if (!decoded)
        return refused("brand.invalid_file");
    int w = gdk_pixbuf_get_width(decoded.get());
    int h = gdk_pixbuf_get_height(decoded.get());
    // The picture is never enlarged and keeps its aspect ratio. If LOGO_MAX_WIDTH/w is 0.5 and
    // LOGO_MAX_HEIGHT/h is 0.8, the scale is 0.5; a picture inside both bounds keeps scale 1.
    double scale = std::min({ 1.0, static_cast<double>(LOGO_MAX_HEIGHT) / h, static_cast<double>(LOGO_MAX_WIDTH) / w });
    int nw = std::max(1, static_cast<int>(std::lround(w * scale)));
    int nh = std::max(1, static_cast<int>(std::lround(h * scale)));
    PixbufPtr scaled;
    // An unscaled picture shares the decoded pixbuf through an extra reference, so both smart
    // pointers can release it.
    if (nw == w && nh == h)
        scaled.reset(static_cast<GdkPixbuf*>(g_object_ref(decoded.get())));
    else
        scaled.reset(gdk_pixbuf_scale_simple(decoded.get(), nw, nh, GDK_INTERP_HYPER));
    if (!scaled)
        return refused("brand.invalid_file");

    LogoOutcome out;
    out.width = nw;
    out.height = nh;
    std::string png = encode(scaled.get(), "png", 0);
    if (png.empty())
        return refused("brand.invalid_file");
    out.dataUrl = "data:image/png;base64," + base64(png);
    if (out.dataUrl.size() <= LOGO_PNG_LIMIT)
        return out;

    PixbufPtr flat = onWhite(scaled.get());
    if (!flat)
        return refused("brand.invalid_file");
    // Quality steps through 85, 75, 65, 55, 45, stopping at the first data URL within
    // LOGO_PNG_LIMIT, so there are at most five encodes.
    int quality = 85;
    std::string jpeg = encode(flat.get(), "jpeg", quality);
    out.dataUrl = "data:image/jpeg;base64," + base64(jpeg);
    while (out.dataUrl.size() > LOGO_PNG_LIMIT && quality > 45) {
        quality -= 10;
        jpeg = encode(flat.get(), "jpeg", quality);
        out.dataUrl = "data:image/jpeg;base64," + base64(jpeg);
    }
    // Only the last encode is checked; an empty one would leave just the prefix in dataUrl.
    if (jpeg.empty())
        return refused("brand.invalid_file");
    // A JPEG above LOGO_PNG_LIMIT but within LOGO_FINAL_LIMIT is accepted; anything beyond is
    // refused.
    if (out.dataUrl.size() > LOGO_FINAL_LIMIT)
        return refused("brand.large_file");
    return out;
}

// Returns empty unless the text starts with data:, has a comma, and its metadata ends in ;base64.
// For example "data:image/png;base64,…" gives meta "image/png;base64". The base64 part is copied
// because g_base64_decode reads a NUL-terminated string.
std::string decodeDataUrl(std::string_view dataUrl)
{
    if (!startsWith(dataUrl, "data:"))
        return {};
    auto comma = dataUrl.find(',');
    if (comma == std::string_view::npos)
        return {};
    std::string_view meta = dataUrl.substr(5, comma - 5);
    if (meta.size() < 7 || meta.substr(meta.size() - 7) != ";base64")
        return {};
    std::string data(dataUrl.substr(comma + 1));
    gsize length = 0;
    guchar* decoded = g_base64_decode(data.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return out;
}

// The extra 1024 characters allow for the data: header. The decoded bytes then pass every check of
// processLogo, re-encoding included.
LogoOutcome processLogoDataUrl(std::string_view dataUrl)
{
    // Base64 is 4/3 of the bytes: anything longer cannot be a file within the limit.
    if (dataUrl.size() > LOGO_MAX_FILE_BYTES / 3 * 4 + 1024)
        return refused("brand.large_file");
    std::string bytes = decodeDataUrl(dataUrl);
    if (bytes.empty())
        return refused("brand.invalid_file");
    return processLogo(bytes);
}

// An SVG, unknown or undecodable input gives the default PixelSize. A picture whose longer side
// exceeds DECODE_MAX_SIDE is reported at its reduced decode size, and one past MAX_SOURCE_PIXELS
// gives the default.
PixelSize logoPixelSize(std::string_view dataUrl)
{
    std::string bytes = decodeDataUrl(dataUrl);
    LogoKind kind = sniffLogo(bytes);
    if (kind == LogoKind::Png || kind == LogoKind::Jpeg) {
        bool tooLarge = false;
        PixbufPtr pixbuf = decodeRaster(bytes, tooLarge);
        if (pixbuf)
            return { gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()) };
    }
    return {};
}

}
