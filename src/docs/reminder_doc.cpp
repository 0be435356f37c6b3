/*
 * Turns an invoice and one of its reminders into a paged reminder document. reminderDocInput
 * gathers the config, client, print language, letter, QR-bill data string and bank details.
 * buildReminderDocument turns these into flowing blocks and hands them to compose with an optional
 * payment-part foot. It then adds the window address to the first page. Each block builder
 * measures its texts into a Stack and wraps the resulting draw closure in a Block carrying a kind
 * and a plain-text dump.
 */
#include <glib.h>

#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "core/reminders/reminders.h"
#include "core/util/util.h"
#include "docs/doc_parts.h"
#include "docs/docs.h"
#include "docs/images.h"
#include "docs/postal.h"

// The reminder letter: header (normal, or a compact band with the address in the envelope window), recipient,
// the letter text, the amounts claimed, closing, the legal notice of the formal notice, the profile's legal footer
// and the payment part for the amount due (or bank details when the invoice has no QR-bill).
namespace fenira::docs {

namespace {

    using parts::joinBlank;
    using parts::Stack;
    using parts::ts;
    using parts::upper;

    constexpr double LEFT = 20;
    constexpr double WIDTH = 170;
    const std::string SANS = "Geist";
    const std::string MONO = "Geist Mono";

    // Shared by every block builder. It holds a reference to the input, so it must not outlive the
    // ReminderDocInput it was built from.
    struct Ctx {
        const ReminderDocInput& in;
        Rgb accent;
        Rgb muted = grey(0x6f);
        DocAppearance look;
        std::string tr(std::string_view key, const i18n::Vars& vars = {}) const { return i18n::t(in.lang, key, vars); }
        std::string money(double amount) const { return util::fmtMoney(amount, in.letter.currency); }
        // "Label: value"; French puts a narrow no-break space before the colon.
        std::string labelled(std::string_view key, const std::string& value) const
        {
            return tr(key) + (in.lang == "fr" ? "\u202f: " : ": ") + value;
        }
    };

    // Scales the logo to the requested height, then caps the width at maxWidth and shrinks the
    // height to keep the aspect ratio. For example, height 15 with aspect 4 gives 60 mm, which
    // becomes 40 × 10 when maxWidth is 40. Returns the width used, or 0 without a logo, so callers
    // can place text to its right.
    double logoBox(Stack& s, const std::shared_ptr<Image>& logo, double height, double maxWidth)
    {
        if (!logo)
            return 0;
        double w = height * logo->aspect(), h = height;
        if (w > maxWidth) {
            w = maxWidth;
            h = w / logo->aspect();
        }
        s.addDraw(0, 0, [logo, w, h](cairo_t* cr, double x, double y) { logo->draw(cr, x, y, w, h); });
        // Raises the stack height only, so text added later can still make the column taller than
        // the logo.
        s.height = std::max(s.height, h);
        return w;
    }

    // Level, subject, date and new due date: the right column of both header variants.
    Stack metaColumn(const Ctx& c, double width, double levelPt, double subjectPt, double linePt)
    {
        const auto& letter = c.in.letter;
        Stack s;
        TextStyle level = ts(MONO, levelPt, 1.3, 600, c.accent);
        level.align = Align::Right;
        level.letterSpacingEm = 0.12;
        // The level label key is translated first, then upper-cased.
        s.add(makeText(upper(c.tr(letter.levelLabelKey)), level, width), 0);
        TextStyle subject = ts(SANS, subjectPt, 1.15, 600);
        subject.align = Align::Right;
        s.add(makeText(c.tr("rem.subject_pre"), subject, width), 0, 0.8);
        TextStyle line = ts(SANS, linePt, 1.45);
        line.align = Align::Right;
        // An extra 1 mm between the subject and the two date lines.
        s.height += 1;
        s.add(makeText(c.labelled("invoice.date", util::fmtDateNumeric(letter.date)), line, width), 0);
        TextStyle due = line;
        due.weight = 600;
        s.add(makeText(c.labelled("rem.new_due", util::fmtDateNumeric(letter.newDueDate)), due, width), 0);
        return s;
    }

    Block normalHeader(const Ctx& c, const std::shared_ptr<Image>& logo)
    {
        const Json& cfg = c.in.config;
        const double metaWidth = 55;
        // The left column is 170 − 55 − 10 = 105 mm. The same 10 mm gap reappears when the right
        // column is drawn at leftWidth + 10.
        const double leftWidth = WIDTH - metaWidth - 10;
        Stack left;
        const double logoWidth = logoBox(left, logo, c.look.remLogo, c.look.remLogoW);
        // Text starts 5 mm right of the logo, or flush left when there is no logo.
        const double textX = logoWidth > 0 ? logoWidth + 5 : 0;
        const double textWidth = leftWidth - textX;
        Stack text;
        const NameFont& face = docNameFont(cfg);
        // fitNameSize may shrink a long issuer name. The min keeps the configured size as an upper
        // bound.
        const double nameSize = std::min(
            c.look.remName, fitNameSize(util::text(cfg, "name"), c.look.remName, logoWidth > 0, c.look.remLogo));
        TextStyle name = ts(std::string(face.family), nameSize, 1.0, 400, c.accent);
        name.italic = face.italic;
        text.add(makeText(util::text(cfg, "name"), name, textWidth), 0);
        if (!util::trim(util::text(cfg, "slogan")).empty()) {
            TextStyle slogan = ts(MONO, 6.5, 1.4, 400, c.muted);
            slogan.letterSpacingEm = 0.18;
            text.add(makeText(upper(util::text(cfg, "slogan")), slogan, textWidth), 0, 1.2);
        }
        const TextStyle small = ts(SANS, 8.5, 1.4, 400, grey(0x4a));
        // The first non-empty address line gets 3 mm above it and later ones none. When both
        // address lines are empty, the contact line inherits the 3 mm instead.
        double above = 3;
        for (const auto& line : { joinBlank(util::text(cfg, "street"), util::text(cfg, "number")),
                 joinBlank(util::text(cfg, "zip"), util::text(cfg, "city")) }) {
            if (line.empty())
                continue;
            text.add(makeText(line, small, textWidth), 0, above);
            above = 0;
        }
        std::string contact = util::trim(util::text(cfg, "email"));
        const std::string phone = util::trim(util::text(cfg, "phone"));
        // Email and phone share one line, joined by a middle dot when both are present.
        if (!phone.empty())
            contact = contact.empty() ? phone : contact + " · " + phone;
        if (!contact.empty())
            text.add(makeText(contact, small, textWidth), 0, above);
        if (!util::trim(util::text(cfg, "website")).empty())
            text.add(makeText(util::trim(util::text(cfg, "website")), small, textWidth), 0);
        if (!util::trim(util::text(cfg, "vatNumber")).empty())
            text.add(
                makeText(util::trim(util::text(cfg, "vatNumber")), ts(MONO, 7, 1.4, 400, c.muted), textWidth), 0, 0.8);
        left.addDraw(textX, 0, text.draw());
        left.height = std::max(left.height, text.height);

        Stack right = metaColumn(c, metaWidth, 7.5, 15, 8.5);
        // The row is as tall as the taller column, so neither the logo side nor the meta column is
        // cut.
        const double height = std::max(left.height, right.height);
        auto leftDraw = left.draw();
        auto rightDraw = right.draw();
        // The dump text is the issuer name and the translated level label.
        return singleRow(
            "header", LEFT, WIDTH, height,
            [leftDraw, rightDraw, leftWidth](cairo_t* cr, double x, double y) {
                leftDraw(cr, x, y);
                rightDraw(cr, x + leftWidth + 10, y);
            },
            util::text(cfg, "name") + " | " + c.tr(c.in.letter.levelLabelKey));
    }

    // The recipient below the normal header, 12 mm down.
    Block recipient(const Ctx& c)
    {
        const Json& client = c.in.client;
        Stack s;
        TextStyle label = ts(MONO, 7.5, 1.3, 400, c.muted);
        label.letterSpacingEm = 0.12;
        const double w = 100;
        // All lines sit 4 mm in from x, leaving room for the accent bar drawn at the left edge.
        s.add(makeText(upper(c.tr("invoice.bill_to")), label, w), 4);
        s.add(makeText(util::text(client, "name"), ts(SANS, 11.5, 1.3, 600), w), 4, 0.8);
        const std::string street = joinBlank(util::text(client, "street"), util::text(client, "number"));
        const std::string place = joinBlank(util::text(client, "zip"), util::text(client, "city"));
        std::string place2 = place;
        // The country is upper-cased and appended to the place line after a middle dot, or stands
        // alone when there is no place.
        const std::string country = util::toUpperAscii(util::trim(util::text(client, "country")));
        if (!country.empty())
            place2 = place2.empty() ? country : place2 + " · " + country;
        for (const auto& line : { street, place2 })
            if (!line.empty())
                s.add(makeText(line, ts(SANS, 9.5, 1.4, 400, grey(0x33)), w), 4);
        const double height = s.height;
        const Rgb accent = c.accent;
        // Added after every line so that `height` is final and the 2 px bar spans the whole
        // recipient block.
        s.addDraw(
            0, 0, [accent, height](cairo_t* cr, double x, double y) { fillRect(cr, x, y, 2 * PX_MM, height, accent); });
        Block b = singleRow("recipient", LEFT, WIDTH, height, s.draw(), util::text(client, "name"));
        b.gapTop = 12;
        return b;
    }

    std::vector<Block> compactHeader(const Ctx& c, const std::shared_ptr<Image>& logo, const postal::Layout& window)
    {
        const Json& cfg = c.in.config;
        // The band may end at most 18 mm above the window top, rounded to 0.1 mm, but is never
        // allowed below 18 mm. For example, window.y 45 gives 27.0, and window.y 30 gives max(18,
        // 12) = 18.
        const double limit = std::max(18.0, std::round((window.y - 18) * 10) / 10);
        const double band = std::min(c.look.remBand, limit);
        const double metaWidth = 52;
        // The issuer column is 170 − 52 − 4 = 114 mm, and the meta column is drawn flush right at
        // x + 118.
        const double issuerWidth = WIDTH - metaWidth - 4;
        Stack issuer;
        const double logoWidth = logoBox(issuer, logo, c.look.remLogoCompact, c.look.remLogoCompactW);
        const double textX = logoWidth > 0 ? logoWidth + 3 : 0;
        const double textWidth = issuerWidth - textX;
        Stack text;
        const NameFont& face = docNameFont(cfg);
        TextStyle name = ts(std::string(face.family), c.look.remNameCompact, 1.0, 400, c.accent);
        name.italic = face.italic;
        text.add(makeText(util::text(cfg, "name"), name, textWidth), 0);
        // The band has room for a single address line: street and number, then zip and city after
        // a comma, then email and phone, each further part after a middle dot.
        std::string address = joinBlank(util::text(cfg, "street"), util::text(cfg, "number"));
        const std::string place = joinBlank(util::text(cfg, "zip"), util::text(cfg, "city"));
        if (!place.empty())
            address = address.empty() ? place : address + ", " + place;
        std::string contact = util::trim(util::text(cfg, "email"));
        const std::string phone = util::trim(util::text(cfg, "phone"));
        if (!phone.empty())
            contact = contact.empty() ? phone : contact + " · " + phone;
        if (!contact.empty())
            address = address.empty() ? contact : address + " · " + contact;
        if (!address.empty())
            text.add(makeText(address, ts(SANS, 7.5, 1.35, 400, grey(0x4a)), textWidth), 0, 1.5);
        issuer.addDraw(textX, 0, text.draw());
        Stack meta = metaColumn(c, metaWidth, 6.5, 12, 7.5);
        auto issuerDraw = issuer.draw();
        auto metaDraw = meta.draw();
        std::vector<Block> blocks;
        blocks.push_back(singleRow(
            "header-compact", LEFT, WIDTH, band,
            [=](cairo_t* cr, double x, double y) {
                // The band ends before the window: nothing of the issuer may show through it.
                cairo_save(cr);
                cairo_rectangle(cr, x, y, issuerWidth, band);
                cairo_clip(cr);
                issuerDraw(cr, x, y);
                cairo_restore(cr);
                metaDraw(cr, x + WIDTH - metaWidth, y);
            },
            util::text(cfg, "name") + " | " + c.tr(c.in.letter.levelLabelKey)));
        // Fills the space between the band and the window content so the letter body starts below
        // the address window. For example, contentStart 90 with a 27 mm band gives 90 − 53 = 37
        // mm. The height is clamped at 0, and the spacer is never split.
        Block space = singleRow("window-spacer", LEFT, WIDTH, std::max(0.0, window.contentStart - (26 + band)), {});
        space.keep = Keep::Together;
        blocks.push_back(space);
        return blocks;
    }

    // A paragraph: one block, kept whole when small, else broken between lines.
    Block paragraph(const std::string& kind, const std::string& content, const TextStyle& style, double gapTop)
    {
        auto text = makeText(content, style, WIDTH);
        Block b;
        b.kind = kind;
        b.x = LEFT;
        b.w = WIDTH;
        b.gapTop = gapTop;
        b.flexGap = true;
        // Short texts become a single row. Longer ones get one row per line at the line pitch, so
        // compose can break the page between any two lines. Only the first line row carries the
        // content, so the dump shows the paragraph once.
        if (text->height() <= KEEP_TOGETHER_MAX_MM)
            b.rows.push_back(Row {
                kind, text->height(), [text](cairo_t* cr, double x, double y) { text->draw(cr, x, y); }, content });
        else
            for (int i = 0; i < text->lineCount(); ++i)
                b.rows.push_back(Row { kind, text->pitch(),
                    [text, i](cairo_t* cr, double x, double y) { text->drawLines(cr, x, y, i, 1); },
                    i == 0 ? content : "" });
        return b;
    }

    Block amountsTable(const Ctx& c)
    {
        const double width = 110;
        Stack s;
        const Rgb accent = c.accent;
        // Rows come in letter order. An emphasised row gets 1 mm of space and a 1.5 px accent rule
        // above it, plus bolder type, instead of a hairline below.
        for (const auto& row : c.in.letter.rows) {
            const bool total = row.emphasised;
            if (total) {
                s.height += 1;
                const double ruleY = s.height;
                s.addDraw(0, ruleY, [accent, width](cairo_t* cr, double x, double y) {
                    fillRect(cr, x, y, width, 1.5 * PX_MM, accent);
                });
                s.height += 1.5 * PX_MM + 1.2;
            }
            TextStyle label = total ? ts(SANS, 11, 1.4, 600) : ts(SANS, 9.5, 1.5, 400, grey(0x4a));
            TextStyle value = total ? ts(SANS, 11, 1.4, 700, c.accent) : ts(SANS, 9.5, 1.5);
            value.align = Align::Right;
            // Label and value each take half of the 110 mm width. The row advances by the taller
            // of the two in case one wraps.
            auto l = makeText(c.tr(row.labelKey), label, width * 0.5);
            auto v = makeText(row.value, value, width * 0.5);
            const double top = s.height;
            s.addAt(l, 0, top);
            s.addAt(v, width * 0.5, top);
            s.height += std::max(l->height(), v->height());
            if (!total) {
                const double ruleY = s.height;
                s.addDraw(0, ruleY, [width](cairo_t* cr, double x, double y) {
                    strokeLine(cr, x, y, x + width, y, 0.5 * PX_MM, grey(0xe0), 0);
                });
            }
        }
        // The dump joins each translated label and its value, separating rows with " | ".
        std::string dump;
        for (const auto& row : c.in.letter.rows)
            dump += (dump.empty() ? "" : " | ") + c.tr(row.labelKey) + " " + row.value;
        Block b = singleRow("amounts", LEFT, width, s.height, s.draw(), dump);
        b.gapTop = 8;
        b.flexGap = true;
        // Kept together so the table is never split across pages.
        b.keep = Keep::Together;
        return b;
    }

    Block legalNotice(const Ctx& c)
    {
        const double pad = 4;
        Stack box;
        TextStyle title = ts(MONO, 7.5, 1.3, 600, c.accent);
        title.letterSpacingEm = 0.12;
        // Contents are inset pad + 2 mm from the left to clear the accent stripe, and the title
        // starts pad below the top. The text width is 170 − 8 − 2 = 160 mm.
        box.add(makeText(upper(c.tr("rem.legal_notice_title")), title, WIDTH - 2 * pad - 2), pad + 2, pad);
        TextStyle body = ts(SANS, 9, 1.5);
        body.justify = true;
        box.add(makeText(c.tr("rem.legal_notice_body"), body, WIDTH - 2 * pad - 2), pad + 2, 1.2);
        // Bottom padding matches the top.
        box.height += pad;
        const double h = box.height;
        const Rgb accent = c.accent;
        Stack s;
        // Background, border and stripe are added before the box contents, so the text is drawn
        // over them.
        s.addDraw(0, 0, [h, accent](cairo_t* cr, double x, double y) {
            fillRect(cr, x, y, WIDTH, h, parseColor("#faf9f6", {}));
            strokeRect(cr, x, y, WIDTH, h, PX_MM, grey(0xd9));
            fillRect(cr, x, y, 2 * PX_MM, h, accent);
        });
        s.addDraw(0, 0, box.draw());
        s.height = h;
        Block b = singleRow("legal-notice", LEFT, WIDTH, h, s.draw(),
            c.tr("rem.legal_notice_title") + ": " + c.tr("rem.legal_notice_body"));
        b.gapTop = 6;
        b.flexGap = true;
        b.keep = Keep::Together;
        return b;
    }

    // Bank details when the invoice carries no QR-bill.
    Block bankBlock(const Ctx& c)
    {
        const Json& cfg = c.in.config;
        const auto& letter = c.in.letter;
        Stack s;
        const Rgb accent = c.accent;
        TextStyle headingStyle = ts(MONO, 7.5, 1.3, 400, c.muted);
        headingStyle.letterSpacingEm = 0.12;
        auto headingText = makeText(upper(c.tr("invoice.payment_bank")), headingStyle, WIDTH - 6);
        // A small accent square sits left of the heading, and the heading text starts 6 mm in.
        s.addDraw(0, 0, [accent](cairo_t* cr, double x, double y) { fillRect(cr, x, y + 0.6, 3.5, 1.6, accent); });
        s.addAt(headingText, 6, 0);
        s.height = headingText->height() + 2;
        const double boxTop = s.height;
        const double pad = 4;
        // Three columns with 4 mm gaps inside 4 mm padding: (170 − 8 − 8) / 3 ≈ 51.3 mm each.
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
        // A missing bank name shows a dash, while the BIC label and value are left out entirely
        // when there is no BIC.
        c2.add(makeText(c.in.bankName.empty() ? "—" : c.in.bankName, value, colW), 0, 0.8);
        if (!c.in.bankBic.empty()) {
            c2.add(makeText(upper(c.tr("invoice.bic_label")), label, colW), 0, 1.5);
            c2.add(makeText(c.in.bankBic, ts(MONO, 8.5, 1.4), colW), 0, 0.8);
        }
        c3.add(makeText(upper(c.tr("invoice.amount")), label, colW), 0);
        c3.add(makeText(c.money(letter.amounts.totalDue), ts(SANS, 15, 1.2, 600, c.accent), colW), 0, 0.8);
        c3.add(makeText(upper(c.tr("rem.new_due")), label, colW), 0, 1.5);
        c3.add(makeText(util::fmtDateNumeric(letter.newDueDate), value, colW), 0, 0.8);
        Stack box;
        box.height = pad;
        box.addDraw(pad, pad, c1.draw());
        box.addDraw(pad + colW + 4, pad, c2.draw());
        box.addDraw(pad + 2 * (colW + 4), pad, c3.draw());
        // The IBAN line starts 3 mm below the tallest of the three columns.
        box.height += std::max({ c1.height, c2.height, c3.height }) + 3;
        box.add(
            makeText(c.in.iban.empty() ? "—" : qrbill::formatIBAN(c.in.iban), ts(MONO, 12, 1.3, 500), WIDTH - 2 * pad),
            pad);
        // The additional information names the invoice number followed by the reminder title.
        const std::string info = c.labelled("invoice.additional_info",
            c.tr("invoice.singular") + " " + letter.invoiceNumber + " + " + c.tr("rem.title"));
        box.add(makeText(info, ts(SANS, 8.5, 1.4), WIDTH - 2 * pad), pad, 2);
        box.height += pad;
        const double boxHeight = box.height;
        // The frame starts at boxTop, below the heading, and is added before the box contents so
        // it lies beneath them.
        s.addDraw(0, boxTop, [boxHeight](cairo_t* cr, double x, double y) {
            fillRect(cr, x, y, WIDTH, boxHeight, parseColor("#faf9f6", {}));
            strokeRect(cr, x, y, WIDTH, boxHeight, PX_MM, grey(0xd9));
        });
        s.addDraw(0, boxTop, box.draw());
        s.height = boxTop + boxHeight;
        Block b = singleRow("bank-details", LEFT, WIDTH, s.height, s.draw(),
            c.tr("invoice.payment_bank") + " | " + qrbill::formatIBAN(c.in.iban) + " | "
                + c.money(letter.amounts.totalDue) + " | " + info);
        b.gapTop = 14;
        b.keep = Keep::Together;
        return b;
    }

    // The QR-bill's message line (line 30 of the data string) names the reminder instead of the invoice.
    std::string withMessage(const std::string& payload, const std::string& message)
    {
        // Splitting keeps empty fields. A newline at the very end yields a trailing empty line,
        // which the rejoin restores, so only the message field changes.
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (;;) {
            auto end = payload.find('\n', start);
            lines.push_back(payload.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // With fewer than 30 lines there is no message field to replace, so the payload is
        // returned unchanged.
        if (lines.size() <= 29)
            return payload;
        // The message is cut to at most 140 code points.
        lines[29] = util::cutCodePoints(message, 140);
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            out += (i ? "\n" : "") + lines[i];
        return out;
    }

}

Result<ReminderDocInput> reminderDocInput(
    const model::State& state, const Json& invoice, const Json& reminder, std::string_view uiLang)
{
    // A missing invoice reports an empty detail, and a missing reminder names the invoice id.
    if (!invoice.is_object())
        return fail(ErrorCode::InvoiceNotFound, "");
    if (!reminder.is_object())
        return fail(ErrorCode::InvoiceNotFound, "reminder of " + util::str(invoice, "id"));
    ReminderDocInput in;
    in.invoice = invoice;
    in.reminder = reminder;
    // A non-object config is replaced by an empty object, so later lookups always read from an
    // object.
    in.config = state.config.is_object() ? state.config : Json::object();
    in.client = model::invoiceClient(state, invoice);
    in.lang = i18n::resolvePrintLang(invoice, in.client, uiLang);
    in.interfaceLang = std::string(uiLang);
    in.letter = reminders::reminderLetter(state, invoice, in.client, reminder, in.lang);
    // The payment part claims the amount due; a paid invoice or a claim of nothing gets none.
    if (qrbill::invoiceUsesQRBill(in.letter.paymentInvoice, in.config)) {
        // The message field of the payload is then overwritten with the reminder subject and the
        // letter's reference number.
        const std::string payload = qrbill::buildQRBillPayload(in.letter.paymentInvoice, in.config, in.client, in.lang);
        in.qrPayload = withMessage(payload, i18n::t(in.lang, "rem.subject_pre") + " " + in.letter.referenceNumber);
    }
    in.iban = qrbill::compactIban(qrbill::billingIban(in.config, invoice));
    in.bankName = util::trim(util::text(in.config, "bankName"));
    in.bankBic = util::trim(util::text(in.config, "bankBic"));
    // Bank name and BIC from the config take precedence. Only the missing one is filled from the
    // lookup by IBAN, and only when that lookup finds a bank.
    if (in.bankName.empty() || in.bankBic.empty()) {
        if (auto bank = qrbill::bankFromIban(in.iban)) {
            if (in.bankName.empty())
                in.bankName = bank->name;
            if (in.bankBic.empty())
                in.bankBic = bank->bic;
        }
    }
    return in;
}

Document buildReminderDocument(const ReminderDocInput& in)
{
    // The brand colour comes from the config and falls back to near-black when it does not parse.
    Ctx c { in, parseColor(util::str(in.config, "brandColor"), parseColor("#0e0e0c", {})), grey(0x6f),
        docAppearance(in.config) };
    auto logo = loadImage(util::str(in.config, "logo"));
    const postal::Layout window = postal::resolve(in.config);
    std::vector<Block> blocks;
    std::vector<Item> absolute;
    // A client without a non-blank name gets neither the window address nor the recipient block.
    const bool hasClient = !in.client.is_null() && !util::trim(util::text(in.client, "name")).empty();
    // With a postal window, the address is placed absolutely in the window and the header shrinks
    // to a band. Otherwise the normal header is followed by a recipient block in the flow.
    if (window.isPostal()) {
        if (hasClient)
            absolute.push_back(parts::windowAddressItem(c.in.client, c.in.lang, window));
        for (auto& block : compactHeader(c, logo, window))
            blocks.push_back(std::move(block));
    } else {
        blocks.push_back(normalHeader(c, logo));
        if (hasClient)
            blocks.push_back(recipient(c));
    }
    TextStyle body = ts(SANS, 10, 1.5);
    body.justify = true;
    blocks.push_back(paragraph("body", in.letter.body, body, 10));
    blocks.push_back(amountsTable(c));
    TextStyle closing = ts(SANS, 9.5, 1.5, 400, grey(0x55));
    closing.italic = true;
    blocks.push_back(paragraph("closing", in.letter.closing, closing, 6));
    if (in.letter.legalNotice)
        blocks.push_back(legalNotice(c));
    const std::string footer = util::trim(util::text(in.config, "legalFooter"));
    if (!footer.empty())
        blocks.push_back(paragraph("legal-footer", footer, ts(SANS, 7.5, 1.4, 400, grey(0x99)), 10));
    std::optional<Foot> foot;
    // With a QR-bill, the payment part goes to compose as a foot. Without one, the bank details
    // become the last flowing block instead.
    if (!in.qrPayload.empty())
        foot = buildPaymentPart(in.qrPayload, in.lang);
    else
        blocks.push_back(bankBlock(c));

    FlowOptions options;
    // The first page's flow starts 4 mm below the page margin.
    options.firstTop = PAGE_MARGIN_MM + 4;
    Document doc;
    doc.composition = compose(blocks, options, foot);
    // Pages are copied out of the composition and the composition's copy is cleared, so the
    // document holds them only once.
    doc.pages = doc.composition.pages;
    doc.composition.pages.clear();
    // Absolute items are added after composition, onto the first page.
    if (!absolute.empty()) {
        auto& items = doc.pages.front().items;
        items.insert(items.end(), absolute.begin(), absolute.end());
    }
    doc.number = util::trim(in.letter.invoiceNumber);
    // Continuation labels carry the trimmed invoice number.
    addContinuationLabels(doc.pages, doc.number);
    // The file name base is built in the interface language, and the title reuses it.
    doc.fileBase = docFilenameBase(in.invoice, &in.reminder, in.interfaceLang);
    doc.title = doc.fileBase;
    doc.lang = in.lang;
    doc.qrPayload = in.qrPayload;
    return doc;
}

Result<Document> renderReminderDocument(
    const model::State& state, const Json& invoice, const Json& reminder, std::string_view uiLang)
{
    auto input = reminderDocInput(state, invoice, reminder, uiLang);
    if (!input)
        return tl::make_unexpected(input.error());
    // Errors from gathering the input pass through unchanged. An exception thrown while laying out
    // becomes RenderFailed with its message.
    try {
        return buildReminderDocument(*input);
    } catch (const std::exception& e) {
        return fail(ErrorCode::RenderFailed, e.what());
    }
}

Result<Document> renderReminderById(
    const model::State& state, std::string_view invoiceId, std::string_view reminderId, std::string_view uiLang)
{
    // Only the first invoice with a matching id is examined. If it lacks the reminder, the loop
    // stops and the not-found error names both ids.
    if (state.invoices.is_array())
        for (const auto& invoice : state.invoices)
            if (invoice.is_object() && util::str(invoice, "id") == invoiceId) {
                const Json* reminder = reminders::findReminder(invoice, reminderId);
                if (!reminder)
                    break;
                return renderReminderDocument(state, invoice, *reminder, uiLang);
            }
    return fail(ErrorCode::InvoiceNotFound, std::string(invoiceId) + "/" + std::string(reminderId));
}

}
