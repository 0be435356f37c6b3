/*
 * Flows blocks of rows down pages, turning each row into an Item with page coordinates in mm, then
 * optionally attaches a foot block to the last page and labels multi-page documents. flow walks
 * the blocks once, tracking a running y and whether the current page holds anything yet; each
 * block is placed whole or split row by row with its header repeated. compose reruns flow with
 * smaller gap factors until the body ends far enough above the foot.
 */
#include "docs/layout.h"

#include <algorithm>
#include <cmath>

namespace fenira::docs {

static double sumRows(const std::vector<Row>& rows)
{
    double total = 0;
    for (const auto& row : rows)
        total += row.h;
    return total;
}

double Block::height() const { return sumRows(header) + sumRows(rows); }

// The block and its only row both take `kind`; it is copied into the block before being moved into
// the row.
Block singleRow(std::string kind, double x, double w, double h, DrawFn draw, std::string text)
{
    Block block;
    block.kind = kind;
    block.x = x;
    block.w = w;
    block.rows.push_back(Row { std::move(kind), h, std::move(draw), std::move(text) });
    return block;
}

// Rounds to 0.1 mm, e.g. a 4 mm gap at factor 0.9675 gives 3.87, then 38.7 rounds to 39, so 3.9.
static double round1(double value) { return std::round(value * 10) / 10; }

static void place(Page& page, const Block& block, const Row& row, double y)
{
    page.items.push_back(
        Item { row.kind.empty() ? block.kind : row.kind, block.x, y, block.w, row.h, row.text, row.draw });
}

FlowResult flow(const std::vector<Block>& blocks, const FlowOptions& options, double gapScale)
{
    FlowResult result;
    result.pages.emplace_back();
    double y = options.firstTop;
    // Page 1 starts at firstTop and later pages at top; pageRoom uses top, so it is the room of a
    // continuation page.
    const double pageRoom = options.bottom - options.top;
    bool pageEmpty = true;

    auto newPage = [&] {
        result.pages.emplace_back();
        y = options.top;
        pageEmpty = true;
    };

    for (const auto& block : blocks) {
        if (block.rows.empty() && block.header.empty())
            continue;
        double gap = block.flexGap ? round1(block.gapTop * gapScale) : block.gapTop;
        const double headerHeight = sumRows(block.header);
        const double total = block.height();
        // A block taller than a page's room is split even when marked Together, since it could
        // never fit whole anywhere.
        bool together = block.keep == Keep::Together
            || (block.keep == Keep::Auto && block.header.empty() && total <= KEEP_TOGETHER_MAX_MM);
        if (together && total > pageRoom)
            together = false;

        // A gap at the top of a fresh page is dropped, as in print layout.
        auto gapHere = [&] { return pageEmpty ? 0.0 : gap; };

        if (together) {
            // The 1e-9 slack lets a block ending exactly at the bottom stay on the page despite
            // floating-point error.
            if (y + gapHere() + total > options.bottom + 1e-9)
                newPage();
            y += gapHere();
            for (const auto& row : block.header) {
                place(result.pages.back(), block, row, y);
                y += row.h;
            }
            for (const auto& row : block.rows) {
                place(result.pages.back(), block, row, y);
                y += row.h;
            }
            pageEmpty = false;
            continue;
        }

        // Splittable: the header and the first row go together; every row is whole on one page.
        bool first = true;
        for (const auto& row : block.rows) {
            double need = row.h + (first ? headerHeight : 0);
            double lead = first ? gapHere() : 0;
            // The first row on a page carries the header's height, so the header never sits alone
            // at a page bottom. A row is never moved off an empty page, so one taller than the
            // room overruns the bottom instead of opening pages endlessly.
            if (y + lead + need > options.bottom + 1e-9 && !pageEmpty) {
                newPage();
                lead = 0;
                first = true;
            }
            y += lead;
            if (first) {
                for (const auto& head : block.header) {
                    place(result.pages.back(), block, head, y);
                    y += head.h;
                }
                first = false;
            }
            place(result.pages.back(), block, row, y);
            y += row.h;
            pageEmpty = false;
            // The next row that does not fit starts a page, which repeats the header.
            if (y + 1e-9 >= options.bottom)
                first = true;
        }
        // A row that did not fit opened a page: the header must be repeated there too.
        if (first && block.rows.empty() && !block.header.empty()) {
            // Only a block with header rows and no body rows reaches this with first still true;
            // its header is placed once, after the gap.
            y += gapHere();
            for (const auto& head : block.header) {
                place(result.pages.back(), block, head, y);
                y += head.h;
            }
            pageEmpty = false;
        }
    }
    result.lastBottom = y;
    return result;
}

Composition compose(const std::vector<Block>& blocks, const FlowOptions& options, const std::optional<Foot>& foot)
{
    Composition composition;
    if (!foot) {
        FlowResult result = flow(blocks, options);
        composition.pages = std::move(result.pages);
        composition.bodyBottom = result.lastBottom;
        return composition;
    }

    // The body must end this far above the fold band; a taller band needs less extra space.
    const double gapToFold = std::max(1.5, 10.0 - foot->bandHeight);
    const double footTop = PAGE_H_MM - foot->height;
    auto fits = [&](const FlowResult& result) { return result.lastBottom + gapToFold <= footTop + 1e-9; };

    double scale = 1.0;
    FlowResult result = flow(blocks, options, scale);
    if (!fits(result)) {
        bool found = false;
        // Candidates fall linearly from 0.9675 at step 1 to 0.35 at step 20; the first that fits
        // is kept, leaving gaps as close to normal as possible.
        for (int step = 1; step <= 20; ++step) {
            double candidate = 1 - 0.65 * step / 20.0;
            FlowResult shrunk = flow(blocks, options, candidate);
            if (fits(shrunk)) {
                result = std::move(shrunk);
                scale = candidate;
                found = true;
                break;
            }
        }
        if (!found)
            result = flow(blocks, options, 1.0);
    }

    composition.gapScale = scale;
    composition.bodyBottom = result.lastBottom;
    composition.pages = std::move(result.pages);
    // When no factor made room, the foot goes alone on an appended empty page.
    if (!fits(FlowResult { {}, composition.bodyBottom })) {
        composition.pages.emplace_back();
        composition.footOwnPage = true;
    }
    composition.footTop = footTop;
    composition.footPage = static_cast<int>(composition.pages.size()) - 1;
    // Each copied item is shifted to page coordinates, e.g. y 3 in a 110 mm foot lands at 190 mm.
    for (auto item : foot->items) {
        item.y += footTop;
        composition.pages.back().items.push_back(std::move(item));
    }
    return composition;
}

void addContinuationLabels(std::vector<Page>& pages, const std::string& documentNumber)
{
    if (documentNumber.empty() || pages.size() < 2)
        return;
    const std::size_t count = pages.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::string label = documentNumber + " · " + std::to_string(i + 1) + " / " + std::to_string(count);
        TextStyle style;
        style.family = "Liberation Sans";
        style.sizePt = 7;
        style.lineHeight = 1;
        style.color = grey(110);
        auto text = makeText(label, style);
        const double width = text->width();
        // Right-aligned at x 190 mm, baseline at 7 mm.
        const double top = 7 - 7 * MM_PER_PT * 0.8;
        pages[i].items.push_back(Item { "continuation-label", 190 - width, top, width, text->height(), label,
            [text](cairo_t* cr, double x, double y) { text->draw(cr, x, y); } });
    }
}

}
