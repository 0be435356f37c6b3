#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"
#include "docs/canvas.h"
#include "docs/layout.h"
#include "docs/postal.h"

// Pieces the printed letters share (invoice, credit note, reminder): text styles, upper-cased headings, boxes
// stacked from one origin and the recipient's address in the envelope window.
namespace fenira::docs::parts {

// Pango has no text-transform: headings are upper-cased here (Unicode-aware, so "Qtà" gives "QTÀ").
std::string upper(std::string_view text);
TextStyle ts(std::string family, double pt, double lineHeight = 1.3, int weight = 400, Rgb color = {});
// The two texts trimmed and joined by a blank, or whichever is not empty.
std::string joinBlank(const std::string& a, const std::string& b);

// Boxes drawn relative to one origin, stacked downwards.
struct Stack {
    struct Entry {
        double dx, dy;
        Text text;
        DrawFn extra;
    };
    std::vector<Entry> entries;
    double height = 0;

    void add(const Text& text, double dx, double above = 0)
    {
        height += above;
        entries.push_back({ dx, height, text, {} });
        height += text->height();
    }
    void addAt(const Text& text, double dx, double dy) { entries.push_back({ dx, dy, text, {} }); }
    void addDraw(double dx, double dy, DrawFn draw) { entries.push_back({ dx, dy, nullptr, std::move(draw) }); }
    DrawFn draw() const;
};

// The client's address in the envelope window, on white, clipped to the window.
Item windowAddressItem(const Json& client, std::string_view lang, const postal::Layout& window);

}
