#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "docs/canvas.h"

// The page-flow engine: blocks of unsplittable rows flow down A4 pages; tables repeat their header rows
// on every page; small blocks are kept together; flexible gaps shrink so that a foot block (the QR-bill
// payment part) stays on the last page; absolute items sit at fixed places of a page.
namespace fenira::docs {

inline constexpr double PAGE_W_MM = 210;
inline constexpr double PAGE_H_MM = 297;
// Top and bottom page margins of the body flow; the usable body height per page is 273 mm.
inline constexpr double PAGE_MARGIN_MM = 12;
// Blocks up to this height with text are never broken across pages.
inline constexpr double KEEP_TOGETHER_MAX_MM = 80;

using DrawFn = std::function<void(cairo_t* cr, double x, double y)>;

// One drawn thing at a fixed place of a page; `kind` and `text` feed the layout dump.
struct Item {
    std::string kind;
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    DrawFn draw;
};

struct Page {
    std::vector<Item> items;
};

// An unsplittable horizontal strip of a block (a table row, a line of a long paragraph, a whole small block).
struct Row {
    std::string kind;
    double h = 0;
    DrawFn draw;
    std::string text;
};

enum class Keep { Auto, Together, Split };

struct Block {
    std::string kind;
    double x = 20, w = 170;
    // Space above the block; when `flexGap` is set the gap may shrink (its normal size is `gapTop`).
    double gapTop = 0;
    bool flexGap = false;
    std::vector<Row> header; // repeated at the top of every page the block continues on
    std::vector<Row> rows;
    // Auto: kept together when at most KEEP_TOGETHER_MAX_MM high and not a table.
    Keep keep = Keep::Auto;
    double height() const;
};

// A block holding one row.
Block singleRow(std::string kind, double x, double w, double h, DrawFn draw, std::string text = {});

struct FlowOptions {
    double firstTop = PAGE_MARGIN_MM; // where the flow starts on page 1
    double top = PAGE_MARGIN_MM; // where it continues on later pages
    double bottom = PAGE_H_MM - PAGE_MARGIN_MM;
};

struct FlowResult {
    std::vector<Page> pages;
    double lastBottom = 0; // where the flow ended on its last page
};

// Lays the blocks out; `gapScale` multiplies every flexible gap (rounded to 0.1 mm).
FlowResult flow(const std::vector<Block>& blocks, const FlowOptions& options, double gapScale = 1.0);

// A foot block: items positioned relative to the foot block's top, `height` mm high, to be placed flush with
// the bottom of the sheet on the last page.
struct Foot {
    double height = 0;
    // The part of `height` above the payment slip proper (the fold hint band).
    double bandHeight = 0;
    std::vector<Item> items;
};

struct Composition {
    std::vector<Page> pages;
    double bodyBottom = 0; // bottom of the flow on its last page
    double footTop = 0; // top of the foot block (including its band)
    int footPage = -1; // index of the page carrying the foot, -1 without foot
    bool footOwnPage = false; // the foot needed a page of its own
    double gapScale = 1.0; // the flexible-gap factor used
};

// Flows the blocks and places the foot: on the last page when the body leaves the gap to the fold free above
// it, after shrinking flexible gaps in 20 steps down to 35 % if needed; else alone at the foot of a new page.
Composition compose(const std::vector<Block>& blocks, const FlowOptions& options, const std::optional<Foot>& foot);

// "NUMBER · p / n" at the top right of every page of a document of two or more pages.
void addContinuationLabels(std::vector<Page>& pages, const std::string& documentNumber);

}
