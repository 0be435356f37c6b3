/*
 * Renders laid-out pages with cairo: drawPage scales millimetres to the target's units, fills a
 * white sheet and lets each item draw itself, and both the PDF and PNG paths go through it. Output
 * is collected in memory through appendBytes, so writePdf only touches the disk after rendering
 * succeeded. layoutDump gives a text listing of every item's page and box.
 */
#include <cairo-pdf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <sstream>

#include "docs/docs.h"

namespace fenira::docs {

// Saving and restoring around each call keeps one item's colour, font or transform from leaking
// into the next; items without a draw function are skipped.
static void drawItems(const Page& page, cairo_t* cr)
{
    for (const auto& item : page.items) {
        if (!item.draw)
            continue;
        cairo_save(cr);
        item.draw(cr, item.x, item.y);
        cairo_restore(cr);
    }
}

void drawPage(const Document& document, int index, cairo_t* cr, double unitsPerMm)
{
    if (index < 0 || static_cast<std::size_t>(index) >= document.pages.size())
        return;
    cairo_save(cr);
    // Item coordinates are in mm; pdfBytes passes PT_PER_MM, and PNG output at 300 dpi passes
    // about 11.81 pixels per mm.
    cairo_scale(cr, unitsPerMm, unitsPerMm);
    fillRect(cr, 0, 0, PAGE_W_MM, PAGE_H_MM, { 1, 1, 1 });
    drawItems(document.pages[static_cast<std::size_t>(index)], cr);
    cairo_restore(cr);
}

static cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    // Never reports failure, so any stream error comes from cairo itself.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

Result<std::string> pdfBytes(const Document& document)
{
    std::string bytes;
    cairo_surface_t* surface
        = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, PAGE_W_MM * PT_PER_MM, PAGE_H_MM * PT_PER_MM);
    if (!document.title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Fenira");
    cairo_t* cr = cairo_create(surface);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        drawPage(document, static_cast<int>(i), cr, PT_PER_MM);
        cairo_show_page(cr);
    }
    // The context status is read before the context is destroyed; finishing the surface flushes
    // the rest of the PDF into `bytes`, and its status is checked only if drawing succeeded.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(ErrorCode::PdfRender, cairo_status_to_string(status));
    return bytes;
}

Result<void> writePdf(const Document& document, const std::string& path)
{
    auto bytes = pdfBytes(document);
    if (!bytes)
        return tl::make_unexpected(bytes.error());
    // Replace the file only once it is complete: a temporary file beside it, then rename.
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), bytes->data(), static_cast<gssize>(bytes->size()), &error)) {
        // The message is copied before the GError is freed.
        std::string detail = error ? error->message : "write failed";
        if (error)
            g_error_free(error);
        return fail(ErrorCode::PdfWrite, detail);
    }
    return {};
}

Result<std::string> renderPagePng(const Document& document, int index, double dpi)
{
    if (index < 0 || static_cast<std::size_t>(index) >= document.pages.size())
        return fail(ErrorCode::PageOutOfRange);
    // Written as !(dpi > 0) so that NaN is rejected as well as zero and negative values.
    if (!(dpi > 0) || dpi > 1200)
        return fail(ErrorCode::BadResolution);
    const double unitsPerMm = dpi / 25.4;
    // Rounded to the nearest pixel: 300 dpi gives 2480 × 3508.
    const int width = static_cast<int>(PAGE_W_MM * unitsPerMm + 0.5);
    const int height = static_cast<int>(PAGE_H_MM * unitsPerMm + 0.5);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    drawPage(document, index, cr, unitsPerMm);
    cairo_destroy(cr);
    std::string bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(ErrorCode::PngRender, cairo_status_to_string(status));
    return bytes;
}

std::string layoutDump(const Document& document)
{
    std::ostringstream out;
    char buffer[128];
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        for (const auto& item : document.pages[p].items) {
            std::snprintf(buffer, sizeof buffer, "%zu %s %.2f %.2f %.2f %.2f", p + 1, item.kind.c_str(), item.x, item.y,
                item.w, item.h);
            out << buffer;
            // Each item gives one line: the 1-based page, kind, then x, y, w and h with two
            // decimals. Text follows except for qr items, with newlines replaced by spaces so that
            // each item stays on a single line.
            if (!item.text.empty() && item.kind != "qr") {
                std::string text = item.text;
                for (auto& c : text)
                    if (c == '\n')
                        c = ' ';
                out << ' ' << text;
            }
            out << '\n';
        }
    }
    return out.str();
}

}
