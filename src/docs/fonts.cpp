/*
 * Gives each thread its own pango font map and context, restricted to the document's embedded
 * faces. The faces are written once per process into a temporary directory; on each thread's first
 * call, a fontconfig setup is built from those files and a context is made with hinting and glyph
 * rounding off. Because of this, text measures the same whatever the output device is. Keeping the
 * map and context thread_local means no pango object is shared between threads.
 */
#include "docs/fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "core/util/embedded.h"

namespace fenira::embedded {
std::span<const File> document_fonts();
}

namespace fenira::docs::detail {

namespace {

    // The embedded faces written once per process into a private directory (mode 0700) that fontconfig and
    // harfbuzz read by path; removed again when the process ends. Pango needs files: it maps faces by path.
    class FontDirectory {
    public:
        FontDirectory()
        {
            GError* error = nullptr;
            // The trailing XXXXXX is replaced to make a unique name, and GLib creates the
            // directory with mode 0700.
            gchar* dir = g_dir_make_tmp("fenira-fonts-XXXXXX", &error);
            if (!dir) {
                std::string message = error ? error->message : "unknown";
                if (error)
                    g_error_free(error);
                throw std::runtime_error("font directory: " + message);
            }
            m_path = dir;
            g_free(dir);
            for (const auto& file : embedded::document_fonts()) {
                std::string path = m_path + "/" + std::string(file.path);
                // A face that cannot be written is skipped, and fontconfig never learns of it.
                if (!g_file_set_contents(
                        path.c_str(), file.bytes.data(), static_cast<gssize>(file.bytes.size()), nullptr))
                    continue;
                m_files.push_back(path);
            }
        }
        ~FontDirectory()
        {
            // Only the files that were written are unlinked, so the directory is empty before
            // g_rmdir.
            for (const auto& file : m_files)
                g_unlink(file.c_str());
            g_rmdir(m_path.c_str());
        }
        FontDirectory(const FontDirectory&) = delete;
        FontDirectory& operator=(const FontDirectory&) = delete;

        const std::vector<std::string>& files() const { return m_files; }

    private:
        std::string m_path;
        std::vector<std::string> m_files;
    };

    const FontDirectory& fontDirectory()
    {
        // Immutable after construction; C++ guarantees one thread-safe initialisation.
        static FontDirectory directory;
        return directory;
    }

    struct ThreadFonts {
        PangoFontMap* map = nullptr;
        PangoContext* context = nullptr;
        ~ThreadFonts()
        {
            if (context)
                g_object_unref(context);
            if (map)
                g_object_unref(map);
        }
    };

    ThreadFonts& threadFonts()
    {
        thread_local ThreadFonts fonts;
        // The map is null only on the thread's first call, so the setup runs once per thread.
        if (!fonts.map) {
            // A configuration without the system's font directories: only the embedded faces exist here.
            FcConfig* config = FcConfigCreate();
            for (const auto& file : fontDirectory().files())
                FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
            fonts.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
            // The font map keeps its own reference to the configuration, so it is released right
            // after.
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts.map), config);
            FcConfigDestroy(config);

            fonts.context = pango_font_map_create_context(fonts.map);
            cairo_font_options_t* options = cairo_font_options_create();
            // With hinting off, glyph metrics do not depend on the resolution, so PDF, PNG and
            // print break lines identically.
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(fonts.context, options);
            cairo_font_options_destroy(options);
            // Glyph positions keep fractional advances, so measured widths are not snapped to
            // whole units.
            pango_context_set_round_glyph_positions(fonts.context, FALSE);
        }
        return fonts;
    }

}

PangoFontMap* threadFontMap() { return threadFonts().map; }

PangoContext* threadContext() { return threadFonts().context; }

// Lists the embedded names as stored, not the temporary paths, and does not create the font
// directory.
std::vector<std::string> embeddedFontFiles()
{
    std::vector<std::string> names;
    for (const auto& file : embedded::document_fonts())
        names.emplace_back(file.path);
    return names;
}

}
