/*
 * Turns colour strings into RGB fractions, and lays out and draws text and simple shapes on a
 * cairo context whose user units are millimetres. A TextBox builds its pango layout once from the
 * calling thread's font context and measures its line count, widest line and line pitch right
 * away, so drawing only has to position lines. drawLines places each line centred in a fixed pitch
 * instead of pango's own spacing, which gives a slice of lines a predictable height. strokeLine
 * and strokeRect save and restore the cairo state around their width and dash; setColor and
 * fillRect leave the source colour set.
 */
#include "docs/canvas.h"

#include <algorithm>
#include <cmath>

#include "docs/fonts.h"

namespace fenira::docs {

// Maps one hex character to 0-15; any other character gives -1, which parseColor treats as a parse
// failure.
static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Rgb parseColor(std::string_view text, Rgb fallback)
{
    // Only blanks and tabs are trimmed, so a newline or any other character around the value makes
    // it fall back.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty() || text[0] != '#')
        return fallback;
    text.remove_prefix(1);
    int v[6];
    if (text.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            v[i] = hexDigit(text[static_cast<std::size_t>(i)]);
            if (v[i] < 0)
                return fallback;
        }
        // Short form: each digit is doubled, since x × 17 = x × 16 + x. For example "#f80" gives
        // 255, 136, 0, so 1.0, 0.533, 0.0.
        return { v[0] * 17 / 255.0, v[1] * 17 / 255.0, v[2] * 17 / 255.0 };
    }
    if (text.size() != 6)
        return fallback;
    for (int i = 0; i < 6; ++i) {
        v[i] = hexDigit(text[static_cast<std::size_t>(i)]);
        if (v[i] < 0)
            return fallback;
    }
    // Each pair is one byte over 255. For example "#1a2b3c" gives 26, 43, 60, so about 0.102,
    // 0.169, 0.235.
    return { (v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0 };
}

// The level is meant as 0-255; it is divided as given, with no clamping.
Rgb grey(int level) { return { level / 255.0, level / 255.0, level / 255.0 }; }

TextBox::TextBox(std::string_view text, const TextStyle& style, double widthMm)
    : m_text(text)
    , m_style(style)
{
    m_layout = pango_layout_new(detail::threadContext());
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.family.c_str());
    pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
    pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The size is absolute in user units, which are millimetres, so points are converted first: 10
    // pt is about 3.528 mm, times PANGO_SCALE.
    pango_font_description_set_absolute_size(font, style.sizePt * MM_PER_PT * PANGO_SCALE);
    pango_layout_set_font_description(m_layout, font);
    pango_font_description_free(font);

    PangoAttrList* attrs = pango_attr_list_new();
    // Em is taken relative to the font size in millimetres. For example, 0.05 em at 10 pt is about
    // 0.176 mm.
    if (style.letterSpacingEm != 0)
        pango_attr_list_insert(attrs,
            pango_attr_letter_spacing_new(
                static_cast<int>(style.letterSpacingEm * style.sizePt * MM_PER_PT * PANGO_SCALE)));
    // Ligatures, contextual alternates and tabular figures are glyphs without a character of their own: the
    // PDF writer puts them into a second subset of the face (Identity-H), which adds a font program per face
    // and page. Plain glyphs keep each face in one subset.
    pango_attr_list_insert(attrs,
        pango_attr_font_features_new(
            style.tabularFigures ? "liga 0, clig 0, calt 0, tnum 1" : "liga 0, clig 0, calt 0"));
    pango_layout_set_attributes(m_layout, attrs);
    pango_attr_list_unref(attrs);

    // A width of zero or less leaves the layout unbounded: it has no wrapping, and only explicit
    // newlines break lines.
    if (widthMm > 0) {
        pango_layout_set_width(m_layout, static_cast<int>(widthMm * PANGO_SCALE));
        pango_layout_set_wrap(m_layout, style.wrap == Wrap::Anywhere ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
    }
    pango_layout_set_alignment(m_layout,
        style.align == Align::Center      ? PANGO_ALIGN_CENTER
            : style.align == Align::Right ? PANGO_ALIGN_RIGHT
                                          : PANGO_ALIGN_LEFT);
    // Justification only has an effect against a set width, so it is skipped without one.
    if (style.justify && widthMm > 0)
        pango_layout_set_justify(m_layout, TRUE);
    pango_layout_set_text(m_layout, m_text.c_str(), static_cast<int>(m_text.size()));

    // The pitch is the fixed row height of every line: 10 pt at 1.3 gives 3.528 × 1.3 ≈ 4.586 mm.
    m_pitch = style.sizePt * MM_PER_PT * style.lineHeight;
    // Pango reports one line even for empty text, so empty text is forced to 0 lines, which makes
    // height() 0 and drawLines draw nothing.
    m_lines = m_text.empty() ? 0 : pango_layout_get_line_count(m_layout);
    PangoRectangle logical;
    pango_layout_get_extents(m_layout, nullptr, &logical);
    // Logical extents are in pango units; dividing by PANGO_SCALE gives millimetres.
    m_width = m_text.empty() ? 0 : static_cast<double>(logical.width) / PANGO_SCALE;
}

TextBox::~TextBox()
{
    if (m_layout)
        g_object_unref(m_layout);
}

void TextBox::draw(cairo_t* cr, double x, double y) const { drawLines(cr, x, y, 0, m_lines); }

void TextBox::drawLines(cairo_t* cr, double x, double y, int firstLine, int count) const
{
    if (m_lines == 0)
        return;
    setColor(cr, m_style.color);
    PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
    int index = 0;
    // Every line is visited, but only indices in [firstLine, firstLine + count) are drawn; a count
    // running past the end simply stops at the last line.
    do {
        if (index >= firstLine && index < firstLine + count) {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            PangoRectangle lineLogical;
            pango_layout_line_get_extents(line, nullptr, &lineLogical);
            // A line's logical y is negative above the baseline, so negating it gives the ascent.
            double ascent = -static_cast<double>(lineLogical.y) / PANGO_SCALE;
            double lineHeight = static_cast<double>(lineLogical.height) / PANGO_SCALE;
            // Rows are counted from firstLine, so the first drawn line of a slice sits at y.
            double top = y + (index - firstLine) * m_pitch;
            // The line box is centred in its pitch. For example, with a 4.586 mm pitch and a 3.6
            // mm line, the line starts 0.493 mm below the row top, and the baseline sits the
            // ascent below that.
            double baseline = top + (m_pitch - lineHeight) / 2 + ascent;
            // The iterator's line x carries the offset from centre or right alignment within the
            // layout width.
            cairo_move_to(cr, x + static_cast<double>(logical.x) / PANGO_SCALE, baseline);
            pango_cairo_show_layout_line(cr, line);
        }
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

Text makeText(std::string_view text, const TextStyle& style, double widthMm)
{
    // The box is shared, so several draw closures can hold the same measured text.
    return std::make_shared<TextBox>(text, style, widthMm);
}

void setColor(cairo_t* cr, const Rgb& color) { cairo_set_source_rgb(cr, color.r, color.g, color.b); }

void fillRect(cairo_t* cr, double x, double y, double w, double h, const Rgb& color)
{
    setColor(cr, color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void strokeLine(
    cairo_t* cr, double x1, double y1, double x2, double y2, double widthMm, const Rgb& color, double dashMm)
{
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_line_width(cr, widthMm);
    if (dashMm > 0) {
        // Dashes and gaps have equal length, starting with a dash.
        double dashes[] = { dashMm, dashMm };
        cairo_set_dash(cr, dashes, 2, 0);
    }
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void strokeRect(cairo_t* cr, double x, double y, double w, double h, double widthMm, const Rgb& color)
{
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_line_width(cr, widthMm);
    // The path is inset by half the line width so the stroke stays inside w × h. For example, a 10
    // mm box with a 0.5 mm line strokes from 0.25 to 9.75.
    cairo_rectangle(cr, x + widthMm / 2, y + widthMm / 2, w - widthMm, h - widthMm);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}
