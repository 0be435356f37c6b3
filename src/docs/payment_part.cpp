#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "docs/docs.h"
#include "docs/qr.h"

// The payment part with receipt after the SIX "Swiss Implementation Guidelines for the QR-bill" 2.3 and the
// SIX QR-bill style guide: A6 landscape strip of 210 x 105 mm at the foot of A4, receipt 62 mm, payment part
// 148 mm, 46 mm Swiss QR Code with the 7 mm Swiss cross, 5 mm margins, one face (Liberation Sans) for all of it.
//
// Sections, in mm from the slip's top-left corner (style guide):
//   receipt       title 5..12, information 12..68, amount 68..82, acceptance point 82..100, x 5..57
//   payment part  title 5..12 and QR code section 12..68 (code at 67/17), amount 68..90, x 67..118;
//                 information x 118..205, y 5..90; further information 90..100 (unused: no ultimate creditor
//                 and no alternative procedures are printed)
namespace fenira::docs {

namespace {

    constexpr double SLIP_H = 105;
    constexpr double RECEIPT_W = 62;
    constexpr double PAD = 5;
    constexpr double TITLE_H = 7;
    constexpr double QR_SIDE = 46;
    constexpr double QR_TOP = PAD + TITLE_H + 5;
    constexpr double AMOUNT_TOP = 68;
    constexpr double ACCEPTANCE_TOP = 82;
    constexpr double INFO_LEFT = RECEIPT_W + 56;
    // Corner marks of blank fields: 3 mm long, 0.75 pt thick.
    constexpr double CORNER = 3;
    constexpr double CORNER_LINE = 0.75 * MM_PER_PT;
    const Rgb BLACK { 0, 0, 0 };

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

    // The data string's amount ("2115.5", "2115.52") as SIX prints it: blanks between groups of three
    // digits, a point and two decimals ("2 115.52"). Anything that is not such a number stays as it is.
    std::string printedAmount(const std::string& amount)
    {
        const auto dot = amount.find('.');
        const std::string whole = amount.substr(0, dot);
        std::string decimals = dot == std::string::npos ? "" : amount.substr(dot + 1);
        auto digits = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (whole.empty() || !digits(whole) || !digits(decimals) || decimals.size() > 2)
            return amount;
        decimals.resize(2, '0');
        std::string out;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (i > 0 && (whole.size() - i) % 3 == 0)
                out += ' ';
            out += whole[i];
        }
        return out + "." + decimals;
    }

    // Every text of the slip is black Liberation Sans (Arial's metric twin), upright: the style guide allows
    // no other face, no italics and no colour.
    TextStyle style(double pt, double linePt, bool bold)
    {
        TextStyle s;
        s.family = "Liberation Sans";
        s.sizePt = pt;
        s.lineHeight = linePt / pt;
        s.weight = bold ? 700 : 400;
        s.wrap = Wrap::Anywhere;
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

    // A blank field to fill in by hand: only its four corners are marked.
    DrawFn cornerMarks(double w, double h)
    {
        return [w, h](cairo_t* cr, double x, double y) {
            const double t = CORNER_LINE, l = CORNER;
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

    // The scissors symbol that marks a cutting line of a slip sent as PDF: 5 x 3 mm, centred on the line at
    // (x, y), blades pointing along the cut (angle 0 = to the right); white behind it so the line pauses.
    void drawScissors(cairo_t* cr, double x, double y, double angle)
    {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, angle);
        fillRect(cr, -2.75, -1.6, 5.5, 3.2, { 1, 1, 1 });
        setColor(cr, BLACK);
        cairo_set_line_width(cr, 0.25);
        for (double side : { -1.0, 1.0 }) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, -1.75, side * 0.85, 0.6, 0, 2 * M_PI);
        }
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.35);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, -1.2, -0.6);
        cairo_line_to(cr, 2.5, 0.45);
        cairo_move_to(cr, -1.2, 0.6);
        cairo_line_to(cr, 2.5, -0.45);
        cairo_stroke(cr);
        cairo_restore(cr);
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
    const std::string amount = printedAmount(L(19));
    const std::string currency = L(20);
    const std::string message = L(30);

    Foot foot;
    // A slip sent as PDF has no perforation: SIX asks for the scissors symbol on the cutting lines or the
    // words "Separate before paying in" above them. Both are printed; the line above the slip, 1 mm above
    // the cut and 3 mm clear of it, is outside the payment part.
    TextStyle hint = style(7, 8.4, false);
    hint.align = Align::Center;
    hint.wrap = Wrap::Word;
    auto hintBox = makeText(tr("qr.separate_before_paying"), hint, PAGE_W_MM);
    foot.items.push_back(Item { "separate-hint", 0, 1, PAGE_W_MM, hintBox->height(), hintBox->text(),
        [hintBox](cairo_t* cr, double x, double y) { hintBox->draw(cr, x, y); } });
    foot.bandHeight = 1 + hintBox->height() + 3;
    foot.height = foot.bandHeight + SLIP_H;
    const double top = foot.bandHeight;
    auto& items = foot.items;

    // The slip itself: white, then the cutting lines (above it, and between receipt and payment part).
    items.push_back(Item { "slip", 0, top, PAGE_W_MM, SLIP_H, "", [](cairo_t* cr, double x, double y) {
                              fillRect(cr, x, y, PAGE_W_MM, SLIP_H, { 1, 1, 1 });
                          } });
    items.push_back(Item { "cut-line", 0, top, PAGE_W_MM, 0, "",
        [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x + PAGE_W_MM, y, PX_MM, BLACK, 1.2); } });
    items.push_back(Item { "receipt", 0, top, RECEIPT_W, SLIP_H, "", {} });
    items.push_back(Item { "payment-part", RECEIPT_W, top, PAGE_W_MM - RECEIPT_W, SLIP_H, "", {} });
    items.push_back(Item { "receipt-edge", RECEIPT_W, top, 0, SLIP_H, "",
        [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x, y + SLIP_H, PX_MM, BLACK, 1.2); } });
    items.push_back(Item { "scissors", PAD, top - 1.5, 5, 3, "",
        [](cairo_t* cr, double x, double y) { drawScissors(cr, x + 2.5, y + 1.5, 0); } });
    items.push_back(Item { "scissors", RECEIPT_W - 1.5, top + PAD, 3, 5, "",
        [](cairo_t* cr, double x, double y) { drawScissors(cr, x + 1.5, y + 2.5, M_PI / 2); } });

    // ---- Receipt: headings 6 pt bold, values 8 pt, both on a 9 pt pitch ----
    {
        Writer w { items, PAD, RECEIPT_W - 2 * PAD, top + PAD };
        w.text("receipt-title", tr("qr.receipt"), style(11, 11, true), 0);
        const TextStyle heading = style(6, 9, true);
        const TextStyle value = style(8, 9, false);
        w.y = top + PAD + TITLE_H;
        w.text("receipt-heading", tr("qr.account_payable_to"), heading, 0);
        for (std::size_t i = 0; i < creditor.size(); ++i)
            if (!creditor[i].empty())
                w.text("receipt-value", creditor[i], value, 0);
        if (!reference.empty()) {
            w.text("receipt-heading", tr("qr.reference"), heading, 1.1);
            w.text("receipt-value", reference, value, 0);
        }
        if (hasDebtor) {
            w.text("receipt-heading", tr("qr.payable_by"), heading, 1.1);
            for (const auto& line : debtor)
                if (!line.empty())
                    w.text("receipt-value", line, value, 0);
        } else {
            w.text("receipt-heading", tr("qr.payable_by_blank"), heading, 1.1);
            w.y += 1;
            items.push_back(Item { "receipt-debtor-box", w.x, w.y, 52, 20, "", cornerMarks(52, 20) });
            w.y += 20;
        }
        // Amount section: currency and amount side by side; a blank amount is a 30 x 10 mm field flush right.
        const double sectionTop = std::max(top + AMOUNT_TOP, w.y + 3);
        auto currencyHeading = makeText(tr("qr.currency"), heading);
        auto currencyValue = makeText(currency, value);
        const double currencyWidth = std::max(currencyHeading->width(), currencyValue->width());
        Writer c { items, PAD, currencyWidth + 0.5, sectionTop };
        c.text("receipt-heading", tr("qr.currency"), heading, 0);
        c.text("receipt-currency", currency, value, 0);
        Writer a { items, PAD + currencyWidth + 5, RECEIPT_W - 2 * PAD - currencyWidth - 5, sectionTop };
        a.text("receipt-heading", tr("qr.amount"), heading, 0);
        if (L(19).empty())
            items.push_back(
                Item { "receipt-amount-box", RECEIPT_W - PAD - 30, a.y + 0.5, 30, 10, "", cornerMarks(30, 10) });
        else
            a.text("receipt-amount", amount, value, 0);
        // Acceptance point: at the top of its section, flush right.
        TextStyle accept = style(6, 9, true);
        accept.align = Align::Right;
        auto box = makeText(tr("qr.acceptance_point"), accept, RECEIPT_W - 2 * PAD);
        items.push_back(
            Item { "acceptance-point", PAD, top + std::max(ACCEPTANCE_TOP, a.y - top + 1), RECEIPT_W - 2 * PAD,
                box->height(), box->text(), [box](cairo_t* cr, double x, double y) { box->draw(cr, x, y); } });
    }

    // ---- Payment part: headings 8 pt bold, values 10 pt, both on an 11 pt pitch ----
    {
        const double left = RECEIPT_W + PAD;
        const double leftWidth = INFO_LEFT - left;
        Writer w { items, left, leftWidth, top + PAD };
        w.text("payment-title", tr("qr.payment_section"), style(11, 11, true), 0);
        const double qrTop = top + QR_TOP;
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
            // Not part of a valid slip: the encoder failed, and the page says so in red.
            TextStyle error = style(10, 12, true);
            error.color = { 0.835, 0.169, 0.118 };
            w.y = qrTop;
            w.text("qr-error", tr("qr.gen_error"), error, 0);
        }
        const TextStyle heading = style(8, 11, true);
        const TextStyle value = style(10, 11, false);
        const double sectionTop = std::max(top + AMOUNT_TOP, qrTop + QR_SIDE + 3);
        auto currencyHeading = makeText(tr("qr.currency"), heading);
        auto currencyValue = makeText(currency, value);
        const double currencyWidth = std::max(currencyHeading->width(), currencyValue->width());
        Writer c { items, left, currencyWidth + 0.5, sectionTop };
        c.text("payment-heading", tr("qr.currency"), heading, 0);
        c.text("payment-currency", currency, value, 0);
        Writer a { items, left + currencyWidth + 5, leftWidth - currencyWidth - 5, sectionTop };
        a.text("payment-heading", tr("qr.amount"), heading, 0);
        // A blank amount is a 40 x 15 mm field, flush with the right edge of the amount section.
        if (L(19).empty())
            items.push_back(Item { "payment-amount-box", INFO_LEFT - 40, a.y + 1, 40, 15, "", cornerMarks(40, 15) });
        else
            a.text("payment-amount", amount, value, 0);

        // Information section, from the top margin down.
        Writer r { items, INFO_LEFT, PAGE_W_MM - PAD - INFO_LEFT, top + PAD };
        r.text("payment-heading", tr("qr.account_payable_to"), heading, 0);
        for (std::size_t i = 0; i < creditor.size(); ++i)
            if (!creditor[i].empty())
                r.text("payment-value", creditor[i], value, 0);
        if (!reference.empty()) {
            r.text("payment-heading", tr("qr.reference"), heading, 1.2);
            r.text("payment-value", reference, value, 0);
        }
        if (!message.empty()) {
            r.text("payment-heading", tr("qr.additional_info"), heading, 1.2);
            r.text("payment-value", message, value, 0);
        }
        if (hasDebtor) {
            r.text("payment-heading", tr("qr.payable_by"), heading, 1.2);
            for (const auto& line : debtor)
                if (!line.empty())
                    r.text("payment-value", line, value, 0);
        } else {
            r.text("payment-heading", tr("qr.payable_by_blank"), heading, 1.2);
            items.push_back(Item { "payment-debtor-box", r.x, r.y + 1, 65, 25, "", cornerMarks(65, 25) });
        }
    }
    return foot;
}

}
