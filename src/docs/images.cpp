/*
 * Turns a logo, given as a data URL or as raw bytes, into an Image that can be drawn into any box
 * on a cairo context. loadImage caps the input size. decodeDataUrl strips a data: prefix and
 * decodes a base64 or percent-escaped body. looksLikeSvg then sends the bytes either to librsvg
 * (SvgImage) or to a gdk-pixbuf loader (RasterImage). Raster pixels are copied into a
 * premultiplied cairo image surface, and a JPEG also keeps its original bytes attached as MIME
 * data. Each Image owns its surface or rsvg handle and releases it in its destructor, and any
 * failure along the way yields nullptr.
 */
#include "docs/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <string>
#include <vector>

namespace fenira::docs {

namespace {

    // Takes ownership of the surface it is given and destroys it with the object, so the caller
    // must not destroy it too.
    class RasterImage final : public Image {
    public:
        explicit RasterImage(cairo_surface_t* surface)
            : m_surface(surface)
        {
        }
        ~RasterImage() override { cairo_surface_destroy(m_surface); }
        double aspect() const override
        {
            // Width over height in pixels: a 600 x 200 surface gives 3.0.
            return static_cast<double>(cairo_image_surface_get_width(m_surface))
                / cairo_image_surface_get_height(m_surface);
        }
        void draw(cairo_t* cr, double x, double y, double w, double h) const override
        {
            const int pw = cairo_image_surface_get_width(m_surface);
            const int ph = cairo_image_surface_get_height(m_surface);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            // Scaling each axis by box size over pixel size maps the whole surface onto the box. A
            // 600 px wide image drawn 30 mm wide scales by 0.05, and a box of another proportion
            // stretches the image.
            cairo_scale(cr, w / pw, h / ph);
            cairo_set_source_surface(cr, m_surface, 0, 0);
            // This is set after the source because cairo_get_source returns the surface pattern
            // just installed; GOOD filtering smooths the resampled pixels.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            // The rectangle is in pixel units because it is drawn under the scale. save/restore
            // undoes the translate, scale and source for the caller.
            cairo_rectangle(cr, 0, 0, pw, ph);
            cairo_fill(cr);
            cairo_restore(cr);
        }

    private:
        cairo_surface_t* m_surface;
    };

    // Holds the rsvg handle, which it unrefs on destruction, and the intrinsic size found by
    // loadSvg; that size serves only for the aspect ratio.
    class SvgImage final : public Image {
    public:
        SvgImage(RsvgHandle* handle, double width, double height)
            : m_handle(handle)
            , m_width(width)
            , m_height(height)
        {
        }
        ~SvgImage() override { g_object_unref(m_handle); }
        double aspect() const override { return m_width / m_height; }
        void draw(cairo_t* cr, double x, double y, double w, double h) const override
        {
            // The viewport is given in the context's current units, so the caller's millimetre box
            // is passed straight to librsvg.
            RsvgRectangle viewport { x, y, w, h };
            cairo_save(cr);
            rsvg_handle_render_document(m_handle, cr, &viewport, nullptr);
            cairo_restore(cr);
        }

    private:
        RsvgHandle* m_handle;
        double m_width;
        double m_height;
    };

    // Input that does not start with data: is returned unchanged, so raw bytes pass through. A
    // data URL without a comma, or with an oversized body, returns an empty string, which
    // loadImage treats as failure.
    std::string decodeDataUrl(std::string_view input)
    {
        if (input.substr(0, 5) != "data:")
            return std::string(input);
        auto comma = input.find(',');
        if (comma == std::string_view::npos)
            return {};
        std::string_view meta = input.substr(5, comma - 5);
        std::string_view body = input.substr(comma + 1);
        // Base64 grows data by 4/3, so the cap is the encoded size of MAX_IMAGE_BYTES plus slack:
        // 4194304 bytes give 5592405 + 8 = 5592413 characters. loadImage checks the decoded size
        // again.
        if (body.size() > MAX_IMAGE_BYTES * 4 / 3 + 8)
            return {};
        // Only a meta part ending exactly in ;base64 (e.g. image/png;base64) is base64-decoded;
        // any other body is treated as percent-escaped text.
        if (meta.size() >= 7 && meta.substr(meta.size() - 7) == ";base64") {
            // g_base64_decode takes a NUL-terminated string, and the string_view body is not
            // terminated.
            std::string copy(body);
            gsize length = 0;
            guchar* bytes = g_base64_decode(copy.c_str(), &length);
            std::string out(reinterpret_cast<const char*>(bytes), length);
            g_free(bytes);
            return out;
        }
        // No characters are declared illegal, so the whole body is unescaped; a null result means
        // it could not be unescaped.
        gchar* unescaped = g_uri_unescape_segment(body.data(), body.data() + body.size(), nullptr);
        if (!unescaped)
            return {};
        std::string out(unescaped);
        g_free(unescaped);
        return out;
    }

    // Sniffs only the first 1024 bytes for an svg element or an XML declaration. Anything else
    // goes to the raster loader, which identifies the format from the content.
    bool looksLikeSvg(const std::string& bytes)
    {
        std::string_view head(bytes.data(), std::min<std::size_t>(bytes.size(), 1024));
        return head.find("<svg") != std::string_view::npos || head.find("<?xml") != std::string_view::npos;
    }

    // gdk-pixbuf reports the dimensions in size-prepared before it decodes the pixels, so an
    // oversized or empty image is flagged through the bool passed as user data. For example, 6001
    // x 10 sets the flag and 6000 x 6000 does not.
    void setSizeLimit(GdkPixbufLoader*, int width, int height, gpointer data)
    {
        if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width <= 0 || height <= 0)
            *static_cast<bool*>(data) = true;
    }

    cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf)
    {
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        // Four channels mean the pixbuf has alpha and map to ARGB32; three map to RGB24, whose top
        // byte cairo ignores.
        cairo_surface_t* surface
            = cairo_image_surface_create(channels == 4 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        // Cairo requires a flush before its pixel data is written directly, and mark_dirty after.
        cairo_surface_flush(surface);
        unsigned char* out = cairo_image_surface_get_data(surface);
        const int outStride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < height; ++row) {
            const guchar* in = pixels + static_cast<std::ptrdiff_t>(row) * stride;
            // Each cairo pixel is one native-endian 32-bit word with alpha in the top byte, so it
            // is written as a whole word rather than byte by byte.
            auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(row) * outStride);
            for (int column = 0; column < width; ++column) {
                const guchar* p = in + column * channels;
                // Three-channel input is opaque, and a = 255 leaves the colour unchanged.
                // Otherwise (p*a+127)/255 rounds to the nearest value: 200 at alpha 128 becomes
                // 100.
                std::uint32_t a = channels == 4 ? p[3] : 255;
                // Cairo wants premultiplied alpha.
                std::uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
                target[column] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(surface);
        return surface;
    }

    // Feeds all the bytes to the loader in one write. The pixbuf is used only if write and close
    // both succeed and the size handler did not flag the image. Errors are freed and otherwise
    // ignored, and a null result means no logo.
    std::shared_ptr<Image> loadRaster(const std::string& bytes)
    {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        bool tooLarge = false;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(setSizeLimit), &tooLarge);
        GError* error = nullptr;
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        // Close runs even after a failed write, and ok stays false if either step failed.
        ok = gdk_pixbuf_loader_close(loader, &error) && ok;
        if (error)
            g_error_free(error);
        // The loader keeps ownership of the pixbuf, so only the loader is unreffed at the end.
        GdkPixbuf* pixbuf = ok && !tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        std::shared_ptr<Image> image;
        if (pixbuf) {
            cairo_surface_t* surface = surfaceFromPixbuf(pixbuf);
            if (surface) {
                GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
                gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
                // A JPEG goes into the PDF as it is (smaller, no re-encoding).
                if (name && std::strcmp(name, "jpeg") == 0) {
                    // Cairo keeps the MIME data beyond this call, so a g_malloc'd copy is attached
                    // with g_free as its destructor. Output that does not use the JPEG data draws
                    // the decoded pixels.
                    auto* copy = static_cast<unsigned char*>(g_memdup2(bytes.data(), bytes.size()));
                    cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), g_free, copy);
                }
                g_free(name);
                image = std::make_shared<RasterImage>(surface);
            }
        }
        g_object_unref(loader);
        return image;
    }

    // Parses the SVG from memory. A handle that cannot be created, or one with no usable size,
    // yields nullptr, and the handle is released.
    std::shared_ptr<Image> loadSvg(const std::string& bytes)
    {
        GError* error = nullptr;
        RsvgHandle* handle
            = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
        if (!handle) {
            if (error)
                g_error_free(error);
            return nullptr;
        }
        gdouble width = 0, height = 0;
        // The pixel size is used when it is available and positive; otherwise the viewBox supplies
        // the proportions, so viewBox 0 0 120 40 gives an aspect of 3.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 || height <= 0) {
            // Without width/height the viewBox gives the proportions.
            gboolean hasViewBox = FALSE;
            RsvgRectangle viewBox {};
            rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
            if (!hasViewBox || viewBox.width <= 0 || viewBox.height <= 0) {
                g_object_unref(handle);
                return nullptr;
            }
            width = viewBox.width;
            height = viewBox.height;
        }
        return std::make_shared<SvgImage>(handle, width, height);
    }

}

// Input over twice MAX_IMAGE_BYTES is rejected before decoding, which leaves room for the larger
// base64 form; after decoding, empty bytes or more than MAX_IMAGE_BYTES are rejected as well.
std::shared_ptr<Image> loadImage(std::string_view dataUrlOrBytes)
{
    if (dataUrlOrBytes.empty() || dataUrlOrBytes.size() > MAX_IMAGE_BYTES * 2)
        return nullptr;
    std::string bytes = decodeDataUrl(dataUrlOrBytes);
    if (bytes.empty() || bytes.size() > MAX_IMAGE_BYTES)
        return nullptr;
    if (looksLikeSvg(bytes))
        return loadSvg(bytes);
    return loadRaster(bytes);
}

}
