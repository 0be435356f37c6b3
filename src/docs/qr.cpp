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

void drawQr(cairo_t* cr, const QrMatrix& matrix, double x, double y, double side)
{
    fillRect(cr, x, y, side, side, { 1, 1, 1 });
    if (matrix.size <= 0)
        return;
    const double module = side / matrix.size;
    // Runs of dark modules in one path, filled once: no hairline seams between neighbouring modules.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (int row = 0; row < matrix.size; ++row) {
        int column = 0;
        while (column < matrix.size) {
            if (!matrix.at(row, column)) {
                ++column;
                continue;
            }
            int end = column;
            while (end < matrix.size && matrix.at(row, end))
                ++end;
            cairo_rectangle(cr, x + column * module, y + row * module, (end - column) * module, module);
            column = end;
        }
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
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
