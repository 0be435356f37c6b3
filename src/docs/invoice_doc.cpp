/*
 * Builds the laid-out Document for an invoice or a credit note from an InvoiceDocInput.
 * buildInvoiceDocument fills a Ctx with the language, accent colour, currency, status flags and
 * appearance, then appends Blocks in reading order, each made by one helper from that Ctx. compose
 * turns the blocks, together with an optional payment-part Foot, into pages. With a postal window
 * layout, a compact header and a spacer replace the normal header and the bill-to block, and the
 * window address is added afterwards as an absolute item on page 1. Each helper measures its texts
 * first and captures them in draw closures, so every Row's height is fixed before composition.
 */
#include <glib.h>

#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"
#include "docs/doc_parts.h"
#include "docs/docs.h"
#include "docs/images.h"
#include "docs/postal.h"
#include "docs/qr.h"

// The printed invoice and credit note: header (normal, or compact for window envelopes), bill-to block or
// window spacer, notes, lines table, totals, instalment plan, legal footer, bank details or paid notice, and
// the QR-bill payment part at the foot of the last page.
namespace fenira::docs {

namespace {

    using parts::joinBlank;
    using parts::Stack;
    using parts::ts;
    using parts::upper;

    // Left edge and content width in millimetres, shared by every block; all column widths below
    // are carved out of WIDTH.
    constexpr double LEFT = 20;
    constexpr double WIDTH = 170;
    const std::string SANS = "Geist";
    const std::string MONO = "Geist Mono";

    // Column headings of the lines table: dictionary keys, worded in the document's language like every other text.
    constexpr std::string_view H_CODE = "invoice.col_code";
    constexpr std::string_view H_DESC = "invoice.col_description";
    constexpr std::string_view H_QTY = "invoice.col_qty";
    constexpr std::string_view H_PRICE = "invoice.col_price";
    constexpr std::string_view H_DISC = "invoice.col_discount";
    constexpr std::string_view H_VAT = "invoice.col_vat";
    constexpr std::string_view H_TOTAL = "invoice.col_total";

    std::string heading(std::string_view key, std::string_view lang) { return i18n::t(lang, key); }

    std::string rateText(double rate) { return util::jsNumberToString(rate) + "%"; }

    // The closure holds its own copy of the Text handle, so it can run after the caller returns.
    DrawFn drawText(const Text& text)
    {
        return [text](cairo_t* cr, double x, double y) { text->draw(cr, x, y); };
    }

    // Passed by reference to every block builder. `in` refers to the caller's input, so a Ctx must
    // not outlive it. tr, money and moneySigned apply the document's language and currency.
    struct Ctx {
        const InvoiceDocInput& in;
        std::string lang;
        Rgb accent;
        Rgb muted = grey(0x6f);
        std::string currency;
        bool creditNote = false;
        bool paid = false;
        DocAppearance look;
        std::string tr(std::string_view key, const i18n::Vars& vars = {}) const { return i18n::t(lang, key, vars); }
        std::string money(double amount) const { return util::fmtMoney(amount, currency); }
        std::string moneySigned(double amount) const { return util::fmtMoneySigned(amount, currency); }
    };

    // Keeps only the first ten characters of paidAt, which drops any time part of a timestamp,
    // before numeric date formatting.
    std::string paidDate(const Json& invoice)
    {
        std::string paidAt = util::str(invoice, "paidAt");
        return util::fmtDateNumeric(paidAt.substr(0, 10));
    }

    // Title, number, dates: the meta column of both header variants.
    Stack metaColumn(const Ctx& c, double width, double titlePt, double numberPt, double linePt)
    {
        // Title, number and one date row are stacked right-aligned at x 0 across the given width.
        // The caller chooses the sizes: 7.5/20/8.5 pt in the normal header and 6.5/15/7.5 pt in
        // the compact one.
        Stack s;
        TextStyle title = ts(MONO, titlePt, 1.3, 400, c.muted);
        title.align = Align::Right;
        title.letterSpacingEm = 0.12;
        s.add(makeText(upper(c.tr(c.creditNote ? "cn.section" : "invoice.singular")), title, width), 0);
        TextStyle number = ts(SANS, numberPt, 1.15, 600, c.accent);
        number.align = Align::Right;
        // Wrapping anywhere lets a long invoice number without spaces still break inside the
        // narrow column.
        number.wrap = Wrap::Anywhere;
        s.add(makeText(util::text(c.in.invoice, "number"), number, width), 0, 0.5);
        TextStyle line = ts(SANS, linePt, 1.45);
        line.align = Align::Right;
        // A row whose value is empty is dropped together with its label.
        auto row = [&](const std::string& label, const std::string& value) {
            if (value.empty())
                return;
            s.add(makeText(label + "  " + value, line, width), 0);
        };
        // Leaves one extra millimetre between the number and the date rows.
        s.height += 1;
        row(c.tr("invoice.date"), util::fmtDateNumeric(util::str(c.in.invoice, "date")));
        // A credit note shows the invoice it refers to, using the input's relatedNumber first and
        // the invoice field otherwise. A paid invoice shows its payment date, and any other
        // invoice its due date.
        if (c.creditNote) {
            std::string related
                = c.in.relatedNumber.empty() ? util::text(c.in.invoice, "relatedInvoiceNumber") : c.in.relatedNumber;
            row(c.tr("cn.refers_to"), related);
        } else if (c.paid)
            row(c.tr("invoice.paid_on"), paidDate(c.in.invoice));
        else
            row(c.tr("invoice.due_date"), util::fmtDateNumeric(util::str(c.in.invoice, "dueDate")));
        return s;
    }

    // The seal's QR code, `side` mm square; nothing when it cannot be encoded.
    DrawFn sealQr(const SealView& seal, double side)
    {
        // Level L is the lowest error correction, which gives the fewest modules for the text. The
        // matrix moves into a shared_ptr so every copy of the closure shares it; an empty DrawFn
        // tells callers to skip the QR.
        auto matrix = encodeQrPlain(seal.qrText, QrLevel::L);
        if (!matrix)
            return {};
        auto shared = std::make_shared<QrMatrix>(std::move(*matrix));
        return [shared, side](cairo_t* cr, double x, double y) { drawQr(cr, *shared, x, y, side); };
    }

    // Sizes the logo to the given height and, if that is wider than maxWidth, to maxWidth with the
    // height taken from the aspect. A 4:1 logo 15 mm high is 60 mm wide, so with maxWidth 40 it
    // becomes 40 x 10. usedWidth returns that width, or 0 without a logo, for placing text beside
    // it.
    void logoBox(Stack& s, const std::shared_ptr<Image>& logo, double height, double maxWidth, double& usedWidth)
    {
        usedWidth = 0;
        if (!logo)
            return;
        double w = height * logo->aspect(), h = height;
        if (w > maxWidth) {
            w = maxWidth;
            h = w / logo->aspect();
        }
        usedWidth = w;
        s.addDraw(0, 0, [logo, w, h](cairo_t* cr, double x, double y) { logo->draw(cr, x, y, w, h); });
        // The stack grows to the logo height but never shrinks.
        s.height = std::max(s.height, h);
    }

    // Builds two columns: the issuer on the left and a 55 mm meta column on the right, 10 mm
    // apart, so the left column is 170 - 55 - 10 = 105 mm. The issuer text starts 5 mm right of
    // the logo, or at 0 without one.
    Block normalHeader(const Ctx& c, const std::shared_ptr<Image>& logo)
    {
        const Json& cfg = c.in.config;
        const double metaWidth = 55;
        const double leftWidth = WIDTH - metaWidth - 10;
        Stack left;
        double logoWidth = 0;
        logoBox(left, logo, c.look.logo, c.look.logoW, logoWidth);
        const double textX = logoWidth > 0 ? logoWidth + 5 : 0;
        const double textWidth = leftWidth - textX;
        Stack text;
        const NameFont& face = docNameFont(cfg);
        TextStyle name = ts(std::string(face.family), c.look.nameFitted, 1.0, 400, c.accent);
        name.italic = face.italic;
        text.add(makeText(util::text(cfg, "name"), name, textWidth), 0);
        if (!util::trim(util::text(cfg, "slogan")).empty()) {
            TextStyle slogan = ts(MONO, 6.5, 1.4, 400, c.muted);
            slogan.letterSpacingEm = 0.18;
            text.add(makeText(upper(util::text(cfg, "slogan")), slogan, textWidth), 0, 1.2);
        }
        const TextStyle small = ts(SANS, 8.5, 1.4, 400, grey(0x4a));
        std::string street = joinBlank(util::text(cfg, "street"), util::text(cfg, "number"));
        std::string place = joinBlank(util::text(cfg, "zip"), util::text(cfg, "city"));
        // Only the first address line present gets the 3 mm gap, because above is reset after it.
        // The contact line gets the gap only when no address line was shown.
        double above = 3;
        for (const auto& line : { street, place }) {
            if (line.empty())
                continue;
            text.add(makeText(line, small, textWidth), 0, above);
            above = 0;
        }
        std::string contact = util::trim(util::text(cfg, "email"));
        std::string phone = util::trim(util::text(cfg, "phone"));
        // Email and phone share one line joined by a middle dot, or either one stands alone.
        if (!phone.empty())
            contact = contact.empty() ? phone : contact + " · " + phone;
        if (!contact.empty())
            text.add(makeText(contact, small, textWidth), 0, above);
        if (!util::trim(util::text(cfg, "website")).empty())
            text.add(makeText(util::trim(util::text(cfg, "website")), small, textWidth), 0);
        if (!util::trim(util::text(cfg, "vatNumber")).empty())
            text.add(
                makeText(util::trim(util::text(cfg, "vatNumber")), ts(MONO, 7, 1.4, 400, c.muted), textWidth), 0, 0.8);
        // The text stack is drawn as one unit offset by textX, and the left stack takes the taller
        // of logo and text.
        left.addDraw(textX, 0, text.draw());
        left.height = std::max(left.height, text.height);

        Stack right = metaColumn(c, metaWidth, 7.5, 20, 8.5);
        // The seal row places the label, the short code and the optional key fingerprint
        // right-aligned in the space left of the square QR. The QR sits flush right at the same
        // top, and the row is as tall as the QR side.
        if (c.in.seal) {
            const double side = c.look.seal;
            right.height += 3;
            const double rowTop = right.height;
            TextStyle label = ts(SANS, 7, 1.3, 600);
            label.align = Align::Right;
            auto sealLabel = makeText(c.tr("seal.title_short"), label, metaWidth - side - 3);
            TextStyle codeStyle = ts(MONO, 6, 1.3, 400, c.muted);
            codeStyle.align = Align::Right;
            auto code = makeText(c.in.seal->shortCode, codeStyle, metaWidth - side - 3);
            right.addAt(sealLabel, 0, rowTop);
            right.addAt(code, 0, rowTop + sealLabel->height());
            // The key's fingerprint: what a reader compares with the issuer's published one.
            if (!c.in.seal->keyFingerprint.empty()) {
                auto key = makeText(
                    c.tr("seal.key_short") + " " + c.in.seal->keyFingerprint, codeStyle, metaWidth - side - 3);
                right.addAt(key, 0, rowTop + sealLabel->height() + code->height());
            }
            if (auto qr = sealQr(*c.in.seal, side))
                right.addDraw(metaWidth - side, rowTop, qr);
            right.height = rowTop + side;
        }
        // The header row includes 7 mm of space below the taller column.
        const double height = std::max(left.height, right.height) + 7;
        auto leftDraw = left.draw();
        auto rightDraw = right.draw();
        // Both stacks are drawn in one row closure, the right one at leftWidth + 10, so the header
        // moves as one unit. The last argument is the row's plain text.
        Block block = singleRow(
            "header", LEFT, WIDTH, height,
            [leftDraw, rightDraw, leftWidth](cairo_t* cr, double x, double y) {
                leftDraw(cr, x, y);
                rightDraw(cr, x + leftWidth + 10, y);
            },
            util::text(cfg, "name") + " | " + util::text(c.in.invoice, "number"));
        return block;
    }

    // The compact header of a window-envelope layout and the address block in the window.
    std::vector<Block> compactHeader(
        const Ctx& c, const std::shared_ptr<Image>& logo, const postal::Layout& window, double bodyTop)
    {
        const Json& cfg = c.in.config;
        double seal = c.look.seal;
        double band = c.look.headerBand;
        // With a seal, the limit is the window's top minus 18 mm, at least 18, rounded to 0.1 mm.
        // It caps the seal and caps the band at the larger of the limit and 28. For example,
        // window.y 45 gives a limit of 27, so the seal is at most 27 mm and the band at most 28.
        // Without a seal, the band is the compact logo height plus 6, at least 28.
        if (c.in.seal) {
            const double limit = std::round(std::max(18.0, window.y - 18) * 10) / 10;
            seal = std::min(seal, limit);
            band = std::min(band, std::max(limit, 28.0));
        } else
            band = std::round(std::max(28.0, c.look.logoCompact + 6) * 10) / 10;
        const double metaWidth = 52;
        const double sealWidth = c.in.seal ? seal : 0;
        // Widths are taken from the right: meta 52 mm, a 4 mm gap, and the seal with another 4 mm
        // gap when present. The issuer gets the rest, e.g. 170 - 52 - 4 - (20 + 4) = 90 mm with a
        // 20 mm seal.
        const double issuerWidth = WIDTH - metaWidth - 4 - (c.in.seal ? sealWidth + 4 : 0);

        Stack issuer;
        double logoWidth = 0;
        logoBox(issuer, logo, c.look.logoCompact, c.look.logoCompactW, logoWidth);
        const double textX = logoWidth > 0 ? logoWidth + 3 : 0;
        const double textWidth = issuerWidth - textX;
        Stack text;
        const NameFont& face = docNameFont(cfg);
        TextStyle name = ts(std::string(face.family), c.look.nameCompact, 1.0, 400, c.accent);
        name.italic = face.italic;
        text.add(makeText(util::text(cfg, "name"), name, textWidth), 0);
        if (!util::trim(util::text(cfg, "slogan")).empty()) {
            TextStyle slogan = ts(MONO, 5.5, 1.4, 400, c.muted);
            slogan.letterSpacingEm = 0.18;
            text.add(makeText(upper(util::text(cfg, "slogan")), slogan, textWidth), 0, 0.8);
        }
        std::string address = joinBlank(util::text(cfg, "street"), util::text(cfg, "number"));
        std::string place = joinBlank(util::text(cfg, "zip"), util::text(cfg, "city"));
        // Street and place are joined into one comma-separated line to save height in the band.
        if (!place.empty())
            address = address.empty() ? place : address + ", " + place;
        if (!address.empty())
            text.add(makeText(address, ts(SANS, 7.5, 1.35, 400, grey(0x4a)), textWidth), 0, 1.5);
        std::string contact = util::trim(util::text(cfg, "email"));
        std::string phone = util::trim(util::text(cfg, "phone"));
        if (!phone.empty())
            contact = contact.empty() ? phone : contact + " · " + phone;
        if (!contact.empty())
            text.add(makeText(contact, ts(SANS, 7, 1.35, 400, grey(0x4a)), textWidth), 0);
        if (!util::trim(util::text(cfg, "vatNumber")).empty())
            text.add(makeText(util::trim(util::text(cfg, "vatNumber")), ts(MONO, 6.5, 1.35, 400, c.muted), textWidth),
                0, 0.5);
        issuer.addDraw(textX, 0, text.draw());
        // With the window on the right the issuer may run below the band; on the left it is clipped to it.
        const double clip = window.x >= 100 ? std::max(band, window.contentStart - 24) - 2 : band;

        Stack meta = metaColumn(c, metaWidth, 6.5, 15, 7.5);
        Stack sealColumn;
        // The seal column is the QR square with the short code, and the optional fingerprint,
        // centred underneath in the QR's width.
        if (c.in.seal) {
            if (auto qr = sealQr(*c.in.seal, seal))
                sealColumn.addDraw(0, 0, qr);
            TextStyle codeStyle = ts(MONO, 5.5, 1.3, 400, c.muted);
            codeStyle.align = Align::Center;
            auto code = makeText(c.in.seal->shortCode, codeStyle, seal);
            sealColumn.addAt(code, 0, seal + 0.6);
            if (!c.in.seal->keyFingerprint.empty())
                sealColumn.addAt(makeText(c.tr("seal.key_short") + " " + c.in.seal->keyFingerprint, codeStyle, seal), 0,
                    seal + 0.6 + code->height());
        }
        auto issuerDraw = issuer.draw();
        auto metaDraw = meta.draw();
        auto sealDraw = sealColumn.draw();
        // Everything is captured by value because the row closure outlives this function. The clip
        // applies only to the issuer and is restored before the seal and meta columns are drawn.
        const bool hasSeal = c.in.seal.has_value();
        std::vector<Block> blocks;
        blocks.push_back(singleRow(
            "header-compact", LEFT, WIDTH, band,
            [=](cairo_t* cr, double x, double y) {
                cairo_save(cr);
                cairo_rectangle(cr, x, y, issuerWidth, clip);
                cairo_clip(cr);
                issuerDraw(cr, x, y);
                cairo_restore(cr);
                if (hasSeal)
                    sealDraw(cr, x + issuerWidth + 4, y);
                metaDraw(cr, x + WIDTH - metaWidth, y);
            },
            util::text(cfg, "name") + " | " + util::text(c.in.invoice, "number")));
        // The body continues below the window, which holds the address.
        const double spacer = std::max(0.0, window.contentStart - (24 + band));
        Block space = singleRow("window-spacer", LEFT, WIDTH, spacer, {});
        space.keep = Keep::Together;
        blocks.push_back(space);
        (void)bodyTop;
        return blocks;
    }

    Block billTo(const Ctx& c)
    {
        // Name and address are each indented 4 mm. A 2 px accent bar at the left edge takes the
        // stack height measured after all lines are added, so it spans the whole block. The
        // country is trimmed, upper-cased and joined to the place with a middle dot.
        const Json& client = c.in.client;
        Stack s;
        TextStyle label = ts(MONO, 7.5, 1.3, 400, c.muted);
        label.letterSpacingEm = 0.12;
        const double w = 100;
        s.add(makeText(upper(c.tr("invoice.bill_to")), label, w), 4);
        s.add(makeText(util::text(client, "name"), ts(SANS, 11.5, 1.3, 600), w), 4, 0.8);
        std::string street = joinBlank(util::text(client, "street"), util::text(client, "number"));
        std::string place = joinBlank(util::text(client, "zip"), util::text(client, "city"));
        std::string country = util::toUpperAscii(util::trim(util::text(client, "country")));
        if (!country.empty())
            place = place.empty() ? country : place + " · " + country;
        for (const auto& line : { street, place })
            if (!line.empty())
                s.add(makeText(line, ts(SANS, 9, 1.4, 400, grey(0x4a)), w), 4);
        const double height = s.height;
        const Rgb accent = c.accent;
        s.addDraw(
            0, 0, [accent, height](cairo_t* cr, double x, double y) { fillRect(cr, x, y, 2 * PX_MM, height, accent); });
        return singleRow("bill-to", LEFT, WIDTH, height, s.draw(), util::text(client, "name"));
    }

    // A paragraph as one row per line, so a note longer than a page may break between lines.
    std::vector<Row> paragraphRows(const std::string& kind, const Text& text, double dx)
    {
        // Each row draws one line of the shared Text (index i, count 1) at the line pitch. Only
        // the first row carries the paragraph's text, so it is recorded once.
        std::vector<Row> rows;
        for (int i = 0; i < text->lineCount(); ++i)
            rows.push_back(Row { kind, text->pitch(),
                [text, i, dx](cairo_t* cr, double x, double y) { text->drawLines(cr, x + dx, y, i, 1); },
                i == 0 ? text->text() : "" });
        return rows;
    }

    Block notesTop(const Ctx& c, const std::string& notes)
    {
        // The text is 10 mm narrower than the block, leaving 5 mm for the bar and padding at the
        // left.
        auto text = makeText(notes, ts(SANS, 9.5, 1.6), WIDTH - 10);
        Block b;
        b.kind = "notes";
        b.x = LEFT;
        b.w = WIDTH;
        b.gapTop = 6;
        b.flexGap = true;
        // The extra 8 mm is 4 mm of padding above and below the text. A note that fits
        // KEEP_TOGETHER_MAX_MM becomes one tinted row with the accent bar. A longer one becomes
        // bare line rows indented 5 mm like the boxed text.
        const double h = text->height() + 8;
        const Rgb accent = c.accent;
        if (h <= KEEP_TOGETHER_MAX_MM) {
            b.rows.push_back(Row { "notes", h,
                [text, h, accent](cairo_t* cr, double x, double y) {
                    fillRect(cr, x, y, WIDTH, h, parseColor("#faf9f6", {}));
                    fillRect(cr, x, y, 2 * PX_MM, h, accent);
                    text->draw(cr, x + 5, y + 4);
                },
                notes });
        } else
            b.rows = paragraphRows("notes", text, 5);
        return b;
    }

    Block notesBottom(const Ctx& c, const std::string& notes)
    {
        (void)c;
        // Placed below the table: a thin rule, with the note 6 mm under it. A long note keeps the
        // rule as its own 6 mm row, so the note can break between lines.
        auto text = makeText(notes, ts(SANS, 9.5, 1.6, 400, grey(0x4a)), WIDTH);
        Block b;
        b.kind = "notes";
        b.x = LEFT;
        b.w = WIDTH;
        b.gapTop = 14;
        b.flexGap = true;
        const double h = text->height() + 6;
        if (h <= KEEP_TOGETHER_MAX_MM) {
            b.rows.push_back(Row { "notes", h,
                [text](cairo_t* cr, double x, double y) {
                    strokeLine(cr, x, y, x + WIDTH, y, PX_MM, grey(0xe8), 0);
                    text->draw(cr, x, y + 6);
                },
                notes });
        } else {
            b.rows.push_back(Row { "notes-rule", 6,
                [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x + WIDTH, y, PX_MM, grey(0xe8), 0); },
                "" });
            for (auto& row : paragraphRows("notes", text, 0))
                b.rows.push_back(std::move(row));
        }
        return b;
    }

    // Width 0 marks the flexible column, which linesTable fills with the remaining width.
    struct Column {
        std::string title;
        double width;
        Align align;
    };

    Block linesTable(const Ctx& c)
    {
        const Json& items = util::field(c.in.invoice, "items");
        bool codes = false, discounts = false;
        // A first pass decides the optional columns. The code column appears if any line has a
        // non-blank code, and the discount column if any line has a finite discount above zero.
        if (items.is_array())
            for (const auto& line : items) {
                if (!util::trim(util::text(line, "code")).empty())
                    codes = true;
                double d = util::num(line, "discountPct");
                if (std::isfinite(d) && d > 0)
                    discounts = true;
            }
        std::vector<Column> columns;
        if (codes)
            columns.push_back({ heading(H_CODE, c.lang), 24, Align::Left });
        columns.push_back({ heading(H_DESC, c.lang), 0, Align::Left });
        columns.push_back({ heading(H_QTY, c.lang), 14, Align::Right });
        columns.push_back({ heading(H_PRICE, c.lang), 26, Align::Right });
        if (discounts)
            columns.push_back({ heading(H_DISC, c.lang), 18, Align::Right });
        columns.push_back({ heading(H_VAT, c.lang), 14, Align::Right });
        columns.push_back({ heading(H_TOTAL, c.lang), 28, Align::Right });
        // The description takes what the fixed columns leave. With both optional columns they sum
        // to 24+14+26+18+14+28 = 124, leaving 46 mm; without either they sum to 82, leaving 88 mm.
        double fixed = 0;
        for (const auto& col : columns)
            fixed += col.width;
        for (auto& col : columns)
            if (col.width == 0)
                col.width = WIDTH - fixed;
        const double padX = 1.5, padY = 3.5;

        Block table;
        table.kind = "lines";
        table.x = LEFT;
        table.w = WIDTH;
        table.gapTop = 8;
        table.flexGap = true;
        table.keep = Keep::Split;

        // Header: monospace upper case over an accent rule.
        {
            std::vector<Text> texts;
            double h = 0;
            for (const auto& col : columns) {
                TextStyle s = ts(MONO, 7.5, 1.3, 400, c.muted);
                s.align = col.align;
                s.letterSpacingEm = 0.08;
                texts.push_back(makeText(upper(col.title), s, col.width - 2 * padX));
                h = std::max(h, texts.back()->height());
            }
            // The header row is the tallest heading plus 2.5 mm, plus the 1.5 px accent rule drawn
            // at its bottom.
            const double rowH = h + 2.5 + 1.5 * PX_MM;
            // The columns are copied into the closure because it outlives this function.
            auto cols = columns;
            const Rgb accent = c.accent;
            table.header.push_back(Row { "lines-header", rowH,
                [texts, cols, rowH, accent, padX](cairo_t* cr, double x, double y) {
                    double cx = x;
                    for (std::size_t i = 0; i < cols.size(); ++i) {
                        texts[i]->draw(cr, cx + padX, y);
                        cx += cols[i].width;
                    }
                    fillRect(cr, x, y + rowH - 1.5 * PX_MM, WIDTH, 1.5 * PX_MM, accent);
                },
                "header" });
        }

        // Falls back to the invoice's vatRate, then the config's, then 8.1.
        const std::string fallbackRate
            = util::jsNumberToString(util::numOr(c.in.invoice, "vatRate", util::numOr(c.in.config, "vatRate", 8.1)));
        if (items.is_array()) {
            std::size_t index = 0;
            for (const auto& line : items) {
                std::vector<std::string> cells;
                if (codes)
                    cells.push_back(util::cutCodePoints(util::trim(util::text(line, "code")), 40));
                cells.push_back(util::text(line, "description"));
                double qty = util::num(line, "qty");
                // A non-finite quantity or price is shown as 0.
                cells.push_back(util::fmtQty(std::isfinite(qty) ? qty : 0));
                double price = util::num(line, "price");
                cells.push_back(c.money(std::isfinite(price) ? price : 0));
                if (discounts) {
                    double d = util::num(line, "discountPct");
                    // The discount is capped at 100 and prefixed with a minus sign; the cell is
                    // blank when the line has no discount.
                    cells.push_back(
                        std::isfinite(d) && d > 0 ? "−" + util::jsNumberToString(std::min(d, 100.0)) + "%" : "");
                }
                const Json& rate = util::field(line, "vatRate");
                // A rate that is null or an empty string uses the fallback. Any other value goes
                // through util::jsNumber, so a numeric string is accepted too.
                std::string rateString
                    = rate.is_null() || (rate.is_string() && rate.get_ref<const std::string&>().empty())
                    ? fallbackRate
                    : util::jsNumberToString(util::jsNumber(rate));
                cells.push_back(rateString + "%");
                // Line nets come precomputed in lineNets by item position, and an item without an
                // entry shows 0.
                const double net = index < c.in.lineNets.size() ? c.in.lineNets[index] : 0;
                cells.push_back(c.money(net));
                ++index;

                std::vector<Text> texts;
                double h = 0;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const bool isCode = codes && i == 0;
                    TextStyle s = isCode ? ts(MONO, 8.5, 1.3) : ts(SANS, 10, 1.3);
                    s.align = columns[i].align;
                    s.wrap = Wrap::Anywhere;
                    texts.push_back(makeText(cells[i], s, columns[i].width - 2 * padX));
                    h = std::max(h, texts.back()->height());
                }
                // The row is the tallest cell plus 3.5 mm of padding above and below, with a rule
                // drawn 0.5 px above its bottom.
                const double rowH = h + 2 * padY;
                auto cols = columns;
                table.rows.push_back(Row { "line", rowH,
                    [texts, cols, rowH, padX, padY](cairo_t* cr, double x, double y) {
                        double cx = x;
                        for (std::size_t i = 0; i < cols.size(); ++i) {
                            texts[i]->draw(cr, cx + padX, y + padY);
                            cx += cols[i].width;
                        }
                        strokeLine(
                            cr, x, y + rowH - 0.5 * PX_MM, x + WIDTH, y + rowH - 0.5 * PX_MM, PX_MM, grey(0xe8), 0);
                    },
                    cells[codes ? 1 : 0] });
            }
        }
        return table;
    }

    Block totalsBlock(const Ctx& c)
    {
        // An 80 mm block flush with the right edge at x = 20 + 170 - 80 = 110. It holds an
        // optional discount row, the subtotal, one VAT row per rate, an accent rule, and the total
        // in larger type.
        const Json& totals = c.in.totals;
        // sign is -1 only when totals.sign is negative; it flips the subtotal and VAT amounts
        // passed to moneySigned.
        const double sign = util::numOr(totals, "sign", 1) < 0 ? -1 : 1;
        const double width = 80;
        struct Line {
            std::string label, amount;
        };
        std::vector<Line> rows;
        const double discountPct = util::numOr(totals, "discountPct", 0);
        if (discountPct > 0)
            rows.push_back({ c.tr("invoice.discount") + " " + util::jsNumberToString(discountPct) + "%",
                "−" + c.money(util::numOr(totals, "discountAmount", 0)) });
        rows.push_back({ c.tr("invoice.subtotal"), c.moneySigned(util::numOr(totals, "sub", 0) * sign) });
        // VAT rows by ascending rate.
        std::vector<std::pair<double, double>> rates;
        const Json& byRate = util::field(totals, "byRate");
        if (byRate.is_object())
            for (auto it = byRate.begin(); it != byRate.end(); ++it)
                rates.emplace_back(util::jsNumberFromText(it.key()), util::numOr(it.value(), "vat", 0));
        // Keys are parsed to numbers, so the sort is numeric: 10 comes after 8.1, which a text
        // sort would not give.
        std::sort(rates.begin(), rates.end());
        for (const auto& [rate, vat] : rates)
            rows.push_back({ c.tr("invoice.vat") + " " + rateText(rate), c.moneySigned(vat * sign) });

        Stack s;
        TextStyle label = ts(SANS, 9.5, 1.5, 400, grey(0x4a));
        TextStyle amount = ts(SANS, 9.5, 1.5);
        amount.align = Align::Right;
        for (const auto& row : rows) {
            // Label and amount each take half the width, and each row advances by the taller of
            // the two.
            auto l = makeText(row.label, label, width / 2);
            auto a = makeText(row.amount, amount, width / 2);
            s.addAt(l, 0, s.height);
            s.addAt(a, width / 2, s.height);
            s.height += std::max(l->height(), a->height());
        }
        s.height += 1.5;
        const double ruleY = s.height;
        const Rgb accent = c.accent;
        s.addDraw(0, ruleY,
            [accent, width](cairo_t* cr, double x, double y) { fillRect(cr, x, y, width, 1.5 * PX_MM, accent); });
        s.height += 1.5 * PX_MM + 1.5;
        std::string totalLabel = c.creditNote ? c.tr("cn.total_credit")
            : c.paid                          ? c.tr("invoice.total_paid")
                                              : c.tr("invoice.total_due");
        const double total = util::numOr(totals, "total", 0);
        // The total is shown as its absolute value, with a leading minus for a credit note or any
        // negative total. A credit note stored as 50 or as -50 therefore reads with the minus
        // either way.
        std::string totalText = (c.creditNote || total < 0 ? "−" : "") + c.money(std::abs(total));
        TextStyle big = ts(SANS, 12, 1.3, 600);
        TextStyle bigAmount = ts(SANS, 12, 1.3, 600, c.accent);
        bigAmount.align = Align::Right;
        // The total label and amount split the width 45/55.
        auto tl = makeText(totalLabel, big, width * 0.45);
        auto ta = makeText(totalText, bigAmount, width * 0.55);
        s.addAt(tl, 0, s.height);
        s.addAt(ta, width * 0.45, s.height);
        s.height += std::max(tl->height(), ta->height());
        Block b = singleRow("totals", LEFT + WIDTH - width, width, s.height, s.draw(), totalLabel + " " + totalText);
        b.gapTop = 6;
        b.flexGap = true;
        b.keep = Keep::Together;
        return b;
    }

    Block planBlock(const Ctx& c)
    {
        // Built as a title row, a header row and one row per instalment, plus an interest summary
        // row when a rate is set. Each is its own Row, so the plan can break between instalments.
        Block b;
        b.kind = "plan";
        b.x = LEFT;
        b.w = WIDTH;
        b.gapTop = 14;
        b.keep = Keep::Auto; // a short plan moves whole; a long one breaks between instalments
        Stack head;
        head.addDraw(
            0, 0, [](cairo_t* cr, double x, double y) { strokeLine(cr, x, y, x + WIDTH, y, PX_MM, grey(0xd9), 0); });
        head.height = 4;
        head.add(makeText(c.tr("inst.pdf_title"), ts(SANS, 10.5, 1.3, 600), WIDTH), 0);
        std::string intro = c.tr("inst.pdf_intro",
            { { "numero", util::text(c.in.invoice, "number") }, { "number", util::text(c.in.invoice, "number") } });
        // An intro that is empty, or that equals its own key, is treated as absent; the same test
        // is applied to the interest hint below.
        if (!intro.empty() && intro != "inst.pdf_intro")
            head.add(makeText(intro, ts(SANS, 8.5, 1.45, 400, grey(0x4a)), WIDTH), 0, 1.5);
        head.height += 2;
        b.rows.push_back(Row { "plan-title", head.height, head.draw(), c.tr("inst.pdf_title") });
        // Columns are number 28, date 30, label the rest, and amount 36, so the label gets 170 -
        // 28 - 30 - 36 = 76 mm.
        const double widths[] = { 28, 30, WIDTH - 28 - 30 - 36, 36 };
        auto rowOf = [&](const std::vector<std::string>& cells, bool header) {
            std::vector<Text> texts;
            double h = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                TextStyle s = header ? ts(MONO, 7, 1.3, 400, c.muted) : ts(SANS, 9, 1.35);
                s.align = i == 3 ? Align::Right : Align::Left;
                texts.push_back(makeText(header ? upper(cells[i]) : cells[i], s, widths[i] - 2));
                h = std::max(h, texts.back()->height());
            }
            const double rowH = h + 2.4;
            std::vector<double> ws(std::begin(widths), std::end(widths));
            return Row { header ? "plan-header" : "plan-row", rowH,
                [texts, ws, rowH](cairo_t* cr, double x, double y) {
                    double cx = x;
                    for (std::size_t i = 0; i < 4; ++i) {
                        texts[i]->draw(cr, cx + 1, y + 1.2);
                        cx += ws[i];
                    }
                    strokeLine(cr, x, y + rowH, x + WIDTH, y + rowH, 0.5 * PX_MM, grey(0xe8), 0);
                },
                cells[0] };
        };
        b.rows.push_back(rowOf(
            { c.tr("inst.table_n"), c.tr("inst.table_date"), c.tr("inst.table_label"), c.tr("inst.table_amount") },
            true));
        int n = 0;
        double sum = 0;
        for (const auto& entry : c.in.plan) {
            ++n;
            sum += entry.amount;
            std::string label
                = entry.label.empty() ? c.tr("inst.label_rate_n", { { "n", std::to_string(n) } }) : entry.label;
            Row row = rowOf({ std::to_string(n), util::fmtDateNumeric(entry.date), label,
                                c.money(util::roundCents(entry.amount + entry.interest)) },
                false);
            if (entry.interest > 0) {
                // The instalment and its interest in small type under the amount.
                TextStyle small = ts(SANS, 7, 1.3, 400, c.muted);
                small.align = Align::Right;
                auto detail = makeText(c.money(entry.amount) + " + " + c.money(entry.interest), small, widths[3] - 2);
                auto base = row.draw;
                // The cell text starts 1.2 mm down and is h tall, so row.h - 1.2 is just below the
                // amount. base is captured before row.draw is replaced, so the original drawing
                // still runs, and the row grows by the detail's height.
                const double top = row.h - 1.2;
                const double left = WIDTH - widths[3] + 1;
                row.draw = [base, detail, top, left](cairo_t* cr, double x, double y) {
                    base(cr, x, y);
                    detail->draw(cr, x + left, y + top);
                };
                row.h += detail->height();
            }
            b.rows.push_back(std::move(row));
        }
        if (c.in.planInterestRate > 0) {
            const std::string interest = c.tr("inst.interest_line",
                { { "rate", util::jsNumberToString(c.in.planInterestRate) },
                    { "amount", c.money(c.in.planInterestTotal) } });
            const std::string total = c.tr(
                "inst.total_with_interest", { { "total", c.money(util::roundCents(sum + c.in.planInterestTotal)) } });
            Stack closing;
            TextStyle right = ts(SANS, 9, 1.4, 600);
            right.align = Align::Right;
            closing.add(makeText(interest, ts(SANS, 8.5, 1.4, 400, grey(0x4a)), WIDTH / 2), 0, 1.5);
            closing.addAt(makeText(total, right, WIDTH / 2), WIDTH / 2, 1.5);
            const std::string hint = c.tr("inst.interest_hint");
            if (!hint.empty() && hint != "inst.interest_hint")
                closing.add(makeText(hint, ts(SANS, 7.5, 1.4, 400, c.muted), WIDTH), 0, 1.5);
            closing.height += 1;
            b.rows.push_back(Row { "plan-interest", closing.height, closing.draw(), interest + " " + total });
        }
        return b;
    }

    Block footerBlock(const std::string& footer)
    {
        // A footer that fits KEEP_TOGETHER_MAX_MM is a single row; a longer one becomes line rows
        // that can break across pages.
        auto text = makeText(footer, ts(SANS, 7.5, 1.4, 400, grey(0x99)), WIDTH);
        Block b;
        b.kind = "legal-footer";
        b.x = LEFT;
        b.w = WIDTH;
        b.gapTop = 10;
        b.flexGap = true;
        if (text->height() <= KEEP_TOGETHER_MAX_MM)
            b.rows.push_back(Row { "legal-footer", text->height(), drawText(text), footer });
        else
            b.rows = paragraphRows("legal-footer", text, 0);
        return b;
    }

    Block bankBlock(const Ctx& c)
    {
        // A heading with a small accent mark sits over a tinted, outlined box. When paid, the box
        // holds one sentence with the payment date. Otherwise it holds three columns (beneficiary,
        // bank and BIC, amount and due date), then the IBAN and the payment reference, with a note
        // below the box.
        Stack s;
        const Rgb accent = c.accent;
        TextStyle headingStyle = ts(MONO, 7.5, 1.3, 400, c.muted);
        headingStyle.letterSpacingEm = 0.12;
        std::string title = c.paid ? c.tr("invoice.settled_title") : c.tr("invoice.payment_bank");
        auto headingText = makeText(upper(title), headingStyle, WIDTH - 6);
        s.addDraw(0, 0, [accent](cairo_t* cr, double x, double y) { fillRect(cr, x, y + 0.6, 3.5, 1.6, accent); });
        s.addAt(headingText, 6, 0);
        s.height = headingText->height() + 2;
        const double boxTop = s.height;
        const double pad = 4;
        Stack box;
        if (c.paid) {
            std::string date = paidDate(c.in.invoice);
            std::string body = date.empty() ? c.tr("invoice.settled_body_nodate")
                                            : c.tr("invoice.settled_body", { { "date", date } });
            box.add(makeText(body, ts(SANS, 9.5, 1.5), WIDTH - 2 * pad), pad, pad);
            box.height += pad;
        } else {
            const Json& cfg = c.in.config;
            // Three columns share the width inside 4 mm padding with two 4 mm gaps: (170 - 8 - 8)
            // / 3 ≈ 51.3 mm.
            const double colW = (WIDTH - 2 * pad - 8) / 3;
            TextStyle label = ts(MONO, 6.5, 1.3, 400, c.muted);
            label.letterSpacingEm = 0.1;
            TextStyle value = ts(SANS, 8.5, 1.4);
            Stack c1, c2, c3;
            c1.add(makeText(upper(c.tr("invoice.account_beneficiary")), label, colW), 0);
            std::string lines = util::text(cfg, "name");
            for (const auto& line : { joinBlank(util::text(cfg, "street"), util::text(cfg, "number")),
                     joinBlank(util::text(cfg, "zip"), util::text(cfg, "city")) })
                if (!line.empty())
                    lines += "\n" + line;
            c1.add(makeText(lines, value, colW), 0, 0.8);
            c2.add(makeText(upper(c.tr("invoice.bank_label")), label, colW), 0);
            c2.add(makeText(c.in.bankName.empty() ? "—" : c.in.bankName, value, colW), 0, 0.8);
            if (!c.in.bankBic.empty()) {
                c2.add(makeText(upper(c.tr("invoice.bic_label")), label, colW), 0, 1.5);
                c2.add(makeText(c.in.bankBic, ts(MONO, 8.5, 1.4), colW), 0, 0.8);
            }
            c3.add(makeText(upper(c.tr("invoice.amount")), label, colW), 0);
            c3.add(makeText(c.money(util::numOr(c.in.totals, "total", 0)), ts(SANS, 15, 1.2, 600, c.accent), colW), 0,
                0.8);
            c3.add(makeText(upper(c.tr("invoice.due_date")), label, colW), 0, 1.5);
            // With an instalment plan, the due date is replaced by a pointer to the plan.
            c3.add(makeText(c.in.plan.empty() ? util::fmtDateNumeric(util::str(c.in.invoice, "dueDate"))
                                              : c.tr("invoice.pay_per_plan"),
                       value, colW),
                0, 0.8);
            box.height = pad;
            box.addDraw(pad, pad, c1.draw());
            box.addDraw(pad + colW + 4, pad, c2.draw());
            box.addDraw(pad + 2 * (colW + 4), pad, c3.draw());
            box.height += std::max({ c1.height, c2.height, c3.height }) + 3;
            box.add(makeText(qrbill::formatIBAN(c.in.iban), ts(MONO, 12, 1.3, 500), WIDTH - 2 * pad), pad);
            box.add(makeText(upper(c.tr("invoice.pay_reference")), label, WIDTH - 2 * pad), pad, 2);
            // When a creditor reference exists, it is shown formatted as the main reference with
            // the plain reference number in small type below. Otherwise the reference number
            // stands alone.
            const std::string reference
                = c.in.creditorReference.empty() ? c.in.referenceNumber : qrbill::formatScor(c.in.creditorReference);
            box.add(makeText(reference, ts(MONO, 10, 1.3), WIDTH - 2 * pad), pad, 0.5);
            if (!c.in.creditorReference.empty())
                box.add(makeText(c.in.referenceNumber, ts(MONO, 7, 1.3, 400, c.muted), WIDTH - 2 * pad), pad);
            box.height += pad;
        }
        const double boxHeight = box.height;
        // Background and border are added before the contents so they sit under them; their height
        // is known only once the box is filled.
        s.addDraw(0, boxTop, [boxHeight](cairo_t* cr, double x, double y) {
            fillRect(cr, x, y, WIDTH, boxHeight, parseColor("#faf9f6", {}));
            strokeRect(cr, x, y, WIDTH, boxHeight, PX_MM, grey(0xd9));
        });
        s.addDraw(0, boxTop, box.draw());
        s.height = boxTop + boxHeight;
        if (!c.paid) {
            const std::string reference
                = c.in.creditorReference.empty() ? c.in.referenceNumber : qrbill::formatScor(c.in.creditorReference);
            s.add(
                makeText(c.tr("invoice.pay_note", { { "numero", reference } }), ts(SANS, 8, 1.4, 400, c.muted), WIDTH),
                0, 2);
        }
        Block b = singleRow("bank-details", LEFT, WIDTH, s.height, s.draw(), title);
        b.gapTop = 14;
        b.keep = Keep::Together;
        return b;
    }

}

Document buildInvoiceDocument(const InvoiceDocInput& in)
{
    // The accent comes from brandColor with a fixed default. The currency is the invoice's, then
    // the config's, then CHF.
    Ctx c { in, in.lang, parseColor(util::str(in.config, "brandColor"), parseColor("#0e0e0c", {})), grey(0x6f), "CHF",
        false, false, {} };
    c.creditNote = model::isCreditNote(in.invoice);
    // Only an invoice whose status is paid counts as paid; a credit note never does.
    c.paid = !c.creditNote && util::str(in.invoice, "status") == "paid";
    c.currency = util::trim(util::str(in.invoice, "currency"));
    if (c.currency.empty())
        c.currency = util::trim(util::str(in.config, "currency"));
    if (c.currency.empty())
        c.currency = "CHF";
    c.look = docAppearance(in.config);
    auto logo = loadImage(util::str(in.config, "logo"));

    const postal::Layout window = postal::resolve(in.config);
    std::vector<Block> blocks;
    const double bodyTop = PAGE_MARGIN_MM + 4;
    std::vector<Item> absolute;
    // A postal window layout puts the client address in an absolute item at the window and uses
    // the compact header. Otherwise the normal header is used, with a bill-to block when the
    // client has a non-blank name.
    if (window.isPostal()) {
        absolute.push_back(parts::windowAddressItem(c.in.client, c.lang, window));
        for (auto& block : compactHeader(c, logo, window, bodyTop))
            blocks.push_back(std::move(block));
    } else {
        blocks.push_back(normalHeader(c, logo));
        if (!in.client.is_null() && !util::trim(util::text(in.client, "name")).empty())
            blocks.push_back(billTo(c));
    }
    const std::string notes = util::trim(util::text(in.invoice, "notes"));
    const bool notesAtTop = util::str(in.config, "notesPosition") == "top";
    if (!notes.empty() && notesAtTop)
        blocks.push_back(notesTop(c, notes));
    blocks.push_back(linesTable(c));
    blocks.push_back(totalsBlock(c));
    // Instalment plans are printed only for invoices.
    if (!c.creditNote && !in.plan.empty())
        blocks.push_back(planBlock(c));
    if (!notes.empty() && !notesAtTop)
        blocks.push_back(notesBottom(c, notes));
    const std::string footer = util::trim(util::text(in.config, "legalFooter"));
    if (!footer.empty())
        blocks.push_back(footerBlock(footer));
    std::optional<Foot> foot;
    // An invoice gets the QR-bill payment part as the page foot when a payload exists, and the
    // bank details block in the flow otherwise. A credit note gets neither.
    if (!c.creditNote) {
        if (!in.qrPayload.empty())
            foot = buildPaymentPart(in.qrPayload, c.lang);
        else
            blocks.push_back(bankBlock(c));
    }

    FlowOptions options;
    options.firstTop = bodyTop;
    Document doc;
    doc.composition = compose(blocks, options, foot);
    // Pages are copied into doc.pages and cleared from the composition, so only one copy is kept.
    doc.pages = doc.composition.pages;
    doc.composition.pages.clear();
    for (auto& item : absolute)
        doc.pages.front().items.insert(doc.pages.front().items.begin(), item);
    // The window address sits above everything else of page 1.
    if (!absolute.empty()) {
        auto& items = doc.pages.front().items;
        // stable_partition keeps the relative order of items and moves every window-address item
        // behind all other items of page 1.
        std::stable_partition(
            items.begin(), items.end(), [](const Item& item) { return item.kind != "address-window"; });
    }
    doc.number = util::trim(util::text(in.invoice, "number"));
    addContinuationLabels(doc.pages, doc.number);
    // The file base uses the interface language rather than the document's, and the title reuses
    // it.
    doc.fileBase = docFilenameBase(in.invoice, nullptr, in.interfaceLang);
    doc.title = doc.fileBase;
    doc.lang = in.lang;
    doc.qrPayload = in.qrPayload;
    return doc;
}

}
