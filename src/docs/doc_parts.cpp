/*
 * Holds the helpers the letter layouts share: Unicode upper-casing, building a text style, joining
 * two texts, and turning boxes placed relative to one origin into a single draw callback, plus the
 * envelope-window address item. The closures returned by Stack::draw and windowAddressItem capture
 * the Text shared pointers by value, so the measured boxes stay alive after the builder is gone.
 */
#include "docs/doc_parts.h"

#include <glib.h>

#include "core/util/util.h"

namespace fenira::docs::parts {

std::string upper(std::string_view text)
{
    // The whole view is folded by byte length, so it need not be null-terminated; if GLib returns
    // null, the text is kept unchanged.
    gchar* folded = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    std::string out = folded ? folded : std::string(text);
    g_free(folded);
    return out;
}

TextStyle ts(std::string family, double pt, double lineHeight, int weight, Rgb color)
{
    TextStyle s;
    s.family = std::move(family);
    s.sizePt = pt;
    s.lineHeight = lineHeight;
    s.weight = weight;
    s.color = color;
    return s;
}

std::string joinBlank(const std::string& a, const std::string& b)
{
    std::string l = util::trim(a), r = util::trim(b);
    if (l.empty())
        return r;
    if (r.empty())
        return l;
    return l + " " + r;
}

DrawFn Stack::draw() const
{
    // The entries are copied, so entries added to the Stack afterwards do not change a callback
    // already returned.
    auto copy = entries;
    return [copy](cairo_t* cr, double x, double y) {
        for (const auto& e : copy) {
            if (e.text)
                e.text->draw(cr, x + e.dx, y + e.dy);
            if (e.extra)
                e.extra(cr, x + e.dx, y + e.dy);
        }
    };
}

Item windowAddressItem(const Json& client, std::string_view lang, const postal::Layout& window)
{
    auto lines = postal::addressLines(client, std::string(lang));
    std::vector<Text> texts;
    // This line height makes the pitch exactly 4 mm: 10 pt is 3.528 mm, and 3.528 × 4 / 3.528 = 4.
    TextStyle s = ts("Liberation Sans", 10, 4 / (10 * MM_PER_PT));
    s.wrap = Wrap::Word;
    std::string joined;
    for (const auto& line : lines) {
        texts.push_back(makeText(line, s, window.width));
        // The joined string is the item's text (as in the layout dump), with lines separated by "
        // / ".
        joined += (joined.empty() ? "" : " / ") + line;
    }
    const double w = window.width, h = window.height;
    return Item { "address-window", window.x, window.y, w, h, joined, [texts, w, h](cairo_t* cr, double x, double y) {
                     fillRect(cr, x, y, w, h, { 1, 1, 1 });
                     // One clip for the whole block, so descenders of the last visible line are not cut line by line.
                     cairo_save(cr);
                     cairo_rectangle(cr, x, y, w, h);
                     cairo_clip(cr);
                     // The first line starts 4 mm below the window top; each following text starts
                     // below the previous one's full height, so a wrapped line pushes the rest
                     // down.
                     double top = y + 4;
                     for (const auto& text : texts) {
                         text->draw(cr, x, top);
                         top += text->height();
                     }
                     cairo_restore(cr);
                 } };
}

}
