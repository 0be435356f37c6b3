// Payment reminders on screen: issuing (one invoice, or the list's selection), the reminder view with its letter,
// the invoice's reminder panel, printing and saving the letter, and the payment-terms section of the preferences.
// The records and their rules are core reminders'; the letter is the document engine's.
#include "app/reminders/reminders_screens.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/documents/documents.h"
#include "app/settings/settings.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/invoicing/invoicing.h"
#include "core/protection/protection.h"
#include "core/qrbill/qrbill.h"
#include "core/reminders/reminders.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "docs/qr.h"

namespace fenira::app {

namespace rs = reminderscreens;
using namespace html;
using G = ActionGuard;

namespace {

    rs::ScreenState& screen(App& app) { return app.screen<rs::ScreenState>(); }

    invoicing::Context context(const App& app)
    {
        auto now = app.host().now();
        return invoicing::Context { now.today, now.unixMillis, app.state().deviceId, app.state().lang };
    }

    std::string levelLabel(const ViewContext& ctx, int level) { return ctx.t(reminders::levelLabelKey(level)); }

    // ---- issuing, opening, deleting ----

    void openReminder(App& app, const std::string& invoiceId, const std::string& reminderId)
    {
        // Both ids are set before the page switch, so the detail page's guard and renderer find
        // the reminder on the first draw.
        app.ui().currentInvoiceId = invoiceId;
        app.ui().currentReminderId = reminderId;
        app.goTo("reminder-detail");
    }

    // Renders the letter again from the stored records by id. On failure it shows an error toast
    // with the "print" context and returns nullptr, so callers simply stop. The shared pointer
    // lets the save-dialog callback keep the document alive after saveLetter has returned.
    std::shared_ptr<docs::Document> letterDocument(
        App& app, const std::string& invoiceId, const std::string& reminderId)
    {
        auto rendered = docs::renderReminderById(app.state(), invoiceId, reminderId, app.state().lang);
        if (!rendered) {
            app.toastError(rendered.error(), "print", "print.failed");
            return nullptr;
        }
        return std::make_shared<docs::Document>(std::move(*rendered));
    }

    void printLetter(App& app, const std::string& invoiceId, const std::string& reminderId)
    {
        // Printing happens only when the letter was built; a failed render has already shown its
        // toast.
        if (auto document = letterDocument(app, invoiceId, reminderId))
            documents::printDocument(app, document);
    }

    // Save PDF: the save dialog on the desktop, a download in serve mode.
    void saveLetter(App& app, const std::string& invoiceId, const std::string& reminderId)
    {
        auto document = letterDocument(app, invoiceId, reminderId);
        if (!document)
            return;
        // The file name comes from the document's own file base, for example "<fileBase>.pdf".
        const std::string fileName = document->fileBase + ".pdf";
        // Without native dialogs the PDF bytes are produced at once and handed to the host as a
        // download, with no later callback and so no epoch check.
        if (!app.host().hasNativeDialogs()) {
            auto bytes = docs::pdfBytes(*document);
            if (!bytes) {
                app.toastError(bytes.error(), "pdf");
                return;
            }
            app.host().download(fileName, "application/pdf", *bytes);
            return;
        }
        // The callback captures the app by pointer, the shared document and the epoch at the
        // moment of asking, so it can tell whether a lock or reload happened while the dialog was
        // open.
        App* self = &app;
        const std::uint64_t asked = app.epoch();
        app.host().saveDialog(app.t("invoice.print_pdf"), fileName, { { "PDF", { "pdf" } } },
            [self, document, asked](std::optional<std::filesystem::path> path) {
                // Locked while the dialog was open: the unlocked data is not written out afterwards.
                if (self->epoch() != asked || !path)
                    return;
                // Either outcome ends in a toast, the write error or "saved", followed by a flush
                // of the app.
                if (auto written = docs::writePdf(*document, path->string()); !written)
                    self->toastError(written.error(), "pdf");
                else
                    self->toast(self->t("common.saved"));
                self->flush();
            });
    }

    void createOne(App& app, const std::string& invoiceId)
    {
        // A null reminder means core issued nothing. The function then returns with no toast, no
        // save and no dialog.
        auto issued = reminders::createReminder(app.state(), context(app), invoiceId);
        if (issued.reminder.is_null())
            return;
        // The state is saved and redrawn before the confirmation opens, so the invoice's reminder
        // panel already lists the new reminder behind the dialog.
        app.saveState();
        app.render();
        const Json& reminder = issued.reminder;
        // The invoice is looked up again after issuing. If it is missing, the currency falls back
        // to "CHF" and the total shown is 0.
        const Json* invoice = invoicing::findInvoice(app.state(), invoiceId);
        const std::string currency = invoice ? model::invoiceCurrency(app.state(), *invoice) : "CHF";
        const double total = invoice ? reminders::reminderAmounts(app.state(), *invoice, reminder).totalDue : 0;
        const std::string reminderId = util::str(reminder, "id");
        ConfirmOptions options;
        options.title = app.t("rem.created");
        // The level falls back to 1 when the reminder lacks one, matching the fallback used on the
        // detail page and in the panel.
        options.message = app.t("rem.created_body",
            { { "level", app.t(reminders::levelLabelKey(static_cast<int>(util::numOr(reminder, "level", 1)))) },
                { "total", util::fmtMoney(total, currency) },
                { "due", i18n::fmtDate(app.state().lang, util::str(reminder, "dueDate")) } });
        options.confirmLabel = app.t("rem.print");
        options.cancelLabel = app.t("rem.later");
        // Confirming prints the new letter; the ids are captured by value because the dialog
        // outlives this call. The "later" choice only closes the dialog.
        options.onConfirm
            = [invoiceId, reminderId](App& a, const std::string&) { printLetter(a, invoiceId, reminderId); };
        app.askConfirm(std::move(options));
    }

    void createSelected(App& app)
    {
        // Issues reminders for every selected invoice that core accepts; invoices it refuses are
        // simply absent from batch.issued.
        auto batch = reminders::createRemindersForSelected(app.state(), context(app), app.ui().selectedIds);
        // When nothing was issued, nothing is saved and an error toast tells the user.
        if (batch.issued.empty()) {
            app.toast(app.t("rem.none_created"), "err");
            return;
        }
        app.saveState();
        // The reminded invoices leave "To remind"; the list shows them all again so that they stay selected for
        // the batch export that naturally follows.
        if (app.ui().invoiceFilter == "to_remind")
            app.ui().invoiceFilter = "all";
        // One issued reminder gives the singular toast; for example three give "rem.created_many"
        // with n = "3".
        app.toast(batch.issued.size() == 1
                ? app.t("rem.created")
                : app.t("rem.created_many", { { "n", std::to_string(batch.issued.size()) } }));
        app.render();
    }

    void askDelete(App& app, const std::string& invoiceId, const std::string& reminderId)
    {
        // Deletion waits for the confirmation. If core finds nothing to delete, the state is
        // neither saved nor navigated.
        app.confirmDialog(app.t("rem.delete_confirm"), [invoiceId, reminderId](App& a) {
            if (!reminders::deleteReminder(a.state(), invoiceId, reminderId))
                return;
            a.saveState();
            // After deleting, the view returns to the invoice and the reminder id is cleared, so
            // no stale id points at the removed record.
            a.ui().currentInvoiceId = invoiceId;
            a.ui().currentReminderId.clear();
            a.goTo("invoice-detail");
            a.toast(a.t("toast.reminder_deleted"));
        });
    }

    // ---- the reminder view ----

    const Json* currentReminder(const model::State& state, const UiState& ui, const Json** invoiceOut)
    {
        // The invoice is reported through invoiceOut even when its reminder is missing, so callers
        // can tell which of the two vanished. invoiceOut may be null.
        const Json* invoice = invoicing::findInvoice(state, ui.currentInvoiceId);
        if (invoiceOut)
            *invoiceOut = invoice;
        return invoice ? reminders::findReminder(*invoice, ui.currentReminderId) : nullptr;
    }

    // Before drawing: a vanished invoice leads to the list, a vanished reminder to its invoice; the letter is laid
    // out again when anything it shows changed.
    void detailGuard(App& app)
    {
        const Json* invoice = nullptr;
        const Json* reminder = currentReminder(app.state(), app.ui(), &invoice);
        // Redirects by setting the view directly rather than calling goTo, so the page switch
        // happens before anything of the detail page is drawn.
        if (!invoice) {
            app.ui().view = "invoices";
            return;
        }
        if (!reminder) {
            app.ui().view = "invoice-detail";
            return;
        }
        const auto& state = app.state();
        Json client = model::invoiceClient(state, *invoice);
        // The cache key joins the language and the JSON of the reminder, invoice, config and
        // client with newlines. Any change to what the letter shows changes the key and triggers a
        // rebuild; an unchanged key keeps the rasterised pages.
        std::string key = state.lang + "\n" + util::jsonStringify(*reminder) + "\n" + util::jsonStringify(*invoice)
            + "\n" + util::jsonStringify(state.config) + "\n" + util::jsonStringify(client);
        auto& preview = screen(app).preview;
        if (preview.key == key)
            return;
        // The preview is emptied before the new key is stored. A failure below therefore leaves
        // the key, an error and no stale pages, and the same failing state is not retried on every
        // draw.
        preview = rs::LetterPreview {};
        preview.key = key;
        auto input = docs::reminderDocInput(state, *invoice, *reminder, state.lang);
        // When the letter input cannot be built, the error is kept for the page's notice and
        // logged, and no pages or QR payload are set.
        if (!input) {
            preview.error = input.error();
            app.host().log("[reminder] " + describe(*preview.error));
            return;
        }
        // The QR payload is kept apart from the pages so the payment card can draw its own QR
        // code.
        preview.payload = input->qrPayload;
        auto document = docs::buildReminderDocument(*input);
        preview.fileBase = document.fileBase;
        // Pages are rasterised in order. On the first failing page the error is stored and the
        // loop stops, so the pages already done stay shown beside the notice.
        for (std::size_t i = 0; i < document.pages.size(); ++i) {
            auto png = docs::renderPagePng(document, static_cast<int>(i), 96);
            if (!png) {
                preview.error = png.error();
                app.host().log("[reminder] " + describe(*preview.error));
                break;
            }
            // Each page becomes a base64 PNG data URL, so the img element needs no file or
            // request.
            preview.pages.push_back("data:image/png;base64," + protection::bytesToB64(png->data(), png->size()));
        }
    }

    Markup qrSvg(const std::string& payload)
    {
        // If the payload cannot be encoded, empty markup is returned and the payment card shows no
        // code.
        auto matrix = docs::encodeQrBill(payload);
        if (!matrix)
            return {};
        std::string path;
        // Each dark module becomes its own 1×1 square subpath at column c, row r, in a viewBox
        // that is size units wide.
        for (int r = 0; r < matrix->size; ++r)
            for (int c = 0; c < matrix->size; ++c)
                if (matrix->at(r, c))
                    path += "M" + std::to_string(c) + " " + std::to_string(r) + "h1v1h-1z";
        const std::string n = std::to_string(matrix->size);
        // The Swiss cross: 7/46 of the side, centred, white-bordered.
        const double side = matrix->size, cross = side * 7 / 46, at = (side - cross) / 2, unit = cross / 32;
        // Coordinates are rounded to three decimals. For example, at + 2·unit = 19.9375 prints as
        // 19.938.
        auto num = [](double v) { return util::jsNumberToString(std::round(v * 1000) / 1000); };
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n
            + "\" width=\"240\" height=\"240\" shape-rendering=\"crispEdges\" role=\"img\" id=\"rem-qr\">"
            + "<rect width=\"" + n + "\" height=\"" + n + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/>"
            + "<rect x=\"" + num(at) + "\" y=\"" + num(at) + "\" width=\"" + num(cross) + "\" height=\"" + num(cross)
            + "\" fill=\"#fff\"/><rect x=\"" + num(at + 2 * unit) + "\" y=\"" + num(at + 2 * unit) + "\" width=\""
            + num(cross - 4 * unit) + "\" height=\"" + num(cross - 4 * unit) + "\" fill=\"#000\"/><rect x=\""
            + num(at + 13 * unit) + "\" y=\"" + num(at + 8 * unit) + "\" width=\"" + num(6 * unit) + "\" height=\""
            + num(16 * unit) + "\" fill=\"#fff\"/><rect x=\"" + num(at + 8 * unit) + "\" y=\"" + num(at + 13 * unit)
            + "\" width=\"" + num(16 * unit) + "\" height=\"" + num(6 * unit) + "\" fill=\"#fff\"/></svg>";
        // Built from numbers only: nothing of the data string reaches the markup.
        return raw(svg);
    }

    Markup renderReminderDetail(const ViewContext& ctx)
    {
        const auto& state = ctx.state();
        const Json* invoice = nullptr;
        const Json* reminder = currentReminder(state, ctx.ui(), &invoice);
        // The guard normally redirects before this point; the empty section only covers a draw
        // that happens without the guard having run.
        if (!invoice || !reminder)
            return el("section", { { "class", "page" } }, {});
        // This page only reads the preview that detailGuard built and never rasterises the letter
        // itself.
        const auto& preview = ctx.screen<rs::ScreenState>().preview;
        const std::string invoiceId = util::str(*invoice, "id");
        const std::string reminderId = util::str(*reminder, "id");
        // The delete, save-PDF and print buttons share these two ids as their action arguments.
        const ui::Args ids { { "invoice", invoiceId }, { "reminder", reminderId } };
        const int level = static_cast<int>(util::numOr(*reminder, "level", 1));
        const std::string number = model::invoiceShownNumber(*invoice);
        const std::string currency = model::invoiceCurrency(state, *invoice);
        const auto amounts = reminders::reminderAmounts(state, *invoice, *reminder);

        Markup page;
        page += ui::toolbar({ ui::button({ .label = "← " + ctx.t("common.back"),
                                  .action = "invoice.open",
                                  .variant = ui::Variant::Ghost,
                                  .args = { { "id", invoiceId } },
                                  .id = "rem-back" }),
                                el("span", { { "class", "spacer" } }, {}),
                                ui::button({ .label = ctx.t("common.delete"),
                                    .action = "reminder.delete",
                                    .variant = ui::Variant::Danger,
                                    .args = ids,
                                    .id = "rem-delete" }),
                                ui::button({ .label = ctx.t("invoice.print_pdf"),
                                    .action = "reminder.pdf",
                                    .args = ids,
                                    .id = "rem-save-pdf" }),
                                ui::button({ .label = ctx.t("rem.print"),
                                    .action = "reminder.print",
                                    .variant = ui::Variant::Primary,
                                    .args = ids,
                                    .id = "rem-print" }) },
            "rem-toolbar");

        auto head = el("div", { { "class", "rem-head" }, { "id", "rem-head" } });
        head.add(el("p", { { "class", "eyebrow" }, { "id", "rem-level" } }, { text(levelLabel(ctx, level)) }));
        head.add(el("h1", { { "class", "page-title" } }, { text(ctx.t("rem.subject_pre")) }));
        auto meta = el("p", { { "class", "muted rem-meta" } });
        meta.add(ui::button({ .label = ctx.t("invoice.number") + " " + number,
            .action = "invoice.open",
            .variant = ui::Variant::Link,
            .args = { { "id", invoiceId } },
            .id = "rem-invoice-link" }));
        // The meta line shows the issue date and the days granted, falling back to 10 days like
        // the panel does.
        meta.add(text(" · " + i18n::fmtDate(state.lang, util::str(*reminder, "date")) + " · "
            + ctx.t("rem.days_granted") + ": " + util::jsNumberToString(util::numOr(*reminder, "days", 10))));
        head.add(meta);
        page += head;

        Markup chips;
        // There is one chip per reminder of the invoice, in level order. The chip of the reminder
        // on screen is Primary and marked pressed.
        for (const Json* other : reminders::remindersByLevel(*invoice)) {
            const std::string otherId = util::str(*other, "id");
            chips += ui::button({ .label = levelLabel(ctx, static_cast<int>(util::numOr(*other, "level", 1))),
                .action = "reminder.open",
                .variant = otherId == reminderId ? ui::Variant::Primary : ui::Variant::Default,
                .size = ui::Size::Small,
                .args = { { "invoice", invoiceId }, { "reminder", otherId } },
                .id = "rem-chip-" + otherId,
                .pressed = otherId == reminderId });
        }
        chips += ui::button({ .label = ctx.t("rem.open_invoice"),
            .action = "invoice.open",
            .variant = ui::Variant::Ghost,
            .size = ui::Size::Small,
            .args = { { "id", invoiceId } },
            .id = "rem-open-invoice" });
        page += el("div", { { "class", "row-actions rem-chips" } }, { chips });

        auto letter = el("div", { { "class", "card inv-pages rem-letter" }, { "id", "rem-letter" } });
        // The error notice is translated through errorKey and sits above any pages rasterised
        // before the failure.
        if (preview.error)
            letter.add(el("p", { { "class", "notice notice-err" } }, { text(ctx.t(errorKey(preview.error->code))) }));
        // Page ids and the alt counter are 1-based, for example "… · 1 / 2" for the first of two
        // pages.
        for (std::size_t i = 0; i < preview.pages.size(); ++i)
            letter.add(el("img",
                { { "src", preview.pages[i] }, { "class", "inv-page" }, { "id", "rem-page-" + std::to_string(i + 1) },
                    { "width", "794" },
                    { "alt",
                        levelLabel(ctx, level) + " " + number + " · " + std::to_string(i + 1) + " / "
                            + std::to_string(preview.pages.size()) } }));
        page += letter;

        // The payment at a glance: what the customer scans and pays.
        auto pay = el("div", { { "class", "card form-section rem-payment" }, { "id", "rem-payment" } });
        pay.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("rem.total_due")) }));
        auto body = el("div", { { "class", "row-actions rem-payment-body" } });
        // The QR code appears only when the preview holds a payload, which is not the case after a
        // failed input build or a cleared preview.
        if (!preview.payload.empty())
            body.add(el("div", { { "class", "rem-qr" } }, { qrSvg(preview.payload) }));
        auto facts = el("div", { { "class", "rem-payment-facts" } });
        facts.add(el("p", { { "class", "rem-amount" }, { "id", "rem-amount" } },
            { text(currency + " " + util::fmtAmount(amounts.totalDue)) }));
        // The IBAN line appears only when a billing IBAN exists; it is compacted before
        // formatting, so spaces in the stored value do not matter.
        const std::string iban = qrbill::billingIban(state.config, *invoice);
        if (!iban.empty())
            facts.add(el("p", { { "class", "mono" } }, { text(qrbill::formatIBAN(qrbill::compactIban(iban))) }));
        facts.add(el("p", { { "class", "muted" } }, { text(util::text(state.config, "name")) }));
        facts.add(el("p", { { "class", "muted small" } },
            { text(ctx.t("rem.new_due") + ": " + i18n::fmtDate(state.lang, util::str(*reminder, "dueDate"))) }));
        body.add(facts);
        pay.add(body);
        page += pay;
        return el("section", { { "class", "page reminder-detail-page" } }, { page });
    }

    // ---- the invoice's reminder panel ----

    Markup renderPanel(const ViewContext& ctx)
    {
        // The panel is hidden for unknown invoices, credit notes and templates, and for paid
        // invoices without reminders. A paid invoice that has reminders still shows its history.
        const auto& state = ctx.state();
        const Json* found = invoicing::findInvoice(state, ctx.ui().currentInvoiceId);
        if (!found)
            return {};
        const Json& invoice = *found;
        const bool paid = util::str(invoice, "status") == "paid";
        const auto list = reminders::remindersByLevel(invoice);
        if (invoicing::isCreditNote(invoice) || invoicing::isTemplate(invoice) || (paid && list.empty()))
            return {};
        const std::string id = util::str(invoice, "id");
        const std::string currency = model::invoiceCurrency(state, invoice);
        auto card = el("div", { { "class", "card form-section rem-panel" }, { "id", "inv-reminders" } });
        Markup heading = text(ctx.t("rem.history"));
        // A due reminder adds the "suggest now" badge to the heading and makes the create button
        // Primary.
        const bool suggested = reminders::reminderIsDue(invoice, state.config, ctx.today());
        if (suggested)
            heading += text(" ") + ui::badge(ui::Tone::Warn, ctx.t("rem.suggest_now"));
        card.add(el("h2", { { "class", "section-title" } }, { heading }));
        if (list.empty())
            card.add(el("p", { { "class", "muted" }, { "id", "rem-none-yet" } }, { text(ctx.t("rem.none_yet")) }));
        else {
            auto rows = el("ul", { { "class", "rem-rows" } });
            for (const Json* reminder : list) {
                const std::string reminderId = util::str(*reminder, "id");
                const auto amounts = reminders::reminderAmounts(state, invoice, *reminder);
                // The singular day label is used only for exactly 1 day; 0 days also takes the
                // plural.
                const int days = static_cast<int>(util::numOr(*reminder, "days", 10));
                std::string line = levelLabel(ctx, static_cast<int>(util::numOr(*reminder, "level", 1))) + " · "
                    + i18n::fmtDate(state.lang, util::str(*reminder, "date")) + " · " + ctx.t("rem.new_due") + " "
                    + i18n::fmtDate(state.lang, util::str(*reminder, "dueDate")) + " (" + std::to_string(days) + " "
                    + ctx.t(days == 1 ? "rem.day_one" : "rem.day_other") + ") · "
                    + (amounts.fee > 0 ? "+ " + util::fmtMoney(amounts.fee, currency) : "—") + " · "
                    + util::fmtMoney(amounts.totalDue, currency);
                rows.add(el("li", {},
                    { ui::button({ .label = line,
                        .action = "reminder.open",
                        .variant = ui::Variant::Link,
                        .args = { { "invoice", id }, { "reminder", reminderId } },
                        .id = "rem-row-" + reminderId }) }));
            }
            card.add(rows);
        }
        // Level 0 from core means no further level exists. It is tested before paid, so a paid
        // invoice at the last level shows the maximum message.
        const int next = reminders::nextReminderLevel(invoice);
        if (next == 0)
            card.add(el("p", { { "class", "muted" }, { "id", "rem-max" } }, { text(ctx.t("rem.max_reached")) }));
        else if (paid)
            card.add(el("p", { { "class", "muted" }, { "id", "rem-paid" } }, { text(ctx.t("rem.paid_no_reminder")) }));
        else {
            // The summary describes the next level from the current config: its days, a fee only
            // when positive, and how overdue the invoice is only when that is more than 0 days.
            const int days = reminders::reminderDaysFor(state.config, next);
            const double fee = reminders::reminderFeeFor(state.config, next);
            std::string summary = levelLabel(ctx, next) + " · " + std::to_string(days) + " "
                + ctx.t(days == 1 ? "rem.day_one" : "rem.day_other");
            if (fee > 0)
                summary += " · + " + util::fmtMoney(fee, currency);
            const auto overdue = reminders::invoiceDaysOverdue(invoice, ctx.today());
            if (overdue > 0)
                summary += " · "
                    + ctx.t(overdue == 1 ? "rem.overdue_days_one" : "rem.overdue_days",
                        { { "n", std::to_string(overdue) } });
            card.add(el("div", { { "class", "row-actions rem-next" } },
                { el("span", { { "class", "muted" }, { "id", "rem-next-summary" } }, { text(summary) }),
                    ui::button({ .label = ctx.t("rem.gen_next", { { "level", levelLabel(ctx, next) } }),
                        .action = "reminder.create",
                        .variant = suggested ? ui::Variant::Primary : ui::Variant::Default,
                        .args = { { "id", id } },
                        .id = "rem-create" }) }));
        }
        return card;
    }

    // ---- the payment terms section of the preferences ----

    std::string daysValue(const Json& config, const std::string& key, int fallback, int minimum)
    {
        // Shows the value clamped the way core reads it, for example a missing or too small entry
        // shows the fallback, not the raw stored field.
        return std::to_string(reminders::clampDays(util::field(config, key), fallback, minimum));
    }

    Markup termsBody(const ViewContext& ctx)
    {
        const auto& state = ctx.state();
        const Json& config = state.config;
        const bool readOnly = settings::configReadOnly(config);
        // Every number input gets the id "rem-set-<field>" and reports its change as
        // "reminder.setting" with the field name. All inputs are disabled while the config is
        // read-only.
        auto numberField = [&](const std::string& field, const std::string& label, const std::string& value,
                               const std::string& min, const std::string& max, const std::string& step) {
            const std::string id = "rem-set-" + field;
            return ui::field({ .label = label,
                .forId = id,
                .control
                = ui::numberInput({ { .id = id,
                                        .report = { .change = "reminder.setting", .args = { { "field", field } } },
                                        .disabled = readOnly },
                    value, min, max, step, {} }) });
        };
        Markup out;
        // The input minima match the clamp minima passed to daysValue: 1 for payment days, 0 for
        // the two reminder intervals.
        out += ui::row({ numberField("paymentDays", ctx.t("form.payment_days"), daysValue(config, "paymentDays", 30, 1),
                             "1", "365", "1"),
                           numberField("reminderAfterDueDays", ctx.t("prefs.rem_after_due"),
                               daysValue(config, "reminderAfterDueDays", 5, 0), "0", "365", "1"),
                           numberField("reminderIntervalDays", ctx.t("prefs.rem_interval"),
                               daysValue(config, "reminderIntervalDays", 10, 0), "0", "365", "1") },
            "rem-terms-row");
        // Each level from 1 to MAX_LEVEL gets its own block, whose fields are suffixed with the
        // level, for example "reminderDays2" and "reminderFee2".
        for (int level = 1; level <= reminders::MAX_LEVEL; ++level) {
            const std::string n = std::to_string(level);
            auto block = el("div", { { "class", "rem-level-block" }, { "id", "rem-level-" + n } });
            block.add(el("h4", { { "class", "rem-level-title" } }, { text(levelLabel(ctx, level)) }));
            // The fee input has no maximum and steps by 0.05.
            block.add(ui::row({ numberField("reminderDays" + n, ctx.t("rem.days_granted"),
                                    std::to_string(reminders::reminderDaysFor(config, level)), "1", "365", "1"),
                numberField("reminderFee" + n, ctx.t("rem.fee_amount"),
                    util::fmtAmount(reminders::reminderFeeFor(config, level)), "0", "", "0.05") }));
            // The text area holds only the text stored in the config. Its placeholder shows the
            // translated default body for the level, so an empty field displays that default.
            const std::string key = "reminderText" + n;
            const std::string own = util::text(config, key);
            block.add(ui::field({ .label = ctx.t("prefs.rem_text"),
                .forId = "rem-set-" + key,
                .control = ui::textArea({ { .id = "rem-set-" + key,
                                              .report = { .change = "reminder.setting", .args = { { "field", key } } },
                                              .disabled = readOnly },
                    own, 4, ctx.t("rem.body_l" + n) }) }));
            // Reset is disabled while read-only or when the own text is blank, since there is
            // nothing to clear.
            block.add(el("div", { { "class", "row-actions" } },
                { ui::button({ .label = ctx.t("prefs.rem_reset_text"),
                    .action = "reminder.resetText",
                    .variant = ui::Variant::Ghost,
                    .size = ui::Size::Small,
                    .args = { { "field", key } },
                    .id = "rem-reset-" + key,
                    .disabled = readOnly || util::trim(own).empty() }) }));
            // The preview is the level's text as core composes it for today's date in the current
            // language.
            block.add(el("p", { { "class", "rem-preview muted small" }, { "id", "rem-preview-" + n } },
                { el("strong", {}, { text(ctx.t("prefs.rem_preview") + ": ") }),
                    text(reminders::reminderPreviewText(state, level, state.lang, ctx.today())) }));
            out += block;
        }
        // The closing text follows the same pattern as the level texts: the own text, a default as
        // placeholder, and a reset that is disabled when blank.
        const std::string closing = util::text(config, "reminderClosing");
        out += ui::field({ .label = ctx.t("prefs.rem_closing"),
            .forId = "rem-set-reminderClosing",
            .control
            = ui::textArea({ { .id = "rem-set-reminderClosing",
                                 .report = { .change = "reminder.setting", .args = { { "field", "reminderClosing" } } },
                                 .disabled = readOnly },
                closing, 2, ctx.t("rem.body_outro") }) });
        out += el("div", { { "class", "row-actions" } },
            { ui::button({ .label = ctx.t("prefs.rem_reset_text"),
                .action = "reminder.resetText",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Small,
                .args = { { "field", "reminderClosing" } },
                .id = "rem-reset-reminderClosing",
                .disabled = readOnly || util::trim(closing).empty() }) });
        out += el("p", { { "class", "muted small" } }, { text(ctx.t("prefs.rem_placeholders")) });
        return out;
    }

    Markup renderTermsSection(const ViewContext& ctx)
    {
        // The body sits inside its own element carrying the group's section id, under a fixed
        // title and hint.
        return el("section", { { "class", "settings-section" }, { "id", "prefs-terms" } },
            { el("h3", { { "class", "section-title" } }, { text(ctx.t("prefs.section_terms")) }),
                el("p", { { "class", "muted section-hint" } }, { text(ctx.t("prefs.terms_hint")) }),
                el("div", { { "id", rs::TERMS_SECTION_ID } }, { termsBody(ctx) }) });
    }

    // Returns true, after an error toast, when the config is read-only; callers must then stop.
    bool refuseReadOnly(App& app)
    {
        if (!settings::configReadOnly(app.state().config))
            return false;
        app.toast(app.t("sync.config_readonly"), "err");
        return true;
    }

    void changeSetting(App& app, const std::string& field, const std::string& typed)
    {
        // Edits are also dropped silently when the config is not a JSON object.
        if (refuseReadOnly(app) || !app.state().config.is_object())
            return;
        switch (reminders::applyReminderSetting(app.state().config, field, typed)) {
        case reminders::SettingChange::Saved:
            // Drawn again with the same element ids: the page morphs the section in place, so the click that
            // ended this edit still reaches its button.
            app.saveState();
            app.toast(app.t("common.saved"));
            break;
        // Kept means core rejected or ignored the typed value; redrawing puts the stored value
        // back into the input.
        case reminders::SettingChange::Kept:
            app.render(); // the stored value shows again
            break;
        // An unknown field changes nothing and gives no feedback.
        case reminders::SettingChange::UnknownField:
            break;
        }
    }

    bool isTextField(const std::string& field)
    {
        // Only these four fields can be reset through "reminder.resetText"; numeric fields cannot
        // be emptied that way.
        return field == "reminderText1" || field == "reminderText2" || field == "reminderText3"
            || field == "reminderClosing";
    }

}

// Registers the detail page with its guard, the invoice panel, the preferences section and the
// actions, each behind the Profile guard with string arguments. It also registers the epoch hook
// that clears the cached letter.
void registerReminderScreens(App& app)
{
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec invoiceArg { "invoice", ArgType::String };
    const ArgSpec reminderArg { "reminder", ArgType::String };
    const ArgSpec fieldArg { "field", ArgType::String };

    // detailGuard runs before each draw of renderReminderDetail, which depends on the preview it
    // builds.
    app.registerPage("reminder-detail", renderReminderDetail, detailGuard);
    app.registerSection("invoices.reminderPanel", renderPanel);
    settings::registerSettingsSection(app, "prefs.terms", renderTermsSection);

    app.registerAction("reminder.create",
        { { idArg }, G::Profile, [](App& a, const Event& e) { createOne(a, util::str(e.args, "id")); } });
    app.registerAction("reminders.createSelected", { {}, G::Profile, [](App& a, const Event&) { createSelected(a); } });
    app.registerAction("reminder.open", { { invoiceArg, reminderArg }, G::Profile, [](App& a, const Event& e) {
                                             openReminder(
                                                 a, util::str(e.args, "invoice"), util::str(e.args, "reminder"));
                                         } });
    app.registerAction("reminder.delete", { { invoiceArg, reminderArg }, G::Profile, [](App& a, const Event& e) {
                                               askDelete(
                                                   a, util::str(e.args, "invoice"), util::str(e.args, "reminder"));
                                           } });
    app.registerAction("reminder.print", { { invoiceArg, reminderArg }, G::Profile, [](App& a, const Event& e) {
                                              printLetter(
                                                  a, util::str(e.args, "invoice"), util::str(e.args, "reminder"));
                                          } });
    app.registerAction("reminder.pdf", { { invoiceArg, reminderArg }, G::Profile, [](App& a, const Event& e) {
                                            saveLetter(a, util::str(e.args, "invoice"), util::str(e.args, "reminder"));
                                        } });
    app.registerAction("reminder.setting", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                                // The new value is the event's typed text, routed
                                                // with the field from the input's arguments.
                                                changeSetting(a, util::str(e.args, "field"), util::text(e.value));
                                            } });
    app.registerAction("reminder.resetText", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                                  // A reset stores an empty string through the same
                                                  // path as a typed edit, so the read-only check and
                                                  // the save toast apply to it too.
                                                  const std::string field = util::str(e.args, "field");
                                                  if (isTextField(field))
                                                      changeSetting(a, field, "");
                                              } });
    // A lock or reload drops the rasterised letter of the session (the documents group drops what it prints).
    app.onEpochBump([](App& a) {
        // Clearing the preview also empties its key, so the next draw of the detail page lays the
        // letter out again from the current data.
        auto& s = screen(a);
        s.preview = rs::LetterPreview {};
    });
}

}
