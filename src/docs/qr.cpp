#include "docs/qr.h"

#include <qrencode.h>

#include <string>

#include "docs/canvas.h"

namespace fenira::docs {

static QRecLevel toQrencode(QrLevel level)
{
    switch (level) {
    case QrLevel::L:
        return QR_ECLEVEL_L;
    case QrLevel::M:
        return QR_ECLEVEL_M;
    case QrLevel::Q:
        return QR_ECLEVEL_Q;
    case QrLevel::H:
        return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_L;
}

static std::optional<QrMatrix> encodeSegment(std::string_view data, QRencodeMode mode, QrLevel level)
{
    if (data.empty())
        return std::nullopt;
    QRinput* input = QRinput_new2(0, toQrencode(level));
    if (!input)
        return std::nullopt;
    if (QRinput_append(input, mode, static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()))
        != 0) {
        QRinput_free(input);
        return std::nullopt;
    }
    QRcode* code = QRcode_encodeInput(input);
    QRinput_free(input);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return matrix;
}

std::optional<QrMatrix> encodeQrBill(std::string_view payload) { return encodeSegment(payload, QR_MODE_8, QrLevel::M); }

static bool alphanumericOnly(std::string_view text)
{
    static constexpr std::string_view allowed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    for (char c : text)
        if (allowed.find(c) == std::string_view::npos)
            return false;
    return true;
}

std::optional<QrMatrix> encodeQrPlain(std::string_view text, QrLevel level)
{
    return encodeSegment(text, alphanumericOnly(text) ? QR_MODE_AN : QR_MODE_8, level);
}

// The outline of the dark modules as closed loops on the module grid, dark on the right of each edge (y down),
// corners only: a region of any shape costs its corners, not a rectangle per run. Filled with the non-zero
// rule, holes (wound the other way) stay light.
static std::vector<std::vector<std::pair<int, int>>> darkOutline(const QrMatrix& matrix)
{
    const int n = matrix.size;
    const int side = n + 1;
    auto dark = [&](int row, int column) {
        return row >= 0 && column >= 0 && row < n && column < n && matrix.at(row, column);
    };
    // Outgoing boundary edges per grid vertex, as directions 0 east, 1 south, 2 west, 3 north.
    std::vector<std::vector<int>> out(static_cast<std::size_t>(side * side));
    auto add = [&](int x, int y, int direction) { out[static_cast<std::size_t>(y * side + x)].push_back(direction); };
    std::size_t edges = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (!dark(r, c))
                continue;
            if (!dark(r - 1, c))
                add(c, r, 0), ++edges;
            if (!dark(r, c + 1))
                add(c + 1, r, 1), ++edges;
            if (!dark(r + 1, c))
                add(c + 1, r + 1, 2), ++edges;
            if (!dark(r, c - 1))
                add(c, r + 1, 3), ++edges;
        }
    static constexpr int DX[] = { 1, 0, -1, 0 };
    static constexpr int DY[] = { 0, 1, 0, -1 };
    std::vector<std::vector<std::pair<int, int>>> loops;
    for (int start = 0; start < side * side && edges > 0; ++start) {
        while (!out[static_cast<std::size_t>(start)].empty()) {
            std::vector<std::pair<int, int>> loop;
            int x = start % side, y = start / side;
            int previous = -1;
            while (true) {
                auto& choices = out[static_cast<std::size_t>(y * side + x)];
                if (choices.empty())
                    break;
                // Where two regions touch at a corner, keep turning right: each region closes on its own.
                std::size_t pick = 0;
                if (previous >= 0)
                    for (std::size_t k = 0; k < choices.size(); ++k)
                        if (choices[k] == (previous + 1) % 4)
                            pick = k;
                const int direction = choices[pick];
                choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(pick));
                --edges;
                if (direction != previous)
                    loop.emplace_back(x, y);
                previous = direction;
                x += DX[direction];
                y += DY[direction];
            }
            if (!loop.empty())
                loops.push_back(std::move(loop));
        }
    }
    return loops;
}

void drawQr(cairo_t* cr, const QrMatrix& matrix, double x, double y, double side)
{
    fillRect(cr, x, y, side, side, { 1, 1, 1 });
    if (matrix.size <= 0)
        return;
    // The outline is drawn in module units on a recording surface that is then painted scaled: the PDF gets one
    // form whose path has small integer coordinates instead of long decimals. One path, filled once, without
    // antialiasing: no hairline seams between neighbouring modules.
    const int n = matrix.size;
    cairo_rectangle_t extents { 0, 0, static_cast<double>(n), static_cast<double>(n) };
    cairo_surface_t* modules = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* m = cairo_create(modules);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(m, CAIRO_FILL_RULE_WINDING);
    for (const auto& loop : darkOutline(matrix)) {
        cairo_move_to(m, loop.front().first, loop.front().second);
        for (std::size_t i = 1; i < loop.size(); ++i)
            cairo_line_to(m, loop[i].first, loop[i].second);
        cairo_close_path(m);
    }
    cairo_set_source_rgb(m, 0, 0, 0);
    cairo_fill(m);
    cairo_destroy(m);

    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, side / n, side / n);
    cairo_set_source_surface(cr, modules, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(modules);
}

void drawSwissCross(cairo_t* cr, double x, double y, double codeSide)
{
    // Proportions of SIX's graphic, which is 19.8 units for 7 mm: white from the edge to 1.418 units, black
    // inside, white bars of 3.3 x 11 units crossing at the centre.
    const double side = codeSide * 7 / 46;
    const double unit = side / 19.8;
    const double left = x + (codeSide - side) / 2;
    const double top = y + (codeSide - side) / 2;
    const double border = 1.418 * unit;
    fillRect(cr, left, top, side, side, { 1, 1, 1 });
    fillRect(cr, left + border, top + border, side - 2 * border, side - 2 * border, { 0, 0, 0 });
    const double thick = 3.3 * unit;
    const double length = 11 * unit;
    const double cx = left + side / 2;
    const double cy = top + side / 2;
    fillRect(cr, cx - thick / 2, cy - length / 2, thick, length, { 1, 1, 1 });
    fillRect(cr, cx - length / 2, cy - thick / 2, length, thick, { 1, 1, 1 });
}

}
