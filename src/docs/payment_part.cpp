#include <algorithm>

#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "docs/docs.h"
#include "docs/qr.h"

// The payment part with receipt after the SIX "Swiss Implementation Guidelines for the QR-bill" 2.3 and the
// SIX QR-bill style guide: A6 landscape strip of 210 x 105 mm at the foot of A4, receipt 62 mm, payment part
// 148 mm, 46 mm Swiss QR Code with the 7 mm Swiss cross, Arial-metric type (Liberation Sans), 5 mm margins.
namespace fenira::docs {

namespace {

    constexpr double SLIP_H = 105;
    constexpr double RECEIPT_W = 62;
    constexpr double PAD = 5;
    constexpr double QR_SIDE = 46;
    // Where the amount sections begin in both halves (title 7 mm + information or QR section 56 mm below the 5 mm
    // margin), unless the information above runs longer.
    constexpr double AMOUNT_TOP = 68;
    const Rgb BLACK { 0, 0, 0 };
    const Rgb DASH { 0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0 };

    std::vector<std::string> splitLines(std::string_view payload)
    {
        std::vector<std::string> lines;
        std::string current;
        for (char c : payload) {
            if (c == '\n') {
                if (!current.empty() && current.back() == '\r')
                    current.pop_back();
                lines.push_back(std::move(current));
                current.clear();
            } else
                current += c;
        }
        lines.push_back(std::move(current));
        lines.resize(std::max<std::size_t>(lines.size(), 31));
        return lines;
    }

    std::string joinBlank(const std::string& a, const std::string& b)
    {
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        return a + " " + b;
    }

    // References are set in the monospace face with 0.02 em letter spacing, everything else in the sans.
    TextStyle style(double pt, double lineHeight, bool bold, double width = 0, bool mono = false)
    {
        (void)width;
        TextStyle s;
        s.family = mono ? "Liberation Mono" : "Liberation Sans";
        s.sizePt = pt;
        s.lineHeight = lineHeight;
        s.weight = bold ? 700 : 400;
        s.wrap = Wrap::Anywhere;
        if (mono)
            s.letterSpacingEm = 0.02;
        return s;
    }

    struct Writer {
        std::vector<Item>& items;
        double x;
        double w;
        double y;

        double text(const std::string& kind, const std::string& value, const TextStyle& s, double above)
        {
            y += above;
            auto box = makeText(value, s, w);
            items.push_back(Item { kind, x, y, w, box->height(), value,
                [box](cairo_t* cr, double px, double py) { box->draw(cr, px, py); } });
            y += box->height();
            return box->height();
        }
    };

    // Corner marks of an empty field (SIX style guide): 3 mm strokes, 0.3 mm thick, at each corner.
    DrawFn cornerMarks(double w, double h)
    {
        return [w, h](cairo_t* cr, double x, double y) {
            const double t = 0.3, l = 3;
            fillRect(cr, x, y, l, t, BLACK);
            fillRect(cr, x, y, t, l, BLACK);
            fillRect(cr, x + w - l, y, l, t, BLACK);
            fillRect(cr, x + w - t, y, t, l, BLACK);
            fillRect(cr, x, y + h - t, l, t, BLACK);
            fillRect(cr, x, y + h - l, t, l, BLACK);
            fillRect(cr, x + w - l, y + h - t, l, t, BLACK);
            fillRect(cr, x + w - t, y + h - l, t, l, BLACK);
        };
    }

}

Foot buildPaymentPart(std::string_view payload, std::string_view lang)
{
    const auto lines = splitLines(payload);
    auto L = [&](int number) -> const std::string& { return lines[static_cast<std::size_t>(number - 1)]; };
    auto tr = [&](std::string_view key) { return i18n::t(lang, key); };

    const std::string iban = qrbill::formatIBAN(L(4));
    std::vector<std::string> creditor { iban, L(6), joinBlank(L(7), L(8)), joinBlank(L(9), L(10)) };
    std::string reference;
    if (L(28) == "QRR")
        reference = qrbill::formatRef(L(29));
    else if (L(28) == "SCOR")
        reference = qrbill::formatScor(L(29));
    const bool hasDebtor = !L(22).empty();
    std::vector<std::string> debtor { L(22), joinBlank(L(23), L(24)), joinBlank(L(25), L(26)) };
    const std::string amount = L(19);
    const std::string currency = L(20);
    const std::string message = L(30);

    Foot foot;
    // Fold hint: one centred italic line, 1 mm above and 3 mm below.
    TextStyle hint = style(7, 1.2, false);
    hint.italic = true;
    hint.color = grey(0x66);
    hint.align = Align::Center;
    hint.wrap = Wrap::Word;
    auto hintBox = makeText(tr("qr.fold_here"), hint, PAGE_W_MM);
    foot.items.push_back(Item { "fold-hint", 0, 1, PAGE_W_MM, hintBox->height(), hintBox->text(),
        [hintBox](cairo_t* cr, double x, double y) { hintBox->draw(cr, x, y); } });
    foot.bandHeight = 1 + hintBox->height() + 3;
    foot.height = foot.bandHeight + SLIP_H;
    const double top = foot.bandHeight;
    auto& items = foot.items;

    // The slip itself: white, then the dashed cutting lines (no scissors symbol).
    items.push_back(Item { "slip", 0, top, PAGE_W_MM, SLIP_H, "", [](cairo_t* cr, double x, double y) {
                              fillRect(cr, x, y, PAGE_W_MM, SLIP_H, { 1, 1, 1 });
                          } });
    items.push_back(Item { "cut-line", 0, top, PAGE_W_MM, 0, "",
        [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x + PAGE_W_MM, y, PX_MM, DASH, 1.2); } });
    items.push_back(Item { "receipt", 0, top, RECEIPT_W, SLIP_H, "", {} });
    items.push_back(Item { "payment-part", RECEIPT_W, top, PAGE_W_MM - RECEIPT_W, SLIP_H, "", {} });
    items.push_back(Item { "receipt-edge", RECEIPT_W, top, 0, SLIP_H, "",
        [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x, y + SLIP_H, PX_MM, DASH, 1.2); } });

    // ---- Receipt ----
    {
        Writer w { items, PAD, RECEIPT_W - 2 * PAD, top + PAD };
        w.text("receipt-title", tr("qr.receipt"), style(11, 1, true), 0);
        // The information section starts below the 7 mm title section.
        w.y = std::max(w.y, top + PAD + 7 - 1.1);
        const TextStyle heading = style(6, 1.5, true);
        const TextStyle value = style(8, 1.125, false);
        w.text("receipt-heading", tr("qr.account_payable_to"), heading, 1.1);
        for (std::size_t i = 0; i < creditor.size(); ++i)
            if (!creditor[i].empty())
                w.text("receipt-value", creditor[i], value, i == 0 ? 0.3 : 0);
        if (!reference.empty()) {
            w.text("receipt-heading", tr("qr.reference"), heading, 1.1);
            w.text("receipt-value", reference, style(8, 1.125, false, 0, true), 0.3);
        }
        if (hasDebtor) {
            w.text("receipt-heading", tr("qr.payable_by"), heading, 1.1);
            bool first = true;
            for (const auto& line : debtor)
                if (!line.empty()) {
                    w.text("receipt-value", line, value, first ? 0.3 : 0);
                    first = false;
                }
        } else {
            w.text("receipt-heading", tr("qr.payable_by_blank"), heading, 1.1);
            w.y += 1;
            const double fw = w.w, fy = w.y;
            items.push_back(Item { "receipt-debtor-box", w.x, fy, fw, 18, "",
                [fw](cairo_t* cr, double x, double y) { strokeRect(cr, x, y, fw, 18, 0.5 * MM_PER_PT, BLACK); } });
            w.y += 18;
        }
        // Amount section.
        double sectionTop = std::max(top + AMOUNT_TOP, w.y + 3);
        auto currencyHeading = makeText(tr("qr.currency"), heading);
        auto currencyValue = makeText(currency, value);
        const double currencyWidth = std::max(currencyHeading->width(), currencyValue->width());
        Writer c { items, PAD, currencyWidth + 0.5, sectionTop };
        c.text("receipt-heading", tr("qr.currency"), heading, 0);
        c.text("receipt-currency", currency, value, 0.3);
        Writer a { items, PAD + currencyWidth + 5, RECEIPT_W - 2 * PAD - currencyWidth - 5, sectionTop };
        a.text("receipt-heading", tr("qr.amount"), heading, 0);
        if (amount.empty()) {
            a.y += 1;
            items.push_back(Item { "receipt-amount-box", a.x, a.y, 30, 10, "", cornerMarks(30, 10) });
        } else
            a.text("receipt-amount", amount, value, 0.3);
        // Acceptance point: 5 mm from the bottom and the right edge, right-aligned.
        TextStyle accept = style(6, 1.5, true);
        accept.align = Align::Right;
        auto box = makeText(tr("qr.acceptance_point"), accept, RECEIPT_W - 2 * PAD);
        items.push_back(Item { "acceptance-point", PAD, top + SLIP_H - PAD - box->height(), RECEIPT_W - 2 * PAD,
            box->height(), box->text(), [box](cairo_t* cr, double x, double y) { box->draw(cr, x, y); } });
    }

    // ---- Payment part ----
    {
        const double left = RECEIPT_W + PAD;
        const double leftWidth = 51;
        Writer w { items, left, leftWidth, top + PAD };
        w.text("payment-title", tr("qr.payment_section"), style(11, 1, true), 0);
        const double qrTop = w.y + 3;
        const std::string data(payload);
        auto matrix = encodeQrBill(data);
        if (matrix) {
            auto shared = std::make_shared<QrMatrix>(std::move(*matrix));
            items.push_back(Item { "qr", left, qrTop, QR_SIDE, QR_SIDE, data,
                [shared](cairo_t* cr, double x, double y) { drawQr(cr, *shared, x, y, QR_SIDE); } });
            const double flag = QR_SIDE * 7 / 46;
            items.push_back(Item { "swiss-cross", left + (QR_SIDE - flag) / 2, qrTop + (QR_SIDE - flag) / 2, flag, flag,
                "", [](cairo_t* cr, double x, double y) {
                    const double flagSide = QR_SIDE * 7 / 46;
                    drawSwissCross(cr, x - (QR_SIDE - flagSide) / 2, y - (QR_SIDE - flagSide) / 2, QR_SIDE);
                } });
        } else {
            TextStyle error = style(10, 1.2, true);
            error.color = { 0.835, 0.169, 0.118 };
            w.y = qrTop;
            w.text("qr-error", tr("qr.gen_error"), error, 0);
        }
        const TextStyle heading = style(8, 1.125, true);
        const TextStyle value = style(10, 1.1, false);
        double sectionTop = std::max(top + AMOUNT_TOP, qrTop + QR_SIDE + 3);
        auto currencyHeading = makeText(tr("qr.currency"), heading);
        auto currencyValue = makeText(currency, value);
        const double currencyWidth = std::max(currencyHeading->width(), currencyValue->width());
        Writer c { items, left, currencyWidth + 0.5, sectionTop };
        c.text("payment-heading", tr("qr.currency"), heading, 0);
        c.text("payment-currency", currency, value, 0.3);
        Writer a { items, left + currencyWidth + 5, leftWidth - currencyWidth - 5, sectionTop };
        a.text("payment-heading", tr("qr.amount"), heading, 0);
        if (amount.empty()) {
            a.y += 1;
            items.push_back(Item { "payment-amount-box", a.x, a.y, 40, 15, "", cornerMarks(40, 15) });
        } else
            a.text("payment-amount", amount, value, 0.3);

        // Information column.
        const double right = left + leftWidth + 5;
        Writer r { items, right, PAGE_W_MM - PAD - right, top + PAD - 1.2 };
        r.text("payment-heading", tr("qr.account_payable_to"), heading, 1.2);
        for (std::size_t i = 0; i < creditor.size(); ++i)
            if (!creditor[i].empty())
                r.text("payment-value", creditor[i], value, i == 0 ? 0.3 : 0);
        if (!reference.empty()) {
            r.text("payment-heading", tr("qr.reference"), heading, 1.2);
            r.text("payment-value", reference, style(10, 1.1, false, 0, true), 0.3);
        }
        if (!message.empty()) {
            r.text("payment-heading", tr("qr.additional_info"), heading, 1.2);
            r.text("payment-value", message, value, 0.3);
        }
        if (hasDebtor) {
            r.text("payment-heading", tr("qr.payable_by"), heading, 1.2);
            bool first = true;
            for (const auto& line : debtor)
                if (!line.empty()) {
                    r.text("payment-value", line, value, first ? 0.3 : 0);
                    first = false;
                }
        } else {
            r.text("payment-heading", tr("qr.payable_by_blank"), heading, 1.2);
            r.y += 1;
            items.push_back(Item { "payment-debtor-box", r.x, r.y, 60, 25, "",
                [](cairo_t* cr, double x, double y) { strokeRect(cr, x, y, 60, 25, 0.5 * MM_PER_PT, BLACK); } });
        }
    }
    return foot;
}

}
