/*
 * Exercises the layout engine without invoices. flow places blocks of rows on pages within the
 * margins, keeping blocks whole and repeating table headers. compose adds a foot at the bottom of
 * the last page, either by shrinking flexible gaps or by giving the foot its own page. The output
 * functions turn pages into PNG, cairo drawing and PDF, and image loading is checked on PNG, SVG
 * and refused input.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "docs/docs.h"
#include "docs/images.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

// Header rows are 8 mm tall and named kind + "-header"; body rows carry their index as text so
// they can be told apart.
Block rowsBlock(const std::string& kind, int rows, double height, Keep keep = Keep::Auto, int headerRows = 0)
{
    Block block;
    block.kind = kind;
    block.keep = keep;
    for (int i = 0; i < headerRows; ++i)
        block.header.push_back(Row { kind + "-header", 8, {}, "" });
    for (int i = 0; i < rows; ++i)
        block.rows.push_back(Row { kind, height, {}, std::to_string(i) });
    return block;
}

// Pairs each matching item with its zero-based page index, in page order and then item order.
std::vector<std::pair<int, const Item*>> all(const FlowResult& result, const std::string& kind)
{
    std::vector<std::pair<int, const Item*>> found;
    for (std::size_t p = 0; p < result.pages.size(); ++p)
        for (const auto& item : result.pages[p].items)
            if (item.kind == kind)
                found.emplace_back(static_cast<int>(p), &item);
    return found;
}

TEST(Flow, SmallBlockMovesWholeToNextPage)
{
    FlowOptions options;
    // 250 mm of filler leaves too little room for the 4 × 10 = 40 mm of totals, so they move whole
    // to page two and start at the top margin.
    std::vector<Block> blocks { rowsBlock("filler", 1, 250), rowsBlock("totals", 4, 10) };
    auto result = flow(blocks, options);
    ASSERT_EQ(result.pages.size(), 2u);
    auto totals = all(result, "totals");
    ASSERT_EQ(totals.size(), 4u);
    for (const auto& [page, item] : totals)
        EXPECT_EQ(page, 1);
    EXPECT_DOUBLE_EQ(totals[0].second->y, PAGE_MARGIN_MM);
}

TEST(Flow, BlockTallerThanKeepLimitSplitsBetweenRows)
{
    FlowOptions options;
    // The 20 × 5 = 100 mm of notes are split, so the block starts on page one and ends on page
    // two, with each row wholly above options.bottom.
    std::vector<Block> blocks { rowsBlock("filler", 1, 240), rowsBlock("notes", 20, 5) };
    auto result = flow(blocks, options);
    auto notes = all(result, "notes");
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front().first, 0);
    EXPECT_EQ(notes.back().first, 1);
    for (const auto& [page, item] : notes)
        EXPECT_LE(item->y + item->h, options.bottom + 1e-9);
}

TEST(Flow, TableRepeatsHeaderAndNeverOrphansIt)
{
    FlowOptions options;
    // The table starts so low that only its header would fit: header and first row move together.
    std::vector<Block> blocks { rowsBlock("filler", 1, 266), rowsBlock("table", 40, 12, Keep::Split, 1) };
    auto result = flow(blocks, options);
    auto headers = all(result, "table-header");
    auto rows = all(result, "table");
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front().first, 1);
    // From page two on, every page must carry exactly one copy of the header, and page one carries
    // none.
    for (std::size_t p = 1; p < result.pages.size(); ++p) {
        int count = 0;
        for (const auto& [page, item] : headers)
            count += page == static_cast<int>(p);
        EXPECT_EQ(count, 1) << "page " << p;
    }
    for (const auto& [page, item] : headers)
        EXPECT_NE(page, 0);
}

TEST(Flow, GapDroppedAtTopOfPageAndFlexGapScaled)
{
    FlowOptions options;
    Block filler = rowsBlock("filler", 1, 270);
    Block after = rowsBlock("after", 1, 10);
    // The 14 mm gap is dropped when after starts a page; with scale 0.5 it becomes 7 mm after the
    // 10 mm block a, which gives margin + 10 + 7.
    after.gapTop = 14;
    after.flexGap = true;
    auto result = flow({ filler, after }, options);
    auto items = all(result, "after");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_DOUBLE_EQ(items[0].second->y, PAGE_MARGIN_MM);
    auto scaled = flow({ rowsBlock("a", 1, 10), after }, options, 0.5);
    EXPECT_DOUBLE_EQ(all(scaled, "after")[0].second->y, PAGE_MARGIN_MM + 10 + 7);
}

TEST(Compose, FootSharesLastPageOrTakesItsOwn)
{
    Foot foot;
    foot.bandHeight = 7;
    foot.height = 112;
    foot.items.push_back(Item { "cut", 0, 7, 210, 0, "", {} });
    FlowOptions options;
    // The foot starts at 297 - 112 = 185 mm and needs a gap of 10 - 7 = 3 mm above it.
    auto tight = compose({ rowsBlock("body", 1, 171) }, options, foot); // ends at 183, + 3 = 186 > 185
    EXPECT_TRUE(tight.footOwnPage);
    EXPECT_EQ(tight.pages.size(), 2u);
    auto fits = compose({ rowsBlock("body", 1, 170) }, options, foot); // ends at 182, + 3 = 185
    EXPECT_FALSE(fits.footOwnPage);
    EXPECT_EQ(fits.pages.size(), 1u);
    ASSERT_EQ(fits.pages[0].items.back().kind, "cut");
    // The cut item sits at y 0 inside the foot, and the page places it at 185 + 7 = 192, below the
    // 7 mm band.
    EXPECT_DOUBLE_EQ(fits.pages[0].items.back().y, 192);
}

TEST(Compose, ShrinksFlexibleGapsInSteps)
{
    Foot foot;
    foot.bandHeight = 7;
    foot.height = 112;
    FlowOptions options;
    Block gapped = rowsBlock("late", 1, 10);
    gapped.gapTop = 20;
    gapped.flexGap = true;
    // 12 + 155 + gap + 10 must stay at or below 182: even the smallest gap (35 %, 7 mm) does not fit.
    auto result = compose({ rowsBlock("body", 1, 155), gapped }, options, foot);
    EXPECT_TRUE(result.footOwnPage); // even 35 % (7 mm) ends at 184 > 182
    // When no scale fits, gapScale goes back to 1.0 for the own-page layout.
    EXPECT_DOUBLE_EQ(result.gapScale, 1.0);
    auto shrunk = compose({ rowsBlock("body", 1, 150), gapped }, options, foot); // needs gap <= 10
    EXPECT_FALSE(shrunk.footOwnPage);
    // The scale drops in steps of 0.65 / 20 from 1 toward 0.35. Step 16 gives 0.48, and 12 + 150 +
    // 9.6 + 10 = 181.6 fits; step 15 gives 0.5125, a 10.25 mm gap that ends at 182.25.
    EXPECT_NEAR(shrunk.gapScale, 1 - 0.65 * 16 / 20.0, 1e-12); // 20 × 0.48 = 9.6 is the first that fits
}

TEST(ContinuationLabels, OnlyOnMultiPageDocumentsWithNumber)
{
    std::vector<Page> one(1), two(2);
    // One page, or an empty number, adds no label; two pages with a number get one label each.
    addContinuationLabels(one, "F-1");
    EXPECT_TRUE(one[0].items.empty());
    auto unnamed = two;
    addContinuationLabels(unnamed, "");
    EXPECT_TRUE(unnamed[0].items.empty());
    addContinuationLabels(two, "F-1");
    ASSERT_EQ(two[1].items.size(), 1u);
    EXPECT_EQ(two[0].items[0].text, "F-1 · 1 / 2");
    EXPECT_EQ(two[1].items[0].text, "F-1 · 2 / 2");
}

TEST(Images, LoadsPngAndSvgAndRefusesJunk)
{
    // A 2 × 1 PNG made by cairo itself.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
    std::string png;
    // The lambda captures nothing, so it converts to cairo's write function and appends each chunk
    // to png through the closure pointer.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    auto image = loadImage(png);
    ASSERT_TRUE(image);
    // aspect is width over height, here 2 / 1.
    EXPECT_DOUBLE_EQ(image->aspect(), 2.0);

    auto svg = loadImage("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='30' "
                         "height='10'%3E%3Crect width='30' height='10'/%3E%3C/svg%3E");
    ASSERT_TRUE(svg);
    // The SVG declares 30 × 10, so its aspect is 3.
    EXPECT_DOUBLE_EQ(svg->aspect(), 3.0);

    // A PNG data URL that holds no valid image, an empty string and input above MAX_IMAGE_BYTES
    // are each refused.
    EXPECT_FALSE(loadImage("data:image/png;base64,AAAA"));
    EXPECT_FALSE(loadImage(""));
    EXPECT_FALSE(loadImage(std::string(MAX_IMAGE_BYTES + 10, 'x')));
}

TEST(Images, SvgCannotReachOutsideFiles)
{
    // An SVG that references a local file: without a base location librsvg refuses the load, the image draws
    // without it and nothing crashes.
    const std::string svg
        = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='10' height='10'>"
          "<image xlink:href='file:///etc/passwd' width='10' height='10'/></svg>";
    auto image = loadImage(svg);
    ASSERT_TRUE(image);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    image->draw(cr, 0, 0, 10, 10);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}

namespace {

TEST(Output, PngPagesAndPrintDrawingUseTheSameLayout)
{
    Document document;
    document.pages.resize(2);
    // The draw callback gets the item's top-left corner and fills a 20 × 20 square there.
    document.pages[1].items.push_back(Item { "box", 10, 10, 20, 20, "", [](cairo_t* cr, double x, double y) {
                                                fillRect(cr, x, y, 20, 20, { 0, 0, 0 });
                                            } });
    auto png = renderPagePng(document, 1, 96);
    ASSERT_TRUE(png);
    // A PNG starts with one byte followed by "PNG", so bytes 1 to 3 identify it.
    EXPECT_EQ(png->substr(1, 3), "PNG");
    // IHDR width and height at 96 dpi: 210 mm → 794 px, 297 mm → 1123 px.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>((*png)[at]) << 24) | (static_cast<unsigned char>((*png)[at + 1]) << 16)
            | (static_cast<unsigned char>((*png)[at + 2]) << 8) | static_cast<unsigned char>((*png)[at + 3]);
    };
    EXPECT_EQ(be32(16), 794u);
    EXPECT_EQ(be32(20), 1123u);
    // Index 2 is past the last of the two pages, and 0 dpi is refused.
    EXPECT_FALSE(renderPagePng(document, 2, 96));
    EXPECT_FALSE(renderPagePng(document, 0, 0));

    // A print context in points: the black square lands at 10 mm = 28.35 pt.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 596, 842);
    cairo_t* cr = cairo_create(surface);
    drawPage(document, 1, cr, PT_PER_MM);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<std::uint32_t*>(
                   cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface))[x]
            & 0xffffff;
    };
    // The square spans 10 mm to 30 mm, about 28.3 to 85 pt: (40, 40) lies inside it, while (20,
    // 20) and (90, 90) lie outside.
    EXPECT_EQ(pixel(40, 40), 0u);
    EXPECT_EQ(pixel(20, 20), 0xffffffu);
    EXPECT_EQ(pixel(90, 90), 0xffffffu);
    cairo_surface_destroy(surface);
}

TEST(Output, PdfHasOnePagePerLaidOutPage)
{
    Document document;
    document.pages.resize(3);
    auto pdf = pdfBytes(document);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->substr(0, 5), "%PDF-");
    // The PDF page tree's /Count entry states the number of pages.
    EXPECT_NE(pdf->find("/Count 3"), std::string::npos);
}

}

namespace {

TEST(Compose, FoldBandOf7_7NeedsAGapOf2_3)
{
    struct Case {
        const char* name;
        double aboveFoot; // how far above the foot block the body ends
        bool ownPage;
    };
    const Case cases[]
        = { { "ends_3_5_above", 3.5, false }, { "ends_2_above", 2, true }, { "ends_exactly_2_3_above", 2.3, false } };
    Foot foot;
    foot.bandHeight = 7.7;
    foot.height = 105 + 7.7;
    FlowOptions options;
    // footTop is 297 − 112.7 = 184.3 mm, and the body must clear it by 10 − 7.7 = 2.3 mm.
    const double footTop = PAGE_H_MM - foot.height;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row height is chosen so that the body, starting at firstTop, ends exactly aboveFoot
        // millimetres above footTop; Keep::Together keeps it in one piece.
        Block body = singleRow("body", 20, 170, footTop - c.aboveFoot - options.firstTop, {});
        body.keep = Keep::Together;
        auto result = compose({ body }, options, foot);
        EXPECT_EQ(result.footOwnPage, c.ownPage);
        EXPECT_EQ(result.pages.size(), c.ownPage ? 2u : 1u);
    }
}

}
