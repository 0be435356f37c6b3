// The invoice screens' actions. Every rule lives in core/invoicing (numbering, checks, payment state) and
// the document engine; this file turns page events into those calls, asks the questions they return and
// decides what part of the page to redraw.
#include "app/invoices/invoices_screens.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "app/invoices/invoice_screen_state.h"
#include "app/invoices/outcome_text.h"
#include "app/shell/shortcuts.h"
#include "core/reminders/reminders.h"
#include "core/seal/seal.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::app {

namespace is = invoicescreens;

namespace {

    using G = ActionGuard;
    using invoicing::Answers;
    using invoicing::Outcome;
    using invoicing::Question;

    // An index argument as the page sends it (a string of digits).
    std::optional<std::size_t> indexArg(const Event& e)
    {
        // Only a plain run of one to six decimal digits is taken: an empty text, or one longer
        // than six, gives no index. The length cap keeps the value at most 999999, so the
        // conversion below can neither overflow nor throw. For example "12" gives 12, while "" or
        // "1234567" give nothing.
        std::string text = util::str(e.args, "index");
        if (text.empty() || text.size() > 6)
            return std::nullopt;
        // Each character must be a digit. A sign, a space or a decimal point refuses the whole
        // argument, so "-1", " 3" and "2.5" give no index, and "3x" does not come back as 3 by
        // partial parsing.
        for (char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        // The text has passed both checks, so stoul reads every character and the result is
        // between 0 and 999999.
        return static_cast<std::size_t>(std::stoul(text));
    }

    // The page state the shell sends with every render, sent alone when the draft first turns dirty: the
    // leave-page guard must arm without a redraw that could overwrite fields typed meanwhile.
    void sendGuardState(App& app)
    {
        const auto& state = app.state();
        const auto& ui = app.ui();
        // One entry per name in SHORTCUT_NAMES, with its combo and whether it is active. The page
        // gets the same shortcut table a full render would send, so sending state alone does not
        // leave the key handling behind.
        Json shortcuts = Json::array();
        for (auto name : SHORTCUT_NAMES)
            shortcuts.push_back(Json {
                { "name", name }, { "combo", getShortcut(state, name) }, { "active", shortcutActive(state, name) } });
        // The guard is on for unsaved settings on any view, but for a dirty draft only while the
        // form is the view. A dirty draft with the list showing arms nothing. When the guard is
        // off, guardText is sent empty.
        bool guard = ui.configDirty || (ui.view == "invoice-form" && ui.draftDirty);
        // A "state" message rather than a render: the page's inputs are not redrawn, so text typed
        // after the event that triggered this stays where it is.
        app.host().send(Json { { "state",
            Json { { "lang", state.lang }, { "view", ui.view }, { "shortcuts", shortcuts },
                { "capture", app.shortcutCapture().has_value() }, { "guard", guard },
                { "guardText", guard ? app.t("settings.unsaved_warn") : std::string() },
                { "updaterDisabled", app.updaterDisabled() } } } });
    }

    // `guardSent`: the page already knows the draft is dirty (from the last render of the form or from here).
    void markDirty(App& app, is::ScreenState& screen)
    {
        // The dirty flag is set on every call, but the state message goes at most once until
        // guardSent is cleared again. The form's guard sets guardSent from the flag at each
        // render, and an epoch bump resets the screen. So with a form drawn clean, the first
        // keystroke sends one message and the following keystrokes send none.
        app.ui().draftDirty = true;
        if (screen.guardSent)
            return;
        screen.guardSent = true;
        sendGuardState(app);
    }

    // In-place update of the summary panel, the plan's sum check (the total it is checked against moved) and, when
    // given, one line total.
    void patchTotals(App& app, std::optional<std::size_t> line)
    {
        // A single "patch" message maps element ids to fresh markup. The page replaces only those
        // parts, so the input being typed into is never redrawn.
        ViewContext ctx(app);
        Json patch = Json::object();
        patch[is::SUMMARY_ID] = is::summaryPanelContent(ctx).str();
        if (line)
            patch[is::lineTotalId(*line)] = html::text(is::lineTotalText(ctx, *line)).str();
        // The plan's sum check is part of the patch only while the draft has an active plan;
        // without one, only the summary and the optional line total go out.
        if (invoicing::hasActivePlan(app.ui().draftInvoice))
            patch[is::PLAN_CHECK_ID] = is::planCheckContent(ctx).str();
        app.host().send(Json { { "patch", patch } });
    }

    // The one ScreenState slot the App owns for these screens. Every action and guard here reaches
    // it through this helper, so what it holds lasts from event to event until an epoch bump
    // replaces it.
    is::ScreenState& screenOf(App& app) { return app.screen<is::ScreenState>(); }

    // A control of the form reported its text: the form shows it from now on. A mark on the field (or on what
    // the field feeds) goes with the edit; the answer says whether one went, which the page must see.
    bool typed(
        App& app, const std::string& name, const std::string& value, std::initializer_list<const char*> clears = {})
    {
        // The page's text is stored under the control's name whatever core did with the value.
        // Then the mark on that name and the mark on each name in `clears` is erased.
        auto& form = screenOf(app).form;
        form.fields[name] = value;
        // A true result tells the caller a mark went away, so the page must be redrawn in full for
        // the mark to disappear. Otherwise callers only patch, or send nothing.
        bool cleared = form.errors.erase(name) > 0;
        // The erase comes before the `||` so that it runs for every name even after an earlier one
        // already returned true. With clears {"items", "total"} and only "total" marked, the
        // result is true and both erases ran.
        for (const char* other : clears)
            cleared = form.errors.erase(other) > 0 || cleared;
        return cleared;
    }

    // The field a refusal of saving is about, marked on the form.
    std::string refusedField(invoicing::Refusal refusal)
    {
        // Only four refusals name a field. Every other refusal gives an empty name, so a save
        // refused for another reason marks no field and is shown only by the toast
        // runInvoiceOperation raises.
        switch (refusal) {
        case invoicing::Refusal::NoClient:
            return "clientId";
        case invoicing::Refusal::NoItems:
            return "items";
        case invoicing::Refusal::NumberTaken:
            return "number";
        case invoicing::Refusal::NegativeTotal:
            return "total";
        default:
            return {};
        }
    }

    // The control to focus for a marked field.
    std::string controlOf(const std::string& field)
    {
        // Fields without a control of their own fall through to the discount control: "total",
        // which refusedField gives for NegativeTotal, focuses "inv-discount". "items" focuses the
        // first line's description.
        if (field == "clientId")
            return "inv-client";
        if (field == "number")
            return "inv-number";
        if (field == "items")
            return "inv-desc-0";
        return "inv-discount";
    }

    // The user's yes to one question becomes its flag in Answers, and the rerun of the operation
    // passes that check. Question::None sets nothing.
    void setAnswer(Answers& answers, Question question)
    {
        switch (question) {
        case Question::DuplicateCreditNote:
            answers.duplicateCreditNote = true;
            break;
        case Question::UnbalancedInstallments:
            answers.redistributeInstallments = true;
            break;
        case Question::PeriodLocked:
            answers.periodLocked = true;
            break;
        case Question::DeleteInvoice:
            answers.deleteConfirmed = true;
            break;
        case Question::MarkSelectedPaid:
            answers.markPaidConfirmed = true;
            break;
        case Question::None:
            break;
        }
    }

    // Editor actions need both a draft object and the form as the view. An event that arrives
    // after the user left the form, such as a late keystroke or blur, changes nothing.
    bool hasDraft(App& app) { return app.ui().draftInvoice.is_object() && app.ui().view == "invoice-form"; }

    // The guard of the form and the detail: a record deleted meanwhile (another window, a sync, an import) or a
    // form without a draft moves the view to the list. False when it moved.
    bool leaveWhenRecordGone(App& app)
    {
        // Each view decides in its own way whether its record is there. The form needs a draft
        // object, the detail needs currentInvoiceId to still be found in the state, and every
        // other view counts as present.
        auto& ui = app.ui();
        bool present = ui.view == "invoice-form" ? ui.draftInvoice.is_object()
            : ui.view == "invoice-detail"        ? invoicing::findInvoice(app.state(), ui.currentInvoiceId) != nullptr
                                                 : true;
        // Only ui.view is switched here, because this runs inside a page guard. The guard returns
        // false so that its caller stops preparing a view that is no longer shown.
        if (!present)
            ui.view = "invoices";
        return present;
    }

    void openDetail(App& app, is::ScreenState& screen, const std::string& id)
    {
        // A menu opened from another row is closed so that the detail does not open with it.
        screen.moreMenu.clear();
        app.ui().currentInvoiceId = id;
        app.goTo("invoice-detail");
    }

    // The Save PDF button's own feedback: busy, then done or failed for a moment, then its label again.
    constexpr int PDF_FEEDBACK_MS = 2500;
    void setPdfProgress(App& app, const std::string& id, is::PdfProgress progress)
    {
        auto& pdf = screenOf(app).pdf;
        if (pdf.timer) {
            app.host().clearTimeout(pdf.timer);
            pdf.timer = 0;
        }
        pdf.id = id;
        pdf.progress = progress;
        // Only Done and Failed get a timer; Busy and Idle stay until the next call. The reset runs
        // outside any event, so its callback renders and flushes itself, 2500 ms later.
        if (progress == is::PdfProgress::Done || progress == is::PdfProgress::Failed) {
            App* self = &app;
            pdf.timer = app.host().setTimeout(PDF_FEEDBACK_MS, [self] {
                auto& feedback = screenOf(*self).pdf;
                feedback.progress = is::PdfProgress::Idle;
                feedback.timer = 0;
                self->render();
                self->flush();
            });
        }
        // Every change of progress is drawn at once, including the Busy that comes just before
        // long work.
        app.render();
    }

    // Save PDF: the save dialog on the desktop, a browser download in serve mode. The button says busy while the
    // document is laid out (sent to the page before the work starts) and the dialog is open.
    void savePdf(App& app, const std::string& id)
    {
        // A second press on the same record while its save is Busy is dropped. A press for another
        // record goes on and takes over pdf.id, so the feedback follows the latest record.
        if (screenOf(app).pdf.id == id && screenOf(app).pdf.progress == is::PdfProgress::Busy)
            return; // a second press while the first is under way
        setPdfProgress(app, id, is::PdfProgress::Busy);
        // The flush puts Busy on the page before the layout work below, which holds the thread
        // until it returns.
        app.flush();
        // The sealing key comes from an optional hook. Without the hook, or when it gives nothing,
        // the document is laid out with a null key.
        auto sealing = app.hooks().sealingKey ? app.hooks().sealingKey(app) : std::nullopt;
        auto document = docs::renderInvoiceDocument(app.state(), id, app.state().lang, sealing ? &*sealing : nullptr);
        // A layout failure ends the save with Failed on the button and the error in a toast. No
        // dialog opens.
        if (!document) {
            setPdfProgress(app, id, is::PdfProgress::Failed);
            app.toastError(document.error(), "pdf");
            return;
        }
        // proceed is run either at once or later from the QR confirmation, so it sets Busy again:
        // the question in between has left the button Idle.
        auto proceed = [id](App& a, std::shared_ptr<docs::Document> doc) {
            setPdfProgress(a, id, is::PdfProgress::Busy);
            std::string fileName = doc->fileBase + ".pdf";
            // In serve mode there are no native dialogs. The PDF bytes are made here and handed to
            // the page as a browser download, which counts as Done at once.
            if (!a.host().hasNativeDialogs()) {
                auto bytes = docs::pdfBytes(*doc);
                if (!bytes) {
                    setPdfProgress(a, id, is::PdfProgress::Failed);
                    a.toastError(bytes.error(), "pdf");
                    return;
                }
                a.host().download(fileName, "application/pdf", *bytes);
                setPdfProgress(a, id, is::PdfProgress::Done);
                return;
            }
            App* self = &a;
            // The epoch at the moment the dialog opens. The callback compares it with the epoch
            // when the answer arrives, so a lock, reset or reload while the dialog was open
            // discards the answer; the epoch-bump handler has already reset the button by then.
            std::uint64_t asked = a.epoch();
            a.host().saveDialog(a.t("invoice.print_pdf"), fileName, { { "PDF", { "pdf" } } },
                [self, doc, asked, id](std::optional<std::filesystem::path> path) {
                    // Locked while the dialog was open: the unlocked data is not written out afterwards.
                    if (self->epoch() != asked)
                        return;
                    // A null path is a cancelled dialog.
                    if (!path) {
                        // Cancelled: nothing to report, the button is itself again.
                        setPdfProgress(*self, id, is::PdfProgress::Idle);
                    } else if (auto written = docs::writePdf(*doc, path->string()); !written) {
                        setPdfProgress(*self, id, is::PdfProgress::Failed);
                        self->toastError(written.error(), "pdf");
                    } else {
                        setPdfProgress(*self, id, is::PdfProgress::Done);
                        self->toast(self->t("common.saved"));
                    }
                    // The dialog answers outside any event, so the new button state has to be
                    // flushed from here.
                    self->flush();
                });
        };
        // The laid-out document is moved into shared ownership because proceed, the confirm
        // callback and the dialog callback may all outlive this call. It stays alive until the
        // last of them is done.
        auto doc = std::make_shared<docs::Document>(std::move(*document));
        // An empty warning means the QR data passed the check and the save goes straight on. Any
        // text turns into a danger confirmation that shows the warning, and only a confirm reaches
        // proceed.
        std::string warning = docs::qrInvalidWarning(*doc);
        if (warning.empty()) {
            proceed(app, doc);
            return;
        }
        ConfirmOptions options;
        options.title = app.t("qr.invalid_title");
        options.message = app.t("qr.invalid_warn", { { "err", warning } });
        options.confirmLabel = app.t("common.continue");
        options.danger = true;
        options.onConfirm = [proceed, doc](App& a, const std::string&) { proceed(a, doc); };
        // The question is the feedback now: the button is itself again until it is answered.
        setPdfProgress(app, id, is::PdfProgress::Idle);
        // A cancel of this question calls nothing, and the button is already Idle.
        app.askConfirm(std::move(options));
    }

}

invoicing::ListQuery is::listQuery(const App& app, const ListState& list)
{
    // The query is built from UiState and the clock on every call. Nothing here is cached, so
    // filter, search, today and selection are whatever they are at this moment.
    const auto& ui = app.ui();
    invoicing::ListQuery query;
    // A stored filter name that does not parse falls back to All rather than listing nothing.
    query.filter = invoicing::parseInvoiceFilter(ui.invoiceFilter).value_or(invoicing::InvoiceFilter::All);
    query.search = ui.invoiceSearch;
    // page is unsigned, so the only value below 1 is 0, which is read as the first page.
    query.page = list.page < 1 ? 1 : list.page;
    query.today = app.host().now().today;
    query.selectedIds = ui.selectedIds;
    // Reminder hooks depend on the configuration and on today, so a new day can change what a row
    // shows even when no record changed.
    query.reminders = reminders::reminderHooks(app.state().config, query.today);
    return query;
}

void is::refreshList(App& app)
{
    // The list's prepared index is handed in, so the build reuses the search texts, totals and
    // order, and the index keeps itself current against changes in the data.
    auto& list = screenOf(app).list;
    list.model = invoicing::buildInvoiceList(app.state(), listQuery(app, list), list.index);
    // Only listed rows stay ticked: a bulk action never reaches a record the user cannot see.
    invoicing::pruneInvoiceSelection(app.ui().selectedIds, list.model);
}

invoicing::Context is::context(const App& app)
{
    // One reading of the clock supplies both the day and the milliseconds. Operations capture this
    // context by value, so a rerun after a confirmation still uses the time of the first press.
    auto now = app.host().now();
    return invoicing::Context { now.today, now.unixMillis, app.state().deviceId, app.state().lang };
}

void runInvoiceOperation(App& app, const InvoiceOperation& op, invoicing::Answers answers)
{
    // The operation is called with the current state and UI, and with the answers gathered so far;
    // the first run gets the defaults from the caller.
    invoicing::Outcome outcome = op(app.state(), app.ui(), answers);
    // A question stops the run. On confirm, the same operation runs again with the earlier answers
    // plus this one, which may raise another question. Answers build up one dialog at a time: a
    // second question is asked with the first answer already set, and the third run has both.
    if (outcome.kind == invoicing::Outcome::Kind::NeedsConfirmation) {
        // Whether the words speak of a credit note or an invoice is decided by the outcome, not by
        // the view.
        auto kind = outcome.creditNote ? is::DocKind::CreditNote : is::DocKind::Invoice;
        is::QuestionText words = is::questionText(outcome.confirm.question, kind);
        ConfirmOptions options;
        // An empty key leaves that part of ConfirmOptions as it is by default; the body is always
        // translated and gets the question's variables.
        if (!words.titleKey.empty())
            options.title = app.t(words.titleKey);
        options.message = app.t(words.bodyKey, outcome.confirm.vars);
        if (!words.confirmKey.empty())
            options.confirmLabel = app.t(words.confirmKey);
        options.danger = words.danger;
        invoicing::Question question = outcome.confirm.question;
        // The lambda takes copies of the operation and of the answers, so the rerun is independent
        // of this call having returned.
        options.onConfirm = [op, answers, question](App& a, const std::string&) {
            invoicing::Answers next = answers;
            setAnswer(next, question);
            runInvoiceOperation(a, op, next);
        };
        app.askConfirm(std::move(options));
        return;
    }
    if (outcome.kind == invoicing::Outcome::Kind::Refused) {
        // The key for the refusal is computed once and used both as the log prefix and for the
        // toast.
        std::string key = is::refusalKey(outcome.refusal);
        // An unexpected failure's message is for the log: the user reads the refusal's words.
        if (!outcome.detail.empty())
            app.host().log("[invoice] " + key + ": " + outcome.detail);
        // A refusal without a dictionary key is logged, when it has a detail, but shows no toast.
        if (!key.empty())
            app.toast(app.t(key), page::TOAST_ERR);
    } else if (std::string key
               = is::effectKey(outcome.effect, outcome.creditNote ? is::DocKind::CreditNote : is::DocKind::Invoice);
               !key.empty()) {
        // Success toasts get the affected count as "n", so a bulk action can say how many records
        // it touched; an effect without a key shows nothing.
        app.toast(app.t(key, { { "n", std::to_string(outcome.count) } }));
    }
    // Saved whenever the outcome reports a change, whatever its kind, before any navigation below.
    if (outcome.changed)
        app.saveState();

    auto& ui = app.ui();
    // Records marked paid leave the selection as a group; the list's guard would otherwise keep
    // them ticked.
    if (outcome.effect == invoicing::Effect::SelectedMarkedPaid)
        ui.selectedIds.clear();
    bool removedOpenRecord = false;
    // removedOpenRecord is decided whatever the effect. Only a deletion also drops the id from the
    // selection and clears the current record. Any other removal still moves the view to the list
    // further down.
    if (!outcome.removedId.empty()) {
        removedOpenRecord = ui.currentInvoiceId == outcome.removedId;
        if (outcome.effect == invoicing::Effect::Deleted) {
            std::erase(ui.selectedIds, outcome.removedId);
            if (removedOpenRecord)
                ui.currentInvoiceId.clear();
        }
    }
    // A vanished record while the detail is open goes straight to the list, before any of the
    // draft handling below.
    if (outcome.kind == invoicing::Outcome::Kind::NotFound && ui.view == "invoice-detail") {
        app.goTo("invoices");
        return;
    }
    // A new draft or a saved record starts the form empty, with no field texts and no marks; the
    // form's guard fills it from the draft on the next render.
    if (outcome.draft.is_object() || !outcome.savedId.empty())
        screenOf(app).form = is::FormState {}; // filled from the new draft by the form's guard
    // The order matters. A returned draft wins and opens the form clean. Otherwise a saved id
    // drops the draft and opens its detail. A missing or deleted record, or one removed while
    // open, goes to the list. Anything else redraws in place.
    if (outcome.draft.is_object()) {
        ui.draftInvoice = std::move(outcome.draft);
        ui.draftDirty = false;
        app.goTo("invoice-form");
    } else if (!outcome.savedId.empty()) {
        ui.draftInvoice = nullptr;
        ui.draftDirty = false;
        ui.currentInvoiceId = outcome.savedId;
        app.goTo("invoice-detail");
    } else if (outcome.kind == invoicing::Outcome::Kind::NotFound || outcome.effect == invoicing::Effect::Deleted
        || removedOpenRecord) {
        ui.draftDirty = false;
        app.goTo("invoices");
    } else {
        app.render();
    }
}

void registerInvoiceScreens(App& app)
{
    // The argument specs shared by the actions below; "index" is declared as a string because
    // indexArg parses it.
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec fieldArg { "field", ArgType::String };
    const ArgSpec indexArgSpec { "index", ArgType::String };

    // Guards: the list is built (and the selection pruned to it) before it is drawn, so records changed by
    // anything (another screen, a sync, a new day) show; the form follows its draft; the detail prepares its
    // preview. A form or detail whose record is gone moves to the list. The views only draw.
    // A lock, reset or reload drops a Save PDF under way (its dialog's answer is ignored): the button is itself again.
    app.onEpochBump([](App& a) {
        // The whole-screen reset below does not cancel the PDF timer itself, so this handler does
        // it before the feedback goes back to Idle with no record.
        auto& pdf = screenOf(a).pdf;
        if (pdf.timer)
            a.host().clearTimeout(pdf.timer);
        pdf = is::PdfFeedback {};
    });
    // The list is rebuilt, and its selection pruned, before every drawing of the list view.
    app.registerPage("invoices", is::renderInvoiceList, [](App& a) { is::refreshList(a); });
    app.registerPage("invoice-form", is::renderInvoiceForm, [](App& a) {
        // The form guard stops at once when the draft is gone; the view has then already been
        // switched to the list.
        if (!leaveWhenRecordGone(a))
            return;
        auto& screen = screenOf(a);
        is::syncForm(screen.form, a.ui().draftInvoice, a.state());
        // The page state drawn next carries the leave-page guard as the flag stands now.
        screen.guardSent = a.ui().draftDirty;
    });
    app.registerPage("invoice-detail", is::renderInvoiceDetail, [](App& a) {
        // The preview is prepared only while the record still exists; otherwise the view has
        // already been switched to the list.
        if (leaveWhenRecordGone(a))
            is::preparePreview(a);
    });
    // A lock, reset or reload: the list rows, the form's texts and the preview pages with their QR payload are
    // the data that is gone (decrypted, after a lock); the guards build them again from what is there next.
    app.onEpochBump([](App& a) {
        auto& screen = screenOf(a);
        // The old timer id is lost with the screen reset just below, so the timer is cancelled now
        // and cannot fire on the fresh state.
        if (screen.copiedTimer)
            a.host().clearTimeout(screen.copiedTimer);
        screen = is::ScreenState {};
    });

    // ---- list ----
    app.registerAction(
        "invoice.new", { { { "kind", ArgType::String, false } }, G::Profile, [](App& a, const Event& e) {
                            // Only "credit_note" opens a credit note; any other value, or no kind
                            // at all, opens an invoice.
                            std::string kind = util::str(e.args, "kind") == "credit_note" ? "credit_note" : "invoice";
                            auto ctx = is::context(a);
                            // The operation reads neither the UI nor the answers. The draft it
                            // returns makes runInvoiceOperation open the form.
                            runInvoiceOperation(a, [ctx, kind](model::State& s, const UiState&, const Answers&) {
                                return invoicing::newInvoice(s, ctx, kind);
                            });
                        } });
    // The seal card: "Verify now" checks the document's own full link; "Copy QR" puts that link on the clipboard.
    app.registerAction("invoice.sealVerify",
        { { idArg }, G::Profile, [](App& a, const Event&) {
             // The id argument is declared but not read: the check works on whatever seal the
             // preview cache holds. The result stays in sealCheck for the view to draw under the
             // card.
             auto& preview = screenOf(a).preview;
             if (!preview.seal)
                 preview.sealCheck = a.t("seal.no_seal_yet");
             else if (auto r = seal::verify(preview.seal->payloadUrl); r.ok)
                 preview.sealCheck = "✓ " + a.t("seal.valid_title") + " · " + a.t("seal.short_code")
                     + (a.state().lang == "fr" ? "\u202f: " : ": ") + r.shortCode;
             else
                 preview.sealCheck = "✗ " + a.t("seal.invalid_title") + " (" + r.reason + ")";
             a.render();
         } });
    app.registerAction(
        "invoice.sealCopy", { { idArg }, G::Profile, [](App& a, const Event&) {
                                 // Without a seal there is nothing to copy, so a warning toast
                                 // replaces the clipboard call. Otherwise the app copies the link
                                 // and reports success or failure with the two keys.
                                 const auto& preview = screenOf(a).preview;
                                 if (!preview.seal) {
                                     a.toast(a.t("seal.no_seal_yet"), "warn");
                                     return;
                                 }
                                 a.copyToClipboard({ preview.seal->payloadUrl, {} }, "seal.copied", "seal.copy_failed");
                             } });
    app.registerAction("invoice.open",
        { { idArg }, G::Profile, [](App& a, const Event& e) { openDetail(a, screenOf(a), util::str(e.args, "id")); } });
    // What is listed changed: the list is rebuilt and the selection pruned here, drawn or not.
    auto relist = [](App& a, bool firstPage) {
        // Changes of what matches (filter, search) go back to the first page. Paging and selection
        // keep the page the user is on.
        if (firstPage)
            screenOf(a).list.page = 1;
        is::refreshList(a);
        a.render();
    };
    app.registerAction(
        "invoices.filter", { { { "filter", ArgType::String } }, G::Profile, [relist](App& a, const Event& e) {
                                // A filter name that does not parse is ignored. A valid one is
                                // stored in its canonical spelling from filterName, so the screen
                                // state never holds a variant spelling.
                                auto filter = invoicing::parseInvoiceFilter(util::str(e.args, "filter"));
                                if (!filter)
                                    return;
                                a.ui().invoiceFilter = std::string(invoicing::filterName(*filter));
                                relist(a, true);
                            } });
    app.registerAction("invoices.search", { {}, G::Profile, [relist](App& a, const Event& e) {
                                               // Each keystroke stores the search and rebuilds
                                               // through the prepared index, back on the first
                                               // page.
                                               a.ui().invoiceSearch = util::text(e.value);
                                               relist(a, true);
                                           } });
    app.registerAction("invoices.clearSearch", { {}, G::Profile, [relist](App& a, const Event&) {
                                                    a.ui().invoiceSearch.clear();
                                                    // Focus goes back to the search field, so the user
                                                    // can type again right after clearing.
                                                    a.command(Json { { "focus", "invoice-search" } });
                                                    relist(a, true);
                                                } });
    app.registerAction("invoices.showMore", { {}, G::Profile, [relist](App& a, const Event&) {
                                                 // The page counts pages shown, not the page viewed:
                                                 // after two presses from page 1, the list shows up
                                                 // to three pages of rows.
                                                 ++screenOf(a).list.page;
                                                 relist(a, false);
                                             } });
    // Ticking a row redraws only that row and the selection bar. The box reports its state on change (a
    // boolean); without one the row toggles.
    app.registerAction(
        "invoices.toggleSel", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                   // Only a row in the list as last built can be ticked; an id
                                   // that is not listed is ignored, so nothing hidden enters the
                                   // selection.
                                   std::string id = util::str(e.args, "id");
                                   const auto& visible = screenOf(a).list.model.visibleIds;
                                   if (std::find(visible.begin(), visible.end(), id) == visible.end())
                                       return;
                                   auto& selected = a.ui().selectedIds;
                                   bool isSelected = std::find(selected.begin(), selected.end(), id) != selected.end();
                                   // A boolean from the box is a target state: it toggles only
                                   // when it differs, so a repeated "true" for a row already
                                   // ticked changes nothing. Without a boolean the row always
                                   // toggles.
                                   if (!e.value.is_boolean() || e.value.get<bool>() != isSelected)
                                       invoicing::toggleInvoiceSelection(selected, id);
                                   // The list is rebuilt so that the row's cells and the bar's
                                   // counts come from the new selection. Only that row and the
                                   // selection bar are patched.
                                   is::refreshList(a);
                                   ViewContext ctx(a);
                                   const auto& list = screenOf(a).list.model;
                                   Json patch = Json::object();
                                   // Rows are matched by id, and a row that is not among the built
                                   // rows is simply not patched.
                                   for (const auto& row : list.rows)
                                       if (row.id == id)
                                           patch[is::rowId(id)] = is::invoiceRowCells(ctx, row).str();
                                   patch[is::SELECTION_BAR_ID] = is::selectionBarContent(ctx, list).str();
                                   a.host().send(Json { { "patch", patch } });
                               } });
    // "Select all" takes the rows the user sees (the list as last built).
    app.registerAction("invoices.selectAll", { {}, G::Profile, [relist](App& a, const Event&) {
                                                  // Select all takes visibleIds from the list as last
                                                  // built; the relist keeps the current page.
                                                  invoicing::selectAllInvoices(
                                                      a.ui().selectedIds, screenOf(a).list.model.visibleIds);
                                                  relist(a, false);
                                              } });
    app.registerAction("invoices.clearSel", { {}, G::Profile, [relist](App& a, const Event&) {
                                                 invoicing::clearInvoiceSelection(a.ui().selectedIds);
                                                 relist(a, false);
                                             } });
    app.registerAction(
        "invoices.markPaid", { {}, G::Profile, [](App& a, const Event&) {
                                  auto ctx = is::context(a);
                                  // The selection is read from the UI on every run, so after a
                                  // confirmation the operation marks whatever is ticked at that
                                  // moment.
                                  runInvoiceOperation(a, [ctx](model::State& s, const UiState& ui, const Answers& ans) {
                                      return invoicing::markSelectedPaid(s, ctx, ui.selectedIds, ans);
                                  });
                              } });
    // invoices.export (the batch export) lives with the documents screens.

    // ---- editor ----
    // Every control reports: the typed text goes to the form's fields, the value to the draft through core.
    app.registerAction("invoice.client", { {}, G::Profile, [](App& a, const Event& e) {
                                              // Choosing a client sets draftDirty without
                                              // markDirty's separate message, because the full
                                              // render just below carries the guard anyway.
                                              if (!hasDraft(a))
                                                  return;
                                              std::string value = util::text(e.value);
                                              auto choice = invoicing::chooseDraftClient(
                                                  a.ui().draftInvoice, a.state(), value, a.host().now().today);
                                              typed(a, "clientId", value);
                                              a.ui().draftDirty = true;
                                              // The total changes with the discount: never without a word.
                                              if (choice.discountChanged) {
                                                  // The client's name only fills in the toast; a
                                                  // client not found gives an empty name rather than
                                                  // stopping.
                                                  const Json* client = model::findClient(a.state(), value);
                                                  a.toast(a.t("invoice.client_discount_applied",
                                                      { { "pct", util::jsNumberToString(choice.discount) },
                                                          { "old", util::jsNumberToString(choice.previousDiscount) },
                                                          { "client", client ? util::text(*client, "name") : "" } }));
                                              }
                                              // The due date and the discount may follow the client: redraw (a select,
                                              // no typing).
                                              a.render();
                                          } });
    app.registerAction("invoice.number", { {}, G::Profile, [](App& a, const Event& e) {
                                              if (!hasDraft(a))
                                                  return;
                                              std::string value = util::text(e.value);
                                              // The number goes to the draft at once; the page
                                              // keeps the typed text, and it is redrawn in full
                                              // only when a "number" mark was there to remove.
                                              invoicing::setDraftNumber(a.ui().draftInvoice, value);
                                              markDirty(a, screenOf(a));
                                              if (typed(a, "number", value))
                                                  a.render();
                                          } });
    app.registerAction("invoice.date",
        { {}, G::Profile, [](App& a, const Event& e) {
             if (!hasDraft(a))
                 return;
             std::string value = util::text(e.value);
             auto& draft = a.ui().draftInvoice;
             // Setting the date may recompute the due date, which is why the due field is
             // refreshed just below.
             invoicing::setDraftDate(draft, a.state(), value, a.host().now().today);
             typed(a, "date", value);
             markDirty(a, screenOf(a));
             // The due date follows the date: redraw that field alone.
             if (!invoicing::isCreditNote(draft)) {
                 // The form's due-date text follows the draft. A later full render then shows the
                 // date core computed, not the one typed before. For a credit note nothing more is
                 // sent.
                 typed(a, "dueDate", util::text(draft, "dueDate"));
                 ViewContext ctx(a);
                 a.host().send(Json { { "patch", Json { { is::DUE_WRAP_ID, is::dueFieldContent(ctx).str() } } } });
             }
         } });
    // Plain text and date fields of the draft.
    app.registerAction("invoice.field",
        { { fieldArg }, G::Profile, [](App& a, const Event& e) {
             if (!hasDraft(a))
                 return;
             std::string field = util::str(e.args, "field");
             // Only these four keys may be written from the page; any other field name is ignored,
             // so the event cannot add arbitrary keys to the draft.
             if (field != "notes" && field != "dueDate" && field != "relatedInvoiceNumber" && field != "printLang")
                 return;
             std::string value = util::text(e.value);
             auto& draft = a.ui().draftInvoice;
             // An empty print language removes the key instead of storing an empty string.
             if (field == "printLang" && value.empty())
                 draft.erase("printLang");
             else
                 draft[field] = value;
             markDirty(a, screenOf(a));
             if (typed(a, field, value))
                 a.render();
         } });
    app.registerAction("invoice.lineText",
        { { indexArgSpec, fieldArg }, G::Profile, [](App& a, const Event& e) {
             auto index = indexArg(e);
             std::string field = util::str(e.args, "field");
             // Both the index and the field name must be valid before core is asked; an invalid
             // index or another field name leaves everything untouched.
             if (!hasDraft(a) || !index || (field != "description" && field != "code"))
                 return;
             auto which = field == "code" ? invoicing::LineTextField::Code : invoicing::LineTextField::Description;
             std::string value = util::text(e.value);
             // When core refuses the change, the form's text is not updated and no mark is
             // cleared.
             if (!invoicing::setDraftLineText(a.ui().draftInvoice, *index, which, value))
                 return;
             markDirty(a, screenOf(a));
             // A line's text also clears the "items" mark, since a described line is what a
             // NoItems refusal asked for.
             if (typed(a, is::lineField(*index, field), value, { "items" }))
                 a.render();
         } });
    app.registerAction(
        "invoice.lineNum", { { indexArgSpec, fieldArg }, G::Profile, [](App& a, const Event& e) {
                                auto index = indexArg(e);
                                std::string field = util::str(e.args, "field");
                                if (!hasDraft(a) || !index)
                                    return;
                                invoicing::LineNumberField which;
                                // The page's field name chooses core's numeric field; any other
                                // name is ignored before core sees the value.
                                if (field == "qty")
                                    which = invoicing::LineNumberField::Qty;
                                else if (field == "price")
                                    which = invoicing::LineNumberField::Price;
                                else if (field == "discountPct")
                                    which = invoicing::LineNumberField::DiscountPct;
                                else if (field == "vatRate")
                                    which = invoicing::LineNumberField::VatRate;
                                else
                                    return;
                                std::string value = util::text(e.value);
                                // The raw text goes to core, which parses it. A refusal leaves
                                // both the form and its marks as they were.
                                if (!invoicing::setDraftLineNumber(a.ui().draftInvoice, *index, which, value))
                                    return;
                                markDirty(a, screenOf(a));
                                // Numbers feed the totals, so the "items" and "total" marks go
                                // too. A removed mark needs a full render; otherwise only the
                                // summary, this line's total and the plan check are patched.
                                if (typed(a, is::lineField(*index, field), value, { "items", "total" }))
                                    a.render();
                                else
                                    patchTotals(a, index);
                            } });
    app.registerAction("invoice.discount", { {}, G::Profile, [](App& a, const Event& e) {
                                                if (!hasDraft(a))
                                                    return;
                                                std::string value = util::text(e.value);
                                                std::string typedText = util::trim(value);
                                                auto& draft = a.ui().draftInvoice;
                                                // Trimmed empty text means no discount. Otherwise
                                                // the text is parsed as a number, and a non-finite
                                                // or non-positive result removes the key. Anything
                                                // above 100 is stored as 100: "150" becomes 100,
                                                // "-5" removes the discount.
                                                double pct = typedText.empty() ? 0 : util::jsNumberFromText(typedText);
                                                if (!std::isfinite(pct) || pct <= 0)
                                                    draft.erase("discountPct");
                                                else
                                                    draft["discountPct"] = pct > 100 ? 100.0 : pct;
                                                // Any discount change drops importedTotals from the
                                                // draft, as the VAT toggle does.
                                                draft.erase("importedTotals");
                                                markDirty(a, screenOf(a));
                                                // The form keeps the untrimmed text under
                                                // "discountPct", while the mark this input clears is
                                                // "total".
                                                if (typed(a, "discountPct", value, { "total" }))
                                                    a.render();
                                                else
                                                    patchTotals(a, std::nullopt);
                                            } });
    app.registerAction("invoice.vatIncluded", { {}, G::Profile, [](App& a, const Event& e) {
                                                   if (!hasDraft(a))
                                                       return;
                                                   // Only a boolean true turns VAT-included on; any
                                                   // other value, or no value, stores false.
                                                   a.ui().draftInvoice["vatIncluded"]
                                                       = e.value.is_boolean() && e.value.get<bool>();
                                                   a.ui().draftInvoice.erase("importedTotals");
                                                   markDirty(a, screenOf(a));
                                                   // This toggle clears no mark, so a patch of the
                                                   // totals is enough.
                                                   patchTotals(a, std::nullopt);
                                               } });
    app.registerAction("invoice.addLine", { {}, G::Profile, [](App& a, const Event&) {
                                               if (!hasDraft(a))
                                                   return;
                                               // Core returns the new line's index, or nothing when
                                               // it added no line; focus then goes to that line's
                                               // description.
                                               auto index = invoicing::addDraftLine(a.ui().draftInvoice, a.state());
                                               if (!index)
                                                   return;
                                               a.ui().draftDirty = true;
                                               a.command(Json { { "focus", "inv-desc-" + std::to_string(*index) } });
                                               a.render();
                                           } });
    app.registerAction("invoice.removeLine",
        { { indexArgSpec }, G::Profile, [](App& a, const Event& e) {
             auto index = indexArg(e);
             // The index is needed and core must confirm that a line was removed; otherwise
             // nothing is marked or drawn.
             if (!hasDraft(a) || !index || !invoicing::removeDraftLine(a.ui().draftInvoice, *index))
                 return;
             a.ui().draftDirty = true;
             a.render();
         } });
    app.registerAction("invoice.payMode", { { { "mode", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                               if (!hasDraft(a))
                                                   return;
                                               // Any mode other than "plain", including a missing
                                               // one, turns the QR on.
                                               a.ui().draftInvoice["includeQR"] = util::str(e.args, "mode") != "plain";
                                               a.ui().draftDirty = true;
                                               a.render();
                                           } });
    app.registerAction("invoice.seal", { {}, G::Profile, [](App& a, const Event& e) {
                                            if (!hasDraft(a))
                                                return;
                                            bool on = e.value.is_boolean() && e.value.get<bool>();
                                            // Only the off state is stored: turning the seal on
                                            // removes the key, so the draft carries includeSeal
                                            // only as false.
                                            if (on)
                                                a.ui().draftInvoice.erase("includeSeal");
                                            else
                                                a.ui().draftInvoice["includeSeal"] = false;
                                            a.ui().draftDirty = true;
                                            a.render();
                                        } });
    app.registerAction("invoice.planToggle", { {}, G::Profile, [](App& a, const Event& e) {
                                                  if (!hasDraft(a))
                                                      return;
                                                  // Only a boolean true asks for a plan; any other
                                                  // value asks to remove it. When core reports no
                                                  // change, nothing is marked or drawn.
                                                  auto result = invoicing::toggleInstallments(a.ui().draftInvoice,
                                                      a.state().config, e.value.is_boolean() && e.value.get<bool>(),
                                                      a.host().now().today);
                                                  if (!result.ok)
                                                      return;
                                                  a.ui().draftDirty = true;
                                                  // The notice is information only: a single button,
                                                  // no cancel and no onConfirm. The render below
                                                  // happens whether or not it is shown.
                                                  if (result.showNotice) {
                                                      ConfirmOptions options;
                                                      options.title = a.t("inst.camt_notice_title");
                                                      options.message = a.t("inst.camt_notice_body");
                                                      options.confirmLabel = a.t("common.understood");
                                                      options.hideCancel = true;
                                                      a.askConfirm(std::move(options));
                                                  }
                                                  a.render();
                                              } });
    app.registerAction("invoice.planMeta", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                                if (!hasDraft(a))
                                                    return;
                                                std::string field = util::str(e.args, "field");
                                                auto result = invoicing::updateInstallmentsMeta(a.ui().draftInvoice,
                                                    a.state().config, field, util::text(e.value), a.host().now().today);
                                                if (!result.ok)
                                                    return;
                                                // The form stores the text under "plan." plus the
                                                // field name, after core has accepted it.
                                                typed(a, "plan." + field, util::text(e.value));
                                                // The rate was capped, not refused: the draft takes it.
                                                if (result.interestCapped)
                                                    a.toast(a.t("inst.interest_capped"), page::TOAST_WARN);
                                                a.ui().draftDirty = true;
                                                a.render();
                                            } });
    app.registerAction(
        "invoice.instDistribute", { {}, G::Profile, [](App& a, const Event&) {
                                       // Only when core reports a redistribution is the draft
                                       // marked and redrawn; without a draft, or on refusal,
                                       // nothing happens.
                                       if (hasDraft(a)
                                           && invoicing::distributeInstallmentsAction(
                                               a.ui().draftInvoice, a.state().config, a.host().now().today)) {
                                           a.ui().draftDirty = true;
                                           a.render();
                                       }
                                   } });
    app.registerAction("invoice.instAdd",
        { {}, G::Profile, [](App& a, const Event&) {
             // A row added by core marks the draft and redraws; a refusal, or no draft, leaves the
             // page as it is.
             if (hasDraft(a) && invoicing::addInstallmentRow(a.ui().draftInvoice, a.host().now().today)) {
                 a.ui().draftDirty = true;
                 a.render();
             }
         } });
    app.registerAction("invoice.instRemove",
        { { indexArgSpec }, G::Profile, [](App& a, const Event& e) {
             auto index = indexArg(e);
             // The index must parse and core must remove the row before the draft is marked dirty.
             if (hasDraft(a) && index && invoicing::removeInstallmentRow(a.ui().draftInvoice, *index)) {
                 a.ui().draftDirty = true;
                 a.render();
             }
         } });
    // Typing into an instalment row changes only the draft (no redraw).
    app.registerAction("invoice.instUpdate",
        { { indexArgSpec, fieldArg }, G::Profile, [](App& a, const Event& e) {
             auto index = indexArg(e);
             std::string field = util::str(e.args, "field");
             // Core must accept the value first; a refused update leaves the form's text and the
             // dirty flag unchanged.
             if (!hasDraft(a) || !index
                 || !invoicing::updateInstallment(a.ui().draftInvoice, *index, field, util::text(e.value)))
                 return;
             typed(a, is::installmentField(*index, field), util::text(e.value));
             markDirty(a, screenOf(a));
             // The sum check and the interest follow the amounts and dates as they are typed.
             if (field != "label") {
                 ViewContext ctx(a);
                 a.host().send(Json { { "patch", Json { { is::PLAN_CHECK_ID, is::planCheckContent(ctx).str() } } } });
             }
         } });
    app.registerAction("invoice.cancel", { {}, G::Profile, [](App& a, const Event&) {
                                              // Discarding the draft is the screen's own business: nothing stored
                                              // changes. A changed draft is discarded only when the user says so.
                                              auto leave = [](App& app) {
                                                  // Leaving empties the draft, the dirty flag and the
                                                  // form together, so nothing from this draft survives
                                                  // into the next one.
                                                  app.ui().draftInvoice = nullptr;
                                                  app.ui().draftDirty = false;
                                                  screenOf(app).form = is::FormState {};
                                                  app.goTo("invoices");
                                              };
                                              // With unsaved changes the same leave step runs only
                                              // after the user agrees to discard; otherwise it
                                              // runs at once.
                                              if (hasUnsavedChanges(a.ui()))
                                                  a.askToDiscard(leave);
                                              else
                                                  leave(a);
                                          } });
    app.registerAction("invoice.save", { {}, G::Profile, [](App& a, const Event&) {
                                            if (!hasDraft(a))
                                                return;
                                            auto ctx = is::context(a);
                                            // The operation needs the App to mark the form and
                                            // send focus, but it only receives state and UI, so it
                                            // captures a pointer.
                                            App* self = &a;
                                            // Core decides; a refusal about a field is marked on it as well.
                                            runInvoiceOperation(
                                                a, [ctx, self](model::State& s, const UiState& ui, const Answers& ans) {
                                                    auto outcome = invoicing::saveInvoice(s, ui.draftInvoice, ctx, ans);
                                                    auto& form = screenOf(*self).form;
                                                    // Marks are cleared on every run, including a rerun
                                                    // after a confirmation, so a save that passes leaves
                                                    // no stale mark. Only a refusal that names a field
                                                    // sets one, with the refusal's dictionary key.
                                                    form.errors.clear();
                                                    std::string field = refusedField(outcome.refusal);
                                                    if (!field.empty()) {
                                                        form.errors[field] = is::refusalKey(outcome.refusal);
                                                        // Focus goes to the control of the refused field.
                                                        // The toast for the refusal still comes from
                                                        // runInvoiceOperation.
                                                        self->command(Json { { "focus", controlOf(field) } });
                                                    }
                                                    return outcome;
                                                });
                                        } });

    // ---- detail ----
    app.registerAction("invoice.edit",
        { { idArg }, G::Profile, [](App& a, const Event& e) {
             // The more-menu is closed first. The draft editInvoice returns opens the form; a
             // record that is gone goes back to the list.
             screenOf(a).moreMenu.clear();
             std::string id = util::str(e.args, "id");
             runInvoiceOperation(
                 a, [id](model::State& s, const UiState&, const Answers&) { return invoicing::editInvoice(s, id); });
         } });
    app.registerAction("invoice.togglePaid", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                  screenOf(a).moreMenu.clear();
                                                  std::string id = util::str(e.args, "id");
                                                  auto ctx = is::context(a);
                                                  // The answers are passed through, so any question
                                                  // togglePaid raises is asked and the toggle runs
                                                  // again with the user's answer.
                                                  runInvoiceOperation(a,
                                                      [ctx, id](model::State& s, const UiState&, const Answers& ans) {
                                                          return invoicing::togglePaid(s, ctx, id, ans);
                                                      });
                                              } });
    app.registerAction("invoice.creditNote", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                  screenOf(a).moreMenu.clear();
                                                  std::string id = util::str(e.args, "id");
                                                  auto ctx = is::context(a);
                                                  runInvoiceOperation(a,
                                                      [ctx, id](model::State& s, const UiState&, const Answers& ans) {
                                                          return invoicing::newCreditNote(s, ctx, id, ans);
                                                      });
                                              } });
    app.registerAction("invoice.template", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                screenOf(a).moreMenu.clear();
                                                std::string id = util::str(e.args, "id");
                                                auto ctx = is::context(a);
                                                runInvoiceOperation(
                                                    a, [ctx, id](model::State& s, const UiState&, const Answers&) {
                                                        // The template toggle gets no answers, so its
                                                        // outcome is never rerun after a question.
                                                        return invoicing::toggleTemplate(s, ctx, id);
                                                    });
                                            } });
    app.registerAction("invoice.useTemplate", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                   std::string id = util::str(e.args, "id");
                                                   auto ctx = is::context(a);
                                                   // This action leaves the more-menu as it is, unlike
                                                   // the actions around it.
                                                   runInvoiceOperation(
                                                       a, [ctx, id](model::State& s, const UiState&, const Answers&) {
                                                           return invoicing::useTemplate(s, ctx, id);
                                                       });
                                               } });
    app.registerAction("invoice.duplicate", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                 screenOf(a).moreMenu.clear();
                                                 std::string id = util::str(e.args, "id");
                                                 auto ctx = is::context(a);
                                                 // The duplicate comes back as a draft and opens in
                                                 // the form, like a new invoice.
                                                 runInvoiceOperation(
                                                     a, [ctx, id](model::State& s, const UiState&, const Answers&) {
                                                         return invoicing::duplicateInvoice(s, ctx, id);
                                                     });
                                             } });
    app.registerAction("invoice.delete", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                              screenOf(a).moreMenu.clear();
                                              std::string id = util::str(e.args, "id");
                                              auto ctx = is::context(a);
                                              // The deletion is itself a question. Once it is
                                              // confirmed, the record leaves the selection and the
                                              // current id, and the view moves to the list.
                                              runInvoiceOperation(
                                                  a, [ctx, id](model::State& s, const UiState&, const Answers& ans) {
                                                      return invoicing::askDeleteInvoice(s, ctx, id, ans);
                                                  });
                                          } });
    app.registerAction("invoice.moreMenu", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                std::string id = util::str(e.args, "id");
                                                // Pressing the open menu's button again closes it;
                                                // pressing another record's button moves it there,
                                                // so at most one menu is open.
                                                screenOf(a).moreMenu = screenOf(a).moreMenu == id ? std::string() : id;
                                                a.render();
                                            } });
    app.registerAction("invoice.closeMenu", { {}, G::Profile, [](App& a, const Event&) {
                                                 // With no menu open nothing changes, so no render is
                                                 // done.
                                                 if (screenOf(a).moreMenu.empty())
                                                     return;
                                                 screenOf(a).moreMenu.clear();
                                                 a.render();
                                             } });
    app.registerAction("invoice.installmentPaid",
        { { idArg, indexArgSpec }, G::Profile, [](App& a, const Event& e) {
             // The index is checked before anything else; an index that does not parse stops the
             // action before any operation runs.
             auto index = indexArg(e);
             if (!index)
                 return;
             std::string id = util::str(e.args, "id");
             auto ctx = is::context(a);
             std::size_t i = *index;
             runInvoiceOperation(a, [ctx, id, i](model::State& s, const UiState&, const Answers&) {
                 return invoicing::toggleInstallmentPaid(s, ctx, id, i);
             });
         } });
    app.registerAction(
        "invoice.whatsapp", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                 // An id that matches no record is ignored before any dialog
                                 // opens.
                                 const Json* invoice = invoicing::findInvoice(a.state(), util::str(e.args, "id"));
                                 if (!invoice)
                                     return;
                                 // The link is built when the button is pressed and captured by
                                 // value; confirming opens that link, cancelling does nothing.
                                 std::string url = invoicing::whatsappUrlFor(a.state(), *invoice, a.state().lang);
                                 ConfirmOptions options;
                                 options.title = a.t("wa.confirm_title");
                                 options.message = a.t("wa.attach_reminder");
                                 options.confirmLabel = a.t("wa.confirm_continue");
                                 options.onConfirm = [url](App& app2, const std::string&) { app2.host().openUrl(url); };
                                 a.askConfirm(std::move(options));
                             } });
    // invoice.email (the PDF attached on the desktop) lives with the documents screens.
    app.registerAction(
        "invoice.pdf", { { idArg }, G::Profile, [](App& a, const Event& e) { savePdf(a, util::str(e.args, "id")); } });
    // The IBAN goes through the host's clipboard; the button says "Copied" only once the copy got there.
    app.registerAction("invoice.copyIban", { { { "iban", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                                // Only spaces are removed; "AB12 3456" is copied as
                                                // "AB123456".
                                                std::string compact;
                                                for (char c : util::str(e.args, "iban"))
                                                    if (c != ' ')
                                                        compact += c;
                                                App* self = &a;
                                                // A shared flag carries the clipboard's answer from
                                                // the host callback to the continuation, which runs
                                                // after it.
                                                auto copied = std::make_shared<bool>(false);
                                                auto answer = a.continuation([self, copied] {
                                                    // A failed copy only shows an error and flushes; the
                                                    // button never says "Copied".
                                                    if (!*copied) {
                                                        self->toast(
                                                            self->t("invoice.copy_iban_failed"), page::TOAST_ERR);
                                                        self->flush();
                                                        return;
                                                    }
                                                    auto& screen = screenOf(*self);
                                                    screen.ibanCopied = true;
                                                    // A new copy cancels the pending reset, so the 1200
                                                    // ms of "Copied" start again from the last copy that
                                                    // worked.
                                                    if (screen.copiedTimer)
                                                        self->host().clearTimeout(screen.copiedTimer);
                                                    screen.copiedTimer = self->host().setTimeout(1200, [self] {
                                                        screenOf(*self).ibanCopied = false;
                                                        screenOf(*self).copiedTimer = 0;
                                                        self->render();
                                                        self->flush();
                                                    });
                                                    self->render();
                                                    self->flush();
                                                });
                                                // The host reports whether the copy succeeded; the
                                                // flag is set first, because the continuation reads
                                                // it.
                                                a.host().copyToClipboard({ compact, {} }, [copied, answer](bool ok) {
                                                    *copied = ok;
                                                    answer();
                                                });
                                            } });
    // The client profile's "new invoice" button: an invoice operation, so it lives with them (the client
    // screens only name the action).
    app.registerAction("client.newInvoice",
        { { idArg }, G::Profile, [](App& a, const Event& e) {
             std::string id = util::str(e.args, "id");
             // A client id that is not found stops here, before any operation or navigation.
             if (!model::findClient(a.state(), id))
                 return;
             // The same context helper as the other actions; the draft newInvoiceForClient returns
             // opens the form.
             auto ctx = invoicescreens::context(a);
             runInvoiceOperation(a, [ctx, id](model::State& s, const UiState&, const invoicing::Answers&) {
                 return invoicing::newInvoiceForClient(s, ctx, id);
             });
         } });
}

}
