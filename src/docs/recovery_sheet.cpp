/*
 * Lays out a one-page sheet for printing a recovery key. It holds the product name, the localized
 * title in capitals, the key centred in a framed monospace box, and a print note, stacked downward
 * from 40 mm at a 30 mm left margin. Each text is measured with makeText before it is placed, so
 * the running y advances by the real height of whatever sits above it.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/i18n/i18n.h"
#include "docs/docs.h"

namespace fenira::docs {

namespace {

    // Upper-cases with ICU under the locale named by lang, so language-specific case rules apply
    // instead of an ASCII-only mapping.
    std::string upper(std::string_view text, std::string_view lang)
    {
        std::string result;
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
            .toUpper(icu::Locale(std::string(lang).c_str()))
            .toUTF8String(result);
        return result;
    }

    // The draw closure copies the Text handle, so the measured text stays reachable for as long as
    // the item does. Its plain text also goes into the item for the layout dump.
    void addText(Page& page, std::string kind, double x, double y, double w, const Text& text)
    {
        page.items.push_back({ std::move(kind), x, y, w, text->height(), text->text(),
            [text](cairo_t* cr, double px, double py) { text->draw(cr, px, py); } });
    }

}

Document buildRecoveryKeySheet(std::string_view recoveryKey, std::string_view lang)
{
    constexpr double left = 30;
    // The text column is the page width less 30 mm on each side.
    constexpr double width = PAGE_W_MM - 2 * left;
    Document sheet;
    sheet.lang = std::string(lang);
    sheet.title = i18n::t(lang, "rk.modal_title");
    sheet.fileBase = sheet.title;
    Page page;

    TextStyle brand;
    brand.family = "Instrument Serif";
    brand.italic = true;
    brand.sizePt = 28;
    auto product = makeText("Fenira", brand, width);
    addText(page, "rk-brand", left, 40, width, product);

    TextStyle eyebrow;
    eyebrow.family = "Geist";
    eyebrow.sizePt = 9;
    eyebrow.weight = 500;
    eyebrow.letterSpacingEm = 0.18;
    eyebrow.color = grey(0x6f);
    auto title = makeText(upper(sheet.title, lang), eyebrow, width);
    double y = 40 + product->height() + 8;
    addText(page, "rk-title", left, y, width, title);
    y += title->height() + 6;

    TextStyle keyStyle;
    keyStyle.family = "Geist Mono";
    keyStyle.sizePt = 16;
    keyStyle.weight = 500;
    keyStyle.align = Align::Center;
    keyStyle.wrap = Wrap::Anywhere;
    constexpr double padding = 6;
    // Measured narrower by the padding on both sides so it fits inside the box. Wrap::Anywhere
    // lets the key break between any two characters.
    auto key = makeText(recoveryKey, keyStyle, width - 2 * padding);
    const double boxHeight = key->height() + 2 * padding;
    // The key is deliberately left out of the item text: the layout dump must never carry the secret.
    page.items.push_back(
        { "rk-key", left, y, width, boxHeight, {}, [key, boxHeight](cairo_t* cr, double x, double top) {
             // The frame width is recomputed from the page width and equals `width`. The key is
             // drawn inset by the same padding it was measured with.
             strokeRect(cr, x, top, PAGE_W_MM - 2 * left, boxHeight, 0.4, grey(0x1a));
             key->draw(cr, x + padding, top + padding);
         } });
    y += boxHeight + 8;

    TextStyle noteStyle;
    noteStyle.sizePt = 10;
    noteStyle.color = grey(0x4a);
    auto note = makeText(i18n::t(lang, "rk.print_note"), noteStyle, width);
    addText(page, "rk-note", left, y, width, note);

    sheet.pages.push_back(std::move(page));
    return sheet;
}

}
