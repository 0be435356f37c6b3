// The invoice detail: action bar and menu, head, the document preview (the document engine's own PNG pages,
// so what is seen is what is printed), instalment tracker, payment card with the QR code, share card.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/qrbill/qrbill.h"
#include "core/reminders/reminders.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "docs/qr.h"

namespace fenira::app::invoicescreens {

using namespace html;

namespace {

    // The QR-bill code as SVG: the modules as one path and the Swiss cross (7/46 of the side, white margin).
    std::string qrSvg(const docs::QrMatrix& m, int pixels)
    {
        std::string path;
        for (int r = 0; r < m.size; ++r) {
            int c = 0;
            while (c < m.size) {
                // Each row becomes one path of runs of dark modules; a light module is skipped on
                // its own, so only runs open a subpath.
                if (!m.at(r, c)) {
                    ++c;
                    continue;
                }
                // The inner loop leaves c on the first light module after the run, or at the row
                // end, so the outer loop goes on from there. For example, dark modules at columns
                // 3, 4 and 5 of row 2 give "M3 2h3v1h-3z", a rectangle 3 wide and 1 high.
                int start = c;
                while (c < m.size && m.at(r, c))
                    ++c;
                path += "M" + std::to_string(start) + " " + std::to_string(r) + "h" + std::to_string(c - start) + "v1h-"
                    + std::to_string(c - start) + "z";
            }
        }
        // The cross is measured in module units, the same units as the viewBox. A side n of 46
        // would give cross 7, margin 0.7, x0 19.5, inner 5.6, arm 1.12, len 3.36 and centre 23.
        double n = m.size;
        double cross = n * 7.0 / 46.0;
        double margin = cross * 0.1;
        double x0 = (n - cross) / 2;
        // The four rectangles are, in order: the white square, the black square inset by the
        // margin, the vertical white bar and the horizontal white bar. They are appended after the
        // module path, so they paint over the modules beneath them.
        char buffer[1024];
        double inner = cross - 2 * margin;
        double arm = inner * 0.2;
        double len = inner * 0.6;
        double cx = n / 2;
        std::snprintf(buffer, sizeof buffer,
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#000\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>",
            x0, x0, cross, cross, x0 + margin, x0 + margin, inner, inner, cx - arm / 2, cx - len / 2, arm, len,
            cx - len / 2, cx - arm / 2, len, arm);
        // The width and height in pixels scale the drawing, while the viewBox stays in modules. A
        // white background rectangle under the path keeps the light modules white on any page
        // colour.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"inv-qr\" id=\"inv-qr\" width=\""
            + std::to_string(pixels) + "\" height=\"" + std::to_string(pixels) + "\" viewBox=\"0 0 "
            + std::to_string(m.size) + " " + std::to_string(m.size)
            + "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"QR-bill\"><rect width=\"100%\" "
              "height=\"100%\" fill=\"#fff\"/><path d=\""
            + path + "\" fill=\"#000\"/>" + buffer + "</svg>";
    }

    // Save PDF, saying on itself how the last press went.
    Markup pdfButton(const ViewContext& ctx, const PdfFeedback& feedback, const std::string& recordId,
        const std::string& id, ui::Size size)
    {
        // Feedback belongs to a single record. A press on another record shows this record's
        // button as idle, so one invoice's busy or failed state never appears on another.
        PdfProgress progress = feedback.id == recordId ? feedback.progress : PdfProgress::Idle;
        // The small button, in the preview bar, uses the shorter print label; the normal one in
        // the action bar uses the invoice label.
        std::string label = ctx.t(size == ui::Size::Small ? "print.save_pdf" : "invoice.print_pdf");
        std::string state = "idle";
        // Each progress value sets both the visible label and the data-state attribute. Idle keeps
        // the label chosen above.
        if (progress == PdfProgress::Busy) {
            label = ctx.t("invoice.pdf_busy");
            state = "busy";
        } else if (progress == PdfProgress::Done) {
            label = "✓ " + ctx.t("invoice.pdf_done");
            state = "done";
        } else if (progress == PdfProgress::Failed) {
            label = ctx.t("invoice.pdf_failed");
            state = "failed";
        }
        // The button is disabled while busy, so a second press cannot start another export. The
        // third value of the aria-busy entry ties that attribute to the busy state.
        return ui::button({ .label = label,
            .action = "invoice.pdf",
            .variant = size == ui::Size::Small ? ui::Variant::Default : ui::Variant::Primary,
            .size = size,
            .args = { { "id", recordId } },
            .id = id,
            .disabled = progress == PdfProgress::Busy,
            .extra = { { "data-state", state }, { "aria-busy", "true", progress == PdfProgress::Busy },
                { "aria-live", "polite" } } });
    }

    // A button acting on the record shown.
    ui::Button onRecord(const std::string& label, const std::string& action, const std::string& recordId,
        const std::string& id, ui::Variant variant = ui::Variant::Default)
    {
        // Every such button passes the record id as its only argument, under "id".
        return { .label = label, .action = action, .variant = variant, .args = { { "id", recordId } }, .id = id };
    }

}

// If the trimmed text ends in '?', the last sentence is cut off and the text is kept up to and
// including the period before it. For example, "The code is invalid: {err}. Print anyway?" becomes
// "The code is invalid: {err}.". Text without a closing '?' or without ". " is returned as given,
// untrimmed.
std::string withoutClosingQuestion(const std::string& text)
{
    std::string trimmed = util::trim(text);
    if (trimmed.empty() || trimmed.back() != '?')
        return text;
    // rfind finds the last sentence break; end + 1 keeps its period and drops the space and the
    // question.
    std::size_t end = trimmed.rfind(". ");
    return end == std::string::npos ? text : trimmed.substr(0, end + 1);
}

// Fills the screen's preview cache that renderInvoiceDetail reads: pages, error, seal, QR payload,
// bank data and QR warning. When the current invoice is not found, the cache is left as it was.
void preparePreview(App& app)
{
    const auto& state = app.state();
    const Json* found = invoicing::findInvoice(state, app.ui().currentInvoiceId);
    if (!found)
        return;
    const Json& invoice = *found;
    PreviewCache& cache = app.screen<ScreenState>().preview;
    std::string id = util::str(invoice, "id");
    Json client = model::invoiceClient(state, invoice);
    // The key joins the language, the invoice, the profile config and the client. A change to any
    // of them rebuilds the preview; an identical key returns at once, so pages are not rendered
    // again on every draw.
    std::string key = state.lang + "\n" + util::jsonStringify(invoice) + "\n" + util::jsonStringify(state.config) + "\n"
        + util::jsonStringify(client);
    if (cache.key == key)
        return;
    // The cache is cleared and the new key stored before building. A failed build therefore leaves
    // no stale pages, and it is not retried until one of the inputs changes.
    cache = PreviewCache {};
    cache.key = key;
    // The sealing key is asked for only when the hook is set and the invoice uses a seal.
    // Otherwise nullopt passes a null pointer to the document input.
    auto sealing
        = app.hooks().sealingKey && qrbill::invoiceUsesSeal(invoice) ? app.hooks().sealingKey(app) : std::nullopt;
    auto input = docs::invoiceDocInput(state, id, state.lang, sealing ? &*sealing : nullptr);
    // On failure the error is kept and logged. The pages stay empty, and the detail shows the
    // error notice in place of the preview.
    if (!input) {
        cache.error = input.error();
        app.host().log("[preview] " + describe(*cache.error));
        return;
    }
    // These copies feed the seal card, the QR code of the payment card, and the bank and BIC
    // fallback shown there.
    cache.seal = input->seal;
    cache.payload = input->qrPayload;
    cache.bankName = input->bankName;
    cache.bankBic = input->bankBic;
    auto document = docs::buildInvoiceDocument(*input);
    // The warning is kept for the payment card's note; an empty value shows no note.
    cache.qrWarning = docs::qrInvalidWarning(document);
    // Each page becomes a base64 PNG data URL. The first page that fails stops the loop: the pages
    // before it stay in the cache, next to the error.
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        auto png = docs::renderPagePng(document, static_cast<int>(i), 96);
        if (!png) {
            cache.error = png.error();
            app.host().log("[preview] " + describe(*cache.error));
            break;
        }
        cache.pages.push_back("data:image/png;base64," + protection::bytesToB64(png->data(), png->size()));
    }
}

// The seal card: the QR of the full link, the short code and the key, and the three actions.
static Markup sealCard(const ViewContext& ctx, const std::string& id, const PreviewCache& preview)
{
    // Draws only from the preview cache, so it shows whatever preparePreview last built for this
    // invoice.
    auto card = el("div", { { "class", "card form-section inv-seal" }, { "id", "inv-seal" } });
    card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("seal.section_title")) }));
    // Without a seal in the cache, for instance after a failed build, only the heading and a note
    // are shown.
    if (!preview.seal) {
        card.add(el("p", { { "class", "muted" } }, { text(ctx.t("seal.no_seal_yet")) }));
        return card;
    }
    const docs::SealView& seal = *preview.seal;
    auto body = el("div", { { "class", "inv-seal-body" } });
    // The seal QR encodes the full link at level L. If encoding fails, the image is simply left
    // out and the facts are still shown.
    if (auto matrix = docs::encodeQrPlain(seal.payloadUrl, docs::QrLevel::L))
        body.add(raw(qrSvg(*matrix, 140))); // markup generated here from the module matrix only
    auto facts = el("div", { { "class", "inv-seal-facts" } });
    facts.add(el("p", {}, { el("strong", {}, { text(ctx.t("seal.printed_label")) }) }));
    facts.add(el("p", { { "class", "muted small" } }, { text(ctx.t("seal.explainer")) }));
    facts.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("seal.short_code")) }));
    facts.add(el("p", { { "class", "mono inv-seal-code" }, { "id", "inv-seal-code" } }, { text(seal.shortCode) }));
    facts.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("seal.key_label")) }));
    facts.add(el("p", { { "class", "mono" }, { "id", "inv-seal-key" } }, { text(seal.keyFingerprint) }));
    facts.add(el("div", { { "class", "row-actions" } },
        { ui::button({ .label = ctx.t("seal.verify_self"),
              .action = "invoice.sealVerify",
              .size = ui::Size::Small,
              .args = { { "id", id } },
              .id = "inv-seal-verify" }),
            ui::button({ .label = ctx.t("seal.copy_payload"),
                .action = "invoice.sealCopy",
                .size = ui::Size::Small,
                .args = { { "id", id } },
                .id = "inv-seal-copy" }),
            ui::button({ .label = ctx.t("seal.open_verify_tab"),
                .action = "seal.openVerify",
                .size = ui::Size::Small,
                .args = { { "code", seal.shortCode } },
                .id = "inv-seal-open" }) }));
    // rfind with position 0 is a prefix test: a result starting with "✓" is styled as ok, and any
    // other text as an error.
    if (!preview.sealCheck.empty())
        facts.add(el("p",
            { { "class", preview.sealCheck.rfind("✓", 0) == 0 ? "notice notice-ok" : "notice notice-err" },
                { "id", "inv-seal-check" }, { "role", "status" } },
            { text(preview.sealCheck) }));
    body.add(facts);
    card.add(body);
    // The full link sits in a folded details element, in a read-only textarea, so it can be
    // selected and copied without taking space.
    auto fold = el("details", { { "class", "explain" }, { "id", "inv-seal-payload" } });
    fold.add(el("summary", {}, { text(ctx.t("seal.show_payload")) }));
    fold.add(el("textarea",
        { { "class", "mono" }, { "readonly", "" }, { "rows", "4" }, { "aria-label", ctx.t("seal.show_payload") } },
        { text(seal.payloadUrl) }));
    card.add(fold);
    return card;
}

Markup renderInvoiceDetail(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const auto& screen = ctx.screen<ScreenState>();
    // The record is looked up again on each draw by the id held in the UI state.
    const Json* found = invoicing::findInvoice(state, ctx.ui().currentInvoiceId);
    // The guard before drawing has moved to the list when the record is gone; this only keeps drawing safe.
    if (!found)
        return renderInvoiceList(ctx);
    const Json& invoice = *found;
    std::string id = util::str(invoice, "id");
    bool credit = invoicing::isCreditNote(invoice);
    bool tpl = invoicing::isTemplate(invoice);
    const std::string& today = ctx.today();
    auto status = invoicing::getInvoiceStatus(invoice, today);
    // paid reads the stored status field, while status, computed against today, drives the badge.
    // The two can differ, for example for an overdue open invoice.
    bool paid = util::str(invoice, "status") == "paid";
    std::string cur = docCurrency(state, invoice);
    auto totals = invoicing::calcInvoice(invoice, state.config);
    Json client = model::invoiceClient(state, invoice);
    std::string number = model::invoiceShownNumber(invoice);
    std::string iban = qrbill::billingIban(state.config, invoice);

    Markup content;
    // The warning appears when the profile has no usable IBAN or its name is blank, and it links
    // to the settings view.
    if (iban.empty() || util::trim(util::text(state.config, "name")).empty())
        content += el("p", { { "class", "notice notice-warn" }, { "id", "inv-no-iban" } },
            { text(ctx.t("invoice.no_iban_warn") + " "),
                ui::button({ .label = ctx.t("nav.settings"),
                    .action = "goto",
                    .variant = ui::Variant::Link,
                    .args = { { "view", "settings" } } }) });

    // Action bar and the "More actions" menu.
    std::vector<Markup> bar;
    bar.push_back(ui::button({ .label = "← " + ctx.t("common.back"),
        .action = "goto",
        .variant = ui::Variant::Ghost,
        .args = { { "view", "invoices" } },
        .id = "inv-back" }));
    // Only templates get the primary "use" button, placed first after Back.
    if (tpl)
        bar.push_back(ui::button(
            onRecord(ctx.t("tpl.use") + " →", "invoice.useTemplate", id, "inv-use-tpl", ui::Variant::Primary)));
    bar.push_back(ui::button(onRecord(ctx.t("common.edit"), "invoice.edit", id, "inv-edit")));
    bar.push_back(ui::button(onRecord(ctx.t("invoice.send_whatsapp"), "invoice.whatsapp", id, "inv-wa")));
    bar.push_back(ui::button(onRecord(ctx.t("invoice.email_btn"), "invoice.email", id, "inv-email")));
    bar.push_back(pdfButton(ctx, screen.pdf, id, "inv-pdf", ui::Size::Normal));
    bar.push_back(ui::button(onRecord(ctx.t("print.print_btn"), "documents.print", id, "inv-print")));
    // "More actions": a menu under its button (Escape, Tab and a click outside close it).
    ui::Menu more;
    // The menu is drawn open only when the open-menu id matches this record, so a menu left open
    // on another invoice shows closed here.
    more.trigger = onRecord(ctx.t("invoice.more_actions") + " ▾", "invoice.moreMenu", id, "inv-more");
    more.id = "inv-menu";
    more.open = screen.moreMenu == id;
    more.closeAction = "invoice.closeMenu";
    auto item = [&](const std::string& label, const std::string& action, const std::string& itemId) {
        return ui::MenuItem { .label = label, .action = action, .args = { { "id", id } }, .id = itemId };
    };
    // Credit notes get no paid toggle, no reminder, no credit note and no template item; duplicate
    // and delete are offered for every record.
    if (!credit)
        more.items.push_back(
            item(ctx.t(paid ? "invoice.mark_open" : "invoice.mark_paid"), "invoice.togglePaid", "inv-toggle-paid"));
    // A reminder is offered only for an unpaid invoice that is neither a credit note nor a
    // template and whose next reminder level is above zero.
    if (!credit && !tpl && !paid && reminders::nextReminderLevel(invoice) > 0)
        more.items.push_back(item(ctx.t("rem.gen"), "reminder.create", "inv-make-reminder"));
    if (!credit) {
        auto creditNote = item(ctx.t("cn.new_btn"), "invoice.creditNote", "inv-make-cn");
        creditNote.hint = ctx.t("invoice.cn_hint");
        more.items.push_back(creditNote);
        more.items.push_back(
            item(ctx.t(tpl ? "invoice.remove_template" : "invoice.save_template"), "invoice.template", "inv-tpl"));
    }
    more.items.push_back(item(ctx.t("invoice.duplicate"), "invoice.duplicate", "inv-dup"));
    // Delete comes last, marked as dangerous and set apart by a separator.
    auto remove = item(ctx.t("common.delete"), "invoice.delete", "inv-delete");
    remove.danger = true;
    remove.separatorBefore = true;
    more.items.push_back(remove);
    bar.push_back(ui::menu(more));
    content += ui::toolbar(bar, "inv-actions");

    // Head.
    auto head = el("header", { { "class", "page-head inv-detail-head" } });
    auto left = el("div", {});
    // The partly paid badge is added only for real invoices that the balance reports as partly
    // paid; otherwise the slot holds empty markup.
    left.add(el("div", { { "class", "inv-detail-badges" } },
        { el("span", { { "id", "inv-status" } },
              { statusBadge(ctx, credit, status),
                  !credit && !tpl && invoicing::invoiceBalance(state, invoice).partlyPaid
                      ? ui::badge(ui::Tone::Warn, ctx.t("invoice.partly_paid"))
                      : Markup() }),
            el("span", { { "class", "mono" }, { "id", "inv-detail-number" } }, { text(" " + number) }),
            tpl ? ui::badge(ui::Tone::Muted, ctx.t("tpl.badge")) : Markup() }));
    std::string clientName = util::text(client, "name");
    // A record without a client name shows a dashed placeholder instead of an empty title.
    left.add(el("h1", { { "class", "page-title" } },
        { text(clientName.empty() ? "— " + ctx.t("invoice.no_client") + " —" : clientName) }));
    auto dates = el("div", { { "class", "muted" } });
    // Dates as Swiss readers write them (15.12.2026); the list keeps the short month name it is specified with.
    dates.add(text(util::fmtDateNumeric(util::text(invoice, "date"))));
    // A credit note links to its invoice when that invoice still exists. Otherwise it shows the
    // stored related number as plain text, or nothing when that is empty too.
    if (credit) {
        std::string relatedId = util::str(invoice, "relatedInvoiceId");
        const Json* related = invoicing::findInvoice(state, relatedId);
        std::string relatedNumber
            = related ? model::invoiceShownNumber(*related) : util::text(invoice, "relatedInvoiceNumber");
        if (related)
            dates.add(ui::button({ .label = "↩ " + relatedNumber,
                .action = "invoice.open",
                .variant = ui::Variant::Link,
                .args = { { "id", relatedId } },
                .extraClass = "inv-related" }));
        else if (!relatedNumber.empty())
            dates.add(text(" ↩ " + relatedNumber));
    } else if (!util::text(invoice, "dueDate").empty()) {
        dates.add(text(" → " + util::fmtDateNumeric(util::text(invoice, "dueDate"))));
    }
    left.add(dates);
    head.add(left);
    // The amount is shown without its sign, and a minus is prefixed for credit notes or when sign
    // times total is negative. A credit note with a total of −50 thus reads "−" and then 50.00 in
    // the currency.
    double shown = std::abs(totals.total);
    bool minus = credit || totals.sign * totals.total < 0;
    auto totalBlock = el("div", { { "class", "inv-detail-total" } });
    totalBlock.add(
        el("div", { { "class", "eyebrow" } }, { text(ctx.t(credit ? "cn.total_credit" : "invoice.total_due")) }));
    totalBlock.add(el("div", { { "class", "page-title mono" }, { "id", "inv-detail-total" } },
        { text((minus ? "−" : "") + util::fmtMoney(shown, cur)) }));
    // What the credit notes took off and what came in, then what is still to pay.
    if (!credit && !tpl) {
        // The balance rows appear only when a credit note exists or money has been received; a
        // plain open invoice shows just its total.
        auto creditNotes = invoicing::creditNotesFor(state, invoice);
        auto balance = invoicing::invoiceBalance(state, invoice);
        if (!creditNotes.empty() || balance.received > 0) {
            auto rows = el("div", { { "class", "inv-balance" }, { "id", "inv-balance" } });
            auto line = [&](Markup caption, const std::string& amount, const std::string& cls) {
                rows.add(el("div", { { "class", "summary-row " + cls } },
                    { el("span", {}, { std::move(caption) }), el("span", { { "class", "mono" } }, { text(amount) }) }));
            };
            // Each credit note is listed with its own absolute total as a deduction, linked to
            // that note.
            for (const Json* note : creditNotes) {
                std::string noteId = util::str(*note, "id");
                line(ui::button({ .label = ctx.t("cn.section") + " " + util::text(*note, "number"),
                         .action = "invoice.open",
                         .variant = ui::Variant::Link,
                         .args = { { "id", noteId } },
                         .id = "inv-cn-" + noteId,
                         .extraClass = "inv-related" }),
                    "−" + util::fmtMoney(std::abs(invoicing::calcInvoice(*note, state.config).total), cur),
                    "inv-bal-cn");
            }
            if (!creditNotes.empty())
                line(text(ctx.t("invoice.net_after_cn")), util::fmtMoney(balance.net, cur), "inv-bal-net");
            if (balance.received > 0)
                line(text(ctx.t("invoice.received")), "−" + util::fmtMoney(balance.received, cur), "inv-bal-received");
            // The amount still owed is left out once the invoice is marked paid.
            if (!paid)
                line(text(ctx.t("invoice.to_pay")), util::fmtMoney(balance.owed, cur), "inv-bal-owed");
            totalBlock.add(rows);
        }
    }
    head.add(totalBlock);
    content += head;

    // Document preview: the engine's pages.
    const auto& preview = screen.preview;
    auto pages = el("div", { { "class", "card inv-preview" }, { "id", "inv-preview" } });
    // The bar with file name, page count, save and print appears only when pages were rendered.
    if (!preview.pages.empty())
        pages.add(el("div", { { "class", "row-actions inv-preview-bar" } },
            { el("span", { { "class", "muted small" } },
                  { text(docs::docFilenameBase(invoice, nullptr, state.lang) + ".pdf · "
                      + ctx.t("print.pages", { { "n", std::to_string(preview.pages.size()) } })) }),
                pdfButton(ctx, screen.pdf, id, "inv-preview-save", ui::Size::Small),
                ui::button({ .label = ctx.t("print.print_btn"),
                    .action = "documents.print",
                    .size = ui::Size::Small,
                    .args = { { "id", id } },
                    .id = "inv-preview-print" }) }));
    // The error notice can appear above pages that did render, since a failing page keeps the ones
    // before it.
    if (preview.error)
        pages.add(el("p", { { "class", "notice notice-err" } }, { text(ctx.t(errorKey(preview.error->code))) }));
    // Each image gets a 1-based id and an alt text such as the number followed by "· 2 / 3".
    for (std::size_t i = 0; i < preview.pages.size(); ++i)
        pages.add(el("img",
            { { "src", preview.pages[i] }, { "class", "inv-page" }, { "id", "inv-page-" + std::to_string(i + 1) },
                { "width", "794" },
                { "alt", number + " · " + std::to_string(i + 1) + " / " + std::to_string(preview.pages.size()) } }));
    content += pages;

    // Instalment tracker: progress, paid amount and sum, interest, then one row per instalment with its tick.
    auto tracker = invoicing::installmentTracker(invoice);
    // The tracker card is shown only for invoices, never for credit notes, and only when the
    // tracker reports an active plan.
    if (!credit && tracker.active) {
        auto card = el("div", { { "class", "card form-section" }, { "id", "inv-tracker" } });
        card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("inst.tracking_title")) }));
        // The instalment count is passed under both "total" and "n".
        card.add(el("p", { { "id", "inv-tracker-progress" } },
            { text(ctx.t("inst.progress",
                { { "paid", std::to_string(tracker.paidCount) }, { "total", std::to_string(tracker.totalCount) },
                    { "n", std::to_string(tracker.totalCount) } })) }));
        card.add(el("p", { { "class", "mono" }, { "id", "inv-tracker-paid" } },
            { text(ctx.t("inst.paid_of_sum",
                { { "paid", util::fmtMoney(tracker.paidAmount, cur) },
                    { "sum", util::fmtMoney(tracker.sum, cur) } })) }));
        if (tracker.interestRate > 0)
            card.add(el("p", { { "class", "muted" }, { "id", "inv-tracker-interest" } },
                { text(ctx.t("inst.interest_line",
                           { { "rate", util::jsNumberToString(tracker.interestRate) },
                               { "amount", util::fmtMoney(tracker.interestTotal, cur) } })
                    + " · "
                    + ctx.t("inst.total_with_interest",
                        { { "total", util::fmtMoney(tracker.totalWithInterest, cur) } })) }));
        std::vector<Markup> rows;
        for (const auto& row : tracker.rows) {
            // An unlabelled instalment falls back to the numbered label, with its 1-based number.
            std::string label
                = row.label.empty() ? ctx.t("inst.label_rate_n", { { "n", std::to_string(row.number) } }) : row.label;
            // The action index is zero-based (number − 1). It is used both in the action arguments
            // and in the button id.
            std::string index = std::to_string(row.number - 1);
            Markup amount = text(util::fmtMoney(row.amount, cur));
            // Interest, when present, is shown under the amount as a small added line.
            if (row.interest > 0)
                amount += el("div", { { "class", "muted small" } }, { text("+" + util::fmtMoney(row.interest, cur)) });
            // Paid: the tick and "Paid", which unticks (its tooltip says so); unpaid: "Mark as paid".
            Markup tick = ui::button({ .label = row.paid ? "✓ " + ctx.t("inst.paid") : ctx.t("inst.mark_paid"),
                .action = "invoice.installmentPaid",
                .variant = row.paid ? ui::Variant::Ghost : ui::Variant::Default,
                .size = ui::Size::Small,
                .args = { { "id", id }, { "index", index } },
                .id = "inv-inst-paid-" + index,
                .title = row.paid ? ctx.t("inst.mark_unpaid") : std::string(),
                .pressed = row.paid });
            // Paid rows carry the extra "paid" class beside "inv-inst".
            rows.push_back(el("tr", { { "class", row.paid ? "inv-inst paid" : "inv-inst" } },
                { el("td", { { "class", "mono" } }, { text(std::to_string(row.number)) }),
                    el("td", {}, { text(util::fmtDateNumeric(row.date)) }), el("td", {}, { text(label) }),
                    el("td", { { "class", "num mono" } }, { amount }), el("td", {}, { tick }) }));
        }
        card.add(ui::table({ { .label = ctx.t("inst.table_n") }, { .label = ctx.t("inst.table_date") },
                               { .label = ctx.t("inst.table_label") },
                               { .label = ctx.t("inst.table_amount"), .extraClass = "num" }, { .label = "" } },
            rows, {}, "inv-plan-table"));
        content += card;
    }

    // Seal: the card with the document's seal; a document issued without seal says so.
    if (!qrbill::invoiceUsesSeal(invoice))
        content += el("div", { { "class", "card form-section" }, { "id", "inv-seal-off" } },
            { el("h2", { { "class", "section-title" } }, { text(ctx.t("seal.section_title")) }),
                el("p", { { "class", "muted" } }, { text(ctx.t("seal.off_notice")) }) });
    else if (!tpl)
        content += sealCard(ctx, id, preview);

    if (!credit) {
        // The card is titled and built for a QR-bill when the preview produced a payload;
        // otherwise it shows only the bank account.
        bool qr = !preview.payload.empty();
        auto pay = el("div", { { "class", "card form-section inv-payment" }, { "id", "inv-payment" } });
        pay.add(el("h2", { { "class", "section-title" } },
            { text(ctx.t(qr ? "invoice.payment_qrbill" : "invoice.payment_bank")) }));
        if (qr) {
            // If the payload cannot be encoded, an alert takes the place of the code.
            if (auto matrix = docs::encodeQrBill(preview.payload))
                pay.add(raw(qrSvg(*matrix, 280))); // markup generated here from the module matrix only
            else
                pay.add(el("p", { { "class", "notice notice-err" }, { "id", "inv-qr-error" }, { "role", "alert" } },
                    { text(ctx.t("qr.gen_error")) }));
            // The warning as a note: its closing question belongs to the dialog before printing.
            if (!preview.qrWarning.empty())
                pay.add(el("p", { { "class", "notice notice-err" }, { "id", "inv-qr-invalid" } },
                    { text(util::replaceAll(
                        withoutClosingQuestion(ctx.t("qr.invalid_warn")), "{err}", preview.qrWarning)) }));
        }
        auto account = el("div", {});
        account.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("invoice.account_beneficiary")) }));
        // The IBAN is shown formatted, with a copy button whose label switches to "copied" while
        // the screen flag is set.
        if (!iban.empty())
            account.add(el("div", {},
                { el("span", { { "class", "mono" }, { "id", "inv-iban" } }, { text(qrbill::formatIBAN(iban)) }),
                    text(" "),
                    ui::button({ .label = ctx.t(screen.ibanCopied ? "invoice.copied" : "invoice.copy_iban"),
                        .action = "invoice.copyIban",
                        .size = ui::Size::Small,
                        .args = { { "iban", iban } },
                        .id = "inv-copy-iban" }) }));
        // The profile's bank and BIC as typed first, the bank directory's for the IBAN as the fallback.
        std::string bankName = util::trim(util::text(state.config, "bankName"));
        std::string bic = util::trim(util::text(state.config, "bankBic"));
        // Each value falls back separately, so a typed bank name can be shown with the directory's
        // BIC.
        if (bankName.empty())
            bankName = preview.bankName;
        if (bic.empty())
            bic = preview.bankBic;
        if (!bankName.empty())
            account.add(el("div", {}, { text(bankName) }));
        if (!bic.empty())
            account.add(el("div", { { "class", "mono" } }, { text("BIC " + bic) }));
        account.add(el("div", {}, { text(util::text(state.config, "name")) }));
        // Trimming drops the joining space when one part is empty: an empty street and number "12"
        // give "12".
        std::string address = util::trim(util::text(state.config, "street") + " " + util::text(state.config, "number"));
        std::string place = util::trim(util::text(state.config, "zip") + " " + util::text(state.config, "city"));
        if (!address.empty())
            account.add(el("div", {}, { text(address) }));
        if (!place.empty())
            account.add(el("div", {}, { text(place) }));
        account.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("invoice.amount")) }));
        // The amount uses the unsigned total with two decimals and no minus sign.
        account.add(el("div", { { "class", "mono" } }, { text(cur + " " + util::toFixed(shown, 2)) }));
        // The language the document is really printed in, and where it comes from: the same rule, the same
        // (frozen) client.
        auto docLanguage = i18n::documentLanguage(invoice, client, state.lang);
        // The share card below reuses this result, with its source, to say where the language
        // comes from.
        const std::string& docLang = docLanguage.lang;
        account.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("invoice.additional_info")) }));
        // As the QR code carries it: the number frozen at issue.
        account.add(
            el("div", {}, { text(i18n::t(docLang, "invoice.singular") + " " + invoicing::invoiceRefNumber(invoice)) }));
        pay.add(account);
        content += pay;

        // Share card.
        std::string from;
        // Each source of the print language maps to the key that explains it in the share card.
        switch (docLanguage.source) {
        case i18n::PrintLangSource::Invoice:
            from = "invoice.print_lang_from_invoice";
            break;
        case i18n::PrintLangSource::Client:
            from = "invoice.print_lang_from_client";
            break;
        case i18n::PrintLangSource::Issue:
            from = "invoice.print_lang_from_issue";
            break;
        case i18n::PrintLangSource::Interface:
            from = "invoice.print_lang_from_app";
            break;
        }
        content += el("div", { { "class", "card form-section" }, { "id", "inv-share" } },
            { el("p", {}, { text(ctx.t("invoice.share_text")) }),
                el("div", { { "class", "row-actions" } },
                    { ui::button({ .label = ctx.t("invoice.send_whatsapp") + " →",
                          .action = "invoice.whatsapp",
                          .args = { { "id", id } } }),
                        ui::button({ .label = ctx.t("invoice.send_email"),
                            .action = "invoice.email",
                            .args = { { "id", id } } }) }),
                el("p", { { "class", "muted small" }, { "id", "inv-print-lang" } },
                    { text(ctx.t("invoice.print_lang_current") + ": " + i18n::t(docLang, "lang.name") + " ("
                        + ctx.t(from) + ")") }),
                el("p", { { "class", "muted small" } }, { text(ctx.t("invoice.print_help")) }) });
    }
    // Panels that other groups register under this name are appended after the cards.
    content += ctx.sections("invoices.reminderPanel");
    return el("section", { { "class", "page invoice-detail-page" } }, { content });
}

}
