#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fenira::docs {

// A QR Code symbol (ISO/IEC 18004 model 2) as a square of modules, row by row.
struct QrMatrix {
    int size = 0;
    std::vector<std::uint8_t> dark;
    bool at(int row, int column) const { return dark[static_cast<std::size_t>(row * size + column)] != 0; }
};

enum class QrLevel { L, M, Q, H };

// The Swiss QR Code: one byte-mode segment holding the UTF-8 data string, level M, automatic version
// (SIX Swiss Implementation Guidelines QR-bill, section 5). Empty on encoder failure (too long, etc.).
std::optional<QrMatrix> encodeQrBill(std::string_view payload);

// A plain code (the seal): one alphanumeric segment when the text consists only of 0-9, A-Z, blank and
// $ % * + - . / :, one byte segment otherwise.
std::optional<QrMatrix> encodeQrPlain(std::string_view text, QrLevel level = QrLevel::L);

// The modules as filled squares on a white square of `side` mm at (x, y), no quiet zone.
void drawQr(cairo_t* cr, const QrMatrix& matrix, double x, double y, double side);

// The Swiss cross over a code of `codeSide` mm at (x, y), after SIX's symbol: a square of 7/46 of the side
// (7 mm on the 46 mm code) with a white border, black inside, and a white cross at its centre.
void drawSwissCross(cairo_t* cr, double x, double y, double codeSide);

}
