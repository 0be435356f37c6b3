// The bank import: a picked camt file read through core/banking, the review dialog with its choices, the apply step
// with its undo record, and the booking of debits. The rules live in bank_review.cpp and core/banking; this file turns
// page events into those calls and draws the dialog.
#include "app/banking/bank_screens.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "app/app.h"
#include "app/ui/ui.h"
#include "core/accounting/accounting.h"
#include "core/i18n/i18n.h"
#include "core/profile/profile.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app {

namespace bs = bankscreens;
using html::el;
using html::Markup;
using html::text;

namespace {

    using G = ActionGuard;

    // The page sends files above this without their content (web/runtime.js).
    constexpr std::size_t PAGE_FILE_LIMIT = 5u * 1024u * 1024u;

    // Both overloads reach the same `ScreenState` in the app, so the action handlers below and the
    // drawing code read and change one shared `review`.
    bs::ScreenState& screenOf(App& app) { return app.screen<bs::ScreenState>(); }
    const bs::ScreenState& screenOf(const ViewContext& ctx) { return ctx.screen<bs::ScreenState>(); }

    // Reads the "row" argument as a plain decimal index. It is rejected when empty, longer than
    // six characters, signed, or followed by anything else. For example "12" gives 12, while
    // "12a", "-1" and "1234567" give nothing. Callers still have to check the index against their
    // own list.
    std::optional<std::size_t> rowArg(const Event& e)
    {
        std::string row = util::str(e.args, "row");
        std::size_t value = 0;
        auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), value);
        if (row.empty() || row.size() > 6 || error != std::errc() || end != row.data() + row.size())
            return std::nullopt;
        return value;
    }

    std::string colonOf(std::string_view lang) { return lang == "fr" ? "\u202f: " : ": "; }

    // A reference as it is printed on the payment slip: in groups, so it reads (and wraps) in pieces.
    std::string readableRef(const std::string& reference)
    {
        // A QRR reference is tried first, then SCOR. Each is formatted from its normalised form. A
        // reference that is neither is shown exactly as the file gave it.
        if (banking::isValidQrr(reference))
            return qrbill::formatRef(banking::normaliseRef(reference));
        if (banking::isValidScor(reference))
            return qrbill::formatScor(banking::normaliseRef(reference));
        return reference;
    }

    // The value date is preferred; the booking date is used only when the entry has no value date.
    std::string lineDate(const banking::Entry& entry)
    {
        return !entry.valueDate.empty() ? entry.valueDate : entry.date;
    }

    // Wraps a plain callback for the confirm dialog. `then` runs only when the user confirms, and
    // the string that `onConfirm` receives is ignored. An empty `confirmLabel` is passed through
    // as it is.
    void ask(App& app, std::string message, std::function<void(App&)> then, std::string confirmLabel = {},
        bool danger = false)
    {
        ConfirmOptions options;
        options.message = std::move(message);
        options.confirmLabel = std::move(confirmLabel);
        options.danger = danger;
        options.onConfirm = [then = std::move(then)](App& a, const std::string&) { then(a); };
        app.askConfirm(std::move(options));
    }

    // ---- loading ----

    void refuse(App& app, bs::LoadFailure failure, const std::string& detail)
    {
        // The parser's detail goes only to the host log; the user sees just the translated message
        // chosen for the kind of failure.
        app.host().log("[bank] " + detail);
        app.toast(app.t(bs::loadFailureKey(failure)), page::TOAST_ERR);
    }

    // `file` is the page's report for the file input: "size", "name" and a data URL under "data".
    // A missing size counts as 0.
    void onFile(App& app, const Json& file)
    {
        if (!file.is_object())
            return;
        double size = util::numOr(file, "size", 0);
        std::string data = util::str(file, "data");
        // A file above the page limit arrives with no data, so it is caught here and reported as
        // too large rather than as a parse error. For example, a 6 MiB file exceeds the 5 MiB page
        // limit and is refused here. A small file with empty data falls through to the parse error
        // below.
        if (size > static_cast<double>(std::min(PAGE_FILE_LIMIT, banking::kMaxCamtBytes))
            || (data.empty() && size > static_cast<double>(PAGE_FILE_LIMIT))) {
            refuse(app, bs::LoadFailure::TooLarge, "file too large");
            return;
        }
        if (data.empty()) {
            app.toast(app.t("bank.error_parse"), page::TOAST_ERR);
            return;
        }
        // The data URL is decoded to the raw bytes before parsing. On failure, `classifyFailure`
        // looks at those same bytes to pick the message.
        std::string bytes = profile::decodeDataUrl(data);
        auto statement = banking::parseCamt(bytes);
        if (!statement) {
            refuse(app, bs::classifyFailure(bytes), statement.error().detail);
            return;
        }
        // A new review replaces any earlier one. Its presence alone makes `renderReview` draw the
        // dialog on the next render.
        auto& screen = screenOf(app);
        screen.review
            = bs::buildReview(app.state(), std::move(*statement), util::str(file, "name"), app.host().now().today);
        app.render();
    }

    // ---- applying ----

    void apply(App& app)
    {
        // `apply` can be reached later from a confirm callback, so the review is checked again
        // here.
        auto& screen = screenOf(app);
        if (!screen.review)
            return;
        // The time is taken once, so the apply date, the timestamp and the undo record all share
        // the same instant.
        auto now = app.host().now();
        // The hook may be empty; then no undo record is written at all.
        auto keep = app.hooks().keepImportUndo;
        // All or nothing: a save that fails puts the invoices and the previous undo record back.
        Json invoicesBefore = app.state().invoices;
        // The file name is copied here because the review is reset just below, before the undo
        // record is built.
        std::string fileName = screen.review->fileName;
        auto outcome = bs::applyReview(app.state(), *screen.review, now.today, util::isoTimestamp(now.unixMillis));
        // The dialog closes whether or not the save below succeeds.
        screen.review.reset();
        // The outer optional records whether `keep` was called at all. The inner value is what
        // `keep` returned, which is the record it displaced or none. A rollback hands back exactly
        // that value.
        std::optional<std::optional<Json>> previous;
        // An undo record is kept only when at least one line was applied.
        if (outcome.applied > 0 && keep)
            previous = keep(app, bs::camtUndoRecord(outcome.undo, fileName, now.unixMillis));
        // If the save fails, the invoices and the earlier undo record are put back and saved
        // again, and no success message is shown.
        if (!app.saveState()) {
            app.state().invoices = std::move(invoicesBefore);
            if (previous)
                keep(app, std::move(*previous));
            app.saveState();
            app.render();
            return;
        }
        // For example, 3 applied and 2 duplicates in "de" gives the applied text + ": 3", followed
        // by " · " and the duplicate text with n=2.
        std::string message = app.t("bank.applied") + colonOf(app.state().lang) + std::to_string(outcome.applied);
        if (outcome.duplicates > 0)
            message += " · " + app.t("bank.dup_skipped", { { "n", std::to_string(outcome.duplicates) } });
        app.toast(message);
        app.render();
    }

    // This is the second confirmation step. When a selected line falls in a locked period, the
    // user is warned with the locked-until date. Otherwise the apply runs at once.
    void askPeriodThenApply(App& app)
    {
        auto& screen = screenOf(app);
        if (!screen.review)
            return;
        if (!bs::firstLockedDate(app.state(), *screen.review)) {
            apply(app);
            return;
        }
        std::string until = i18n::fmtDate(app.state().lang, util::str(app.state().config, "accLockedUntil"));
        // The callback takes only the app, so after confirmation it works on whatever review is
        // current by then.
        ask(app, app.t("acc.period_locked_warn", { { "date", until } }), [](App& a) { apply(a); });
    }

    // With nothing selected the call does nothing. Partly paid selections are confirmed first,
    // then the period lock, so the user may see up to two dialogs in that order.
    void confirmApply(App& app)
    {
        auto& screen = screenOf(app);
        if (!screen.review || bs::selectedCount(*screen.review) == 0)
            return;
        auto partial = bs::partialSelectedCount(*screen.review);
        if (partial == 0) {
            askPeriodThenApply(app);
            return;
        }
        ask(app, app.t("bank.partial_confirm", { { "n", std::to_string(partial) } }),
            [](App& a) { askPeriodThenApply(a); });
    }

    // ---- debits ----

    void bookDebit(App& app, std::size_t row)
    {
        // `row` indexes `review->debits`, not the credit rows.
        auto& screen = screenOf(app);
        if (!screen.review || row >= screen.review->debits.size())
            return;
        auto& debit = screen.review->debits[row];
        // A debit booked earlier, booked in this dialog, or in a foreign currency is never booked
        // again; its row shows a status instead of a button.
        if (debit.booked || debit.bookedHere || debit.foreign)
            return;
        // The closure keeps only the index and checks it again, because it may run after a
        // confirmation when the review could be gone.
        auto run = [row](App& a) {
            auto& s = screenOf(a);
            if (!s.review || row >= s.review->debits.size())
                return;
            auto now = a.host().now();
            // When `bs::bookDebit` refuses, the user sees the unknown-account message and nothing
            // is saved.
            if (!bs::bookDebit(a.state(), *s.review, row, a.state().deviceId, now.unixMillis, now.today)) {
                a.toast(a.t("acc.err_line_account_unknown") + " — " + a.t("acc.entry_account_fix"), page::TOAST_ERR);
                a.render();
                return;
            }
            a.saveState();
            a.toast(a.t("acc.entry_saved"));
            a.render();
        };
        // The debit's own date, with today as the fallback, decides whether the locked-period
        // warning comes first.
        std::string date = bs::debitDate(*screen.review, row, app.host().now().today);
        if (accounting::isDateLocked(app.state(), date)) {
            std::string until = i18n::fmtDate(app.state().lang, util::str(app.state().config, "accLockedUntil"));
            ask(app, app.t("acc.period_locked_warn", { { "date", until } }), run);
            return;
        }
        run(app);
    }

    // ---- drawing ----

    Markup box(const std::string& label, Markup value, const std::string& id)
    {
        // A labelled tile for the summary strip. The id lets the page and tests find each tile.
        return el("div", { { "class", "bank-box" }, { "id", id } },
            { el("div", { { "class", "eyebrow" } }, { text(label) }),
                el("div", { { "class", "bank-box-value" } }, { value }) });
    }

    std::string period(const ViewContext& ctx, const banking::Period& p)
    {
        // Timestamps are cut to their first 10 characters before formatting; anything shorter is
        // shown unchanged.
        auto day = [&](const std::string& d) {
            return d.size() >= 10 ? i18n::fmtDate(ctx.state().lang, d.substr(0, 10)) : d;
        };
        // With both ends empty a single dash is shown. With one end empty, that side of the arrow
        // stays blank.
        if (p.from.empty() && p.to.empty())
            return "—";
        return day(p.from) + " → " + day(p.to);
    }

    std::string confidenceKey(banking::Confidence c)
    {
        // The translation key is built from the confidence's name, so each confidence level needs
        // a matching "bank.confidence_" entry.
        return "bank.confidence_" + std::string(banking::confidenceName(c));
    }

    ui::Tone confidenceTone(banking::Confidence c)
    {
        // Exact and amount matches are green, fuzzy and partial ones are amber, and `None` or any
        // unlisted value is muted.
        switch (c) {
        case banking::Confidence::Exact:
        case banking::Confidence::Amount:
            return ui::Tone::Ok;
        case banking::Confidence::Fuzzy:
        case banking::Confidence::Partial:
            return ui::Tone::Warn;
        case banking::Confidence::None:
            break;
        }
        return ui::Tone::Muted;
    }

    Markup creditRow(const ViewContext& ctx, const bs::Review& review, std::size_t index)
    {
        const auto& row = review.rows[index];
        const auto& entry = review.statement.entries[row.entry];
        const std::string lang = ctx.state().lang;
        // The row's index in `review.rows` becomes both the element id suffix and the "row"
        // argument, so events map back to this same row.
        std::string rowId = std::to_string(index);
        auto tr = el("tr", { { "class", "bank-row" }, { "id", "bank-row-" + rowId } });

        ui::Checkbox tick;
        tick.id = "bank-tick-" + rowId;
        tick.checked = row.selected;
        // Rows that `bs::selectable` rejects still show their tick, but it cannot be changed.
        tick.disabled = !bs::selectable(review, row);
        tick.report = { .change = "bank.toggle", .args = { { "row", rowId } } };
        tick.extra = { { "aria-label", ctx.t("bank.select_row") } };
        tr.add(el("td", { { "class", "bank-tick" } }, { ui::checkbox(tick) }));

        tr.add(el("td", { { "class", "bank-date" } }, { text(i18n::fmtDate(lang, lineDate(entry))) }));
        tr.add(el("td", { { "class", "num bank-amount" } }, { text(util::fmtMoney(entry.amount, entry.currency)) }));

        auto payer = el("td", { { "class", "bank-payer" } });
        // The payer falls back to a dash when the entry has no payer or the payer's name is empty.
        std::string name = entry.payer && !entry.payer->name.empty() ? entry.payer->name : "—";
        payer.add(el("div", {}, { text(name) }));
        // A free-text reference is shown as a message, and a structured one as a grouped QR
        // reference.
        if (entry.reference) {
            if (entry.referenceIsFreeText)
                payer.add(el("div", { { "class", "muted small bank-msg" } },
                    { text(ctx.t("bank.msg_label") + colonOf(lang) + *entry.reference) }));
            else
                payer.add(el("div", { { "class", "muted small bank-ref" } },
                    { el("span", { { "class", "bank-ref-label" } }, { text("QR-Ref" + colonOf(lang)) }),
                        el("span", { { "class", "mono" } }, { text(readableRef(*entry.reference)) }) }));
        }
        tr.add(payer);

        auto invoice = el("td", { { "class", "bank-invoice" } });
        // `choices` holds indices into `review.candidates`.
        auto choices = bs::choicesFor(review, index);
        // Batch rows show a notice with the entry's batch count and no invoice picker.
        if (row.block == bs::Block::Batch) {
            invoice.add(el("p", { { "class", "notice notice-warn small" } },
                { text(ctx.t("bank.batch_in_camt054", { { "n", std::to_string(entry.batchCount) } })) }));
        } else if (choices.empty() && !row.candidate) {
            // No open invoice in the credit's currency: nothing to choose from.
            invoice.add(el("span", { { "class", "muted" } }, { text("—") }));
        } else {
            // The first, empty option means "no invoice"; picking it sends an empty id to
            // bank.choose.
            ui::Select pick;
            pick.id = "bank-pick-" + rowId;
            pick.report = { .change = "bank.choose", .args = { { "row", rowId } } };
            pick.extra = { { "aria-label", ctx.t("bank.choose_invoice") } };
            pick.options.push_back({ "", "—" });
            for (auto i : choices) {
                const auto& c = review.candidates[i];
                std::string label = c.number;
                // In the list, a candidate without an amount shows only its number.
                if (c.amount)
                    label += " · " + util::fmtMoney(*c.amount, c.currency);
                pick.options.push_back({ c.id, label });
            }
            if (row.candidate && std::find(choices.begin(), choices.end(), *row.candidate) == choices.end()) {
                // The proposal in another currency stays visible, so the user sees what was refused.
                const auto& c = review.candidates[*row.candidate];
                // Here a missing amount is shown as 0.
                pick.options.push_back({ c.id, c.number + " · " + util::fmtMoney(c.amount.value_or(0), c.currency) });
            }
            pick.selected = row.candidate ? review.candidates[*row.candidate].id : "";
            invoice.add(ui::select(pick));
            if (row.candidate && !review.candidates[*row.candidate].payerName.empty())
                invoice.add(el("div", { { "class", "muted small bank-customer" } },
                    { text(review.candidates[*row.candidate].payerName) }));
            // A `Foreign` block is read with its candidate unchecked, so the row must have a
            // candidate when it is in this block.
            if (row.block == bs::Block::Foreign) {
                const auto& c = review.candidates[*row.candidate];
                invoice.add(el("p", { { "class", "notice notice-err small bank-fx" } },
                    { text(ctx.t("bank.fx_refused", { { "paid", entry.currency }, { "invoice", c.currency } })) }));
            }
        }
        tr.add(invoice);
        // A user's choice with an invoice shows "manual", and a user's choice of none shows
        // "refused". Only untouched rows show the matcher's confidence, while the badge colour
        // always follows the matcher's confidence.
        std::string label = row.chosenByUser && row.candidate ? ctx.t("bank.confidence_manual")
            : row.chosenByUser                                ? ctx.t("bank.refused")
                                                              : ctx.t(confidenceKey(row.confidence));
        tr.add(el("td", { { "class", "bank-confidence" } }, { ui::badge(confidenceTone(row.confidence), label) }));
        return tr;
    }

    Markup debitSection(const ViewContext& ctx, const bs::Review& review)
    {
        Markup out;
        // The section is left out when the review has no bank account or no debits.
        if (!review.bankAccount || review.debits.empty())
            return out;
        const std::string lang = ctx.state().lang;
        auto section = el("section", { { "class", "bank-debits" }, { "id", "bank-debits" } });
        section.add(el("h3", { { "class", "section-title" } },
            { text(ctx.t("camt.dbit_title", { { "n", std::to_string(review.debits.size()) } })) }));
        section.add(el("p", { { "class", "muted small" } }, { text(ctx.t("camt.dbit_help")) }));
        // `accounts` is a list of pairs of account number and name, offered in every debit's
        // picker.
        auto accounts = bs::expenseAccounts(ctx.state());
        std::vector<Markup> rows;
        for (std::size_t i = 0; i < review.debits.size(); ++i) {
            const auto& debit = review.debits[i];
            const auto& entry = review.statement.entries[debit.entry];
            std::string id = std::to_string(i);
            // The text falls back from the description to the payer's name, then to a dash.
            std::string description = !entry.description.empty() ? entry.description
                : entry.payer && !entry.payer->name.empty()      ? entry.payer->name
                                                                 : "—";
            auto tr = el("tr", { { "class", "bank-debit" }, { "id", "bank-debit-" + id } });
            tr.add(el("td", {}, { text(i18n::fmtDate(lang, lineDate(entry))) }));
            tr.add(el("td", { { "class", "num" } }, { text(util::fmtMoney(entry.amount, entry.currency)) }));
            tr.add(el("td", { { "class", "bank-debit-text" } }, { text(description) }));
            auto action = el("td", { { "class", "bank-debit-action" } });
            // The order of checks matters. "Registered here" wins over "already booked", which
            // wins over the currency refusal; only a row that passes all three gets a picker and
            // button.
            if (debit.bookedHere)
                action.add(ui::status(ui::Tone::Ok, ctx.t("camt.dbit_registered")));
            else if (debit.booked)
                action.add(ui::status(ui::Tone::Muted, ctx.t("camt.dbit_skip_dup")));
            else if (debit.foreign)
                action.add(el("p", { { "class", "notice notice-err small bank-fx" } },
                    { text(ctx.t("bank.fx_debit_refused",
                        { { "paid", entry.currency }, { "books", bs::booksCurrency(ctx.state()) } })) }));
            else {
                ui::Select account;
                account.id = "bank-debit-account-" + id;
                account.report = { .change = "bank.debitAccount", .args = { { "row", id } } };
                // The error mark comes from the debit row. bank.debitAccount clears it when a new
                // account is chosen.
                account.invalid = debit.accountInvalid;
                account.extra = { { "aria-label", ctx.t("bank.debit_account") } };
                account.options.push_back({ "", ctx.t("bank.debit_account") });
                for (const auto& [number, name] : accounts)
                    account.options.push_back({ number, number + " " + name });
                account.selected = debit.account;
                action.add(el("div", { { "class", "bank-debit-book" } },
                    { ui::select(account),
                        ui::button({ .label = ctx.t("camt.dbit_register"),
                            .action = "bank.debitBook",
                            .size = ui::Size::Small,
                            .args = { { "row", id } },
                            .id = "bank-debit-book-" + id }) }));
            }
            tr.add(action);
            rows.push_back(tr);
        }
        // The last column has an empty header because it holds the status or the book button.
        section.add(ui::table({ { ctx.t("bank.col_date") }, { ctx.t("bank.col_amount"), {}, {}, "num" },
                                  { ctx.t("bank.col_text") }, { "" } },
            rows, {}, "bank-table"));
        return section;
    }

    Markup balanceLine(const ViewContext& ctx, const bs::Review& review)
    {
        // Without a balance comparison, the line is left out.
        if (!review.balance)
            return {};
        const auto& b = *review.balance;
        // A statement that names no currency is shown in CHF.
        std::string currency = review.statement.account.currency.empty() ? "CHF" : review.statement.account.currency;
        std::string line = ctx.t("camt.balance_check",
            { { "stmt", util::fmtMoneySigned(b.statement, currency) },
                { "book", util::fmtMoneySigned(b.books, currency) } });
        // When the balances agree, a match message is shown; otherwise the difference is shown
        // signed.
        std::string verdict = b.agrees
            ? ctx.t("camt.balance_match")
            : ctx.t("camt.balance_diff", { { "diff", util::fmtMoneySigned(b.difference, currency) } });
        return el("div",
            { { "class", b.agrees ? "notice notice-ok" : "notice notice-warn" }, { "id", "bank-balance" } },
            { el("div", {}, { text(line) }), el("strong", {}, { text(verdict) }) });
    }

    Markup renderReview(const ViewContext& ctx)
    {
        const auto& screen = screenOf(ctx);
        // With no review the overlay draws nothing, so cancelling, applying or a lock closes the
        // dialog.
        if (!screen.review)
            return {};
        const auto& review = *screen.review;
        const auto& stmt = review.statement;
        Markup body;

        // Warnings appear in this fixed order, each as its own notice.
        std::vector<Markup> warnings;
        if (review.accountMismatch)
            warnings.push_back(text(ctx.t("bank.iban_mismatch")));
        if (stmt.skippedInvalid > 0)
            warnings.push_back(text(ctx.t("bank.skipped_invalid", { { "n", std::to_string(stmt.skippedInvalid) } })));
        if (review.sharedReferences)
            warnings.push_back(text(ctx.t("bank.dup_refs_warn")));
        if (stmt.batchesWithoutDetails > 0)
            warnings.push_back(
                text(ctx.t("bank.batches_note", { { "n", std::to_string(stmt.batchesWithoutDetails) } })));
        for (const auto& w : warnings)
            body += el("p", { { "class", "notice notice-warn small bank-warning" } }, { w });

        // The strip shows the formatted IBAN (a dash if empty) with its owner, then the period,
        // then the file kind with the number of credit rows and of matched rows.
        body += el("div", { { "class", "bank-boxes" } },
            { box(ctx.t("bank.account"),
                  el("div", {},
                      { el("div", { { "class", "mono" } },
                            { text(stmt.account.iban.empty() ? "—" : qrbill::formatIBAN(stmt.account.iban)) }),
                          el("div", { { "class", "muted small" } }, { text(stmt.account.owner) }) }),
                  "bank-account"),
                box(ctx.t("bank.period"), text(period(ctx, stmt.period)), "bank-period"),
                box(stmt.kind == banking::FileKind::Notification ? ctx.t("bank.kind_notification")
                                                                 : ctx.t("bank.kind_statement"),
                    text(ctx.t("bank.summary_n",
                        { { "n", std::to_string(review.rows.size()) },
                            { "m", std::to_string(bs::matchedCount(review)) } })),
                    "bank-summary") });

        // Even with no credit rows, the debit section and balance line below are still drawn.
        if (review.rows.empty()) {
            body += el("p", { { "class", "muted bank-empty" }, { "id", "bank-no-credits" } },
                { text(ctx.t("bank.no_credits")) });
        } else {
            std::vector<Markup> rows;
            for (std::size_t i = 0; i < review.rows.size(); ++i)
                rows.push_back(creditRow(ctx, review, i));
            body += el("div", { { "class", "bank-scroll" } },
                { ui::table(
                    { { "" }, { ctx.t("bank.col_date") }, { ctx.t("bank.col_amount"), {}, {}, "num" },
                        { ctx.t("bank.col_payer") }, { ctx.t("bank.col_invoice") }, { ctx.t("bank.col_match") } },
                    rows, {}, "bank-table") });
        }
        body += debitSection(ctx, review);
        body += balanceLine(ctx, review);
        body += el("p", { { "class", "muted small bank-note" } }, { text(ctx.t("bank.file_handling_note")) });

        // The selected count is shown on the apply button, and a count of zero disables it.
        auto selected = bs::selectedCount(review);
        return ui::dialog({ .title = ctx.t("bank.title"),
            .message = ctx.t("bank.subtitle"),
            .body = body,
            .actions
            = { ui::button({ .label = ctx.t("bank.cancel_btn"), .action = "bank.cancel", .id = "bank-cancel" }),
                ui::button({ .label = ctx.t("bank.confirm_btn") + " (" + std::to_string(selected) + ")",
                    .action = "bank.apply",
                    .variant = ui::Variant::Primary,
                    .id = "bank-apply",
                    .disabled = selected == 0 }) },
            .id = bs::REVIEW_ID,
            .titleId = "bank-review-title",
            .escapeAction = "bank.cancel" });
    }

    // The import button.
    Markup renderListActions(const ViewContext& ctx)
    {
        Markup out;
        // The label is styled as a button and points at the hidden file input, so clicking it
        // opens the file chooser.
        auto pick = el("label",
            { { "class", ui::buttonClass(ui::Variant::Default) }, { "for", bs::FILE_ID },
                { "title", ctx.t("bank.import_help") }, { "id", "bank-import" } },
            { text(ctx.t("bank.import_btn")) });
        ui::TextInput input;
        input.id = bs::FILE_ID;
        input.type = "file";
        input.report = { .change = "bank.file" };
        // Only XML files are offered in the chooser.
        input.extra = { { "accept", ".xml,application/xml,text/xml" }, { "aria-label", ctx.t("bank.import_btn") } };
        // The input is hidden visually but stays in the page, so the label and assistive tools can
        // still reach it.
        input.extraClass = "visually-hidden";
        out += el("span", { { "class", "file-pick" } }, { pick, ui::textInput(input) });
        return out;
    }

}

void registerBankScreens(App& app)
{
    // A lock drops the file read with the rest of the session.
    app.onEpochBump([](App& a) { screenOf(a) = bs::ScreenState {}; });
    // The import button is drawn in the invoice list's actions section.
    app.registerSection("invoices.actions", renderListActions);
    // The dialog is an overlay that draws itself whenever a review exists.
    app.registerOverlay(renderReview);

    // Rows arrive as strings and are parsed by `rowArg`, never used raw.
    const ArgSpec rowSpec { "row", ArgType::String };
    // Every bank action is registered under the profile guard.
    app.registerAction("bank.file", { {}, G::Profile, [](App& a, const Event& e) { onFile(a, e.value); } });
    // Any value other than boolean true deselects the row.
    app.registerAction("bank.toggle", { { rowSpec }, G::Profile, [](App& a, const Event& e) {
                                           auto& s = screenOf(a);
                                           auto row = rowArg(e);
                                           if (!s.review || !row)
                                               return;
                                           bs::setSelected(
                                               *s.review, *row, e.value.is_boolean() && e.value.get<bool>());
                                           a.render();
                                       } });
    // The value is a candidate id; an empty value clears the row's invoice.
    app.registerAction("bank.choose", { { rowSpec }, G::Profile, [](App& a, const Event& e) {
                                           auto& s = screenOf(a);
                                           auto row = rowArg(e);
                                           if (!s.review || !row)
                                               return;
                                           bs::chooseInvoice(*s.review, *row, util::text(e.value));
                                           a.render();
                                       } });
    // Applying goes through `confirmApply`, so the partial and locked-period confirmations come
    // first.
    app.registerAction("bank.apply", { {}, G::Profile, [](App& a, const Event&) { confirmApply(a); } });
    // Cancel drops the review without touching the invoices.
    app.registerAction("bank.cancel", { {}, G::Profile, [](App& a, const Event&) {
                                           screenOf(a).review.reset();
                                           a.render();
                                       } });
    // Choosing an account also clears the row's error mark, so the picker stops showing as
    // invalid.
    app.registerAction("bank.debitAccount", { { rowSpec }, G::Profile, [](App& a, const Event& e) {
                                                 auto& s = screenOf(a);
                                                 auto row = rowArg(e);
                                                 if (!s.review || !row || *row >= s.review->debits.size())
                                                     return;
                                                 auto& debit = s.review->debits[*row];
                                                 debit.account = util::text(e.value);
                                                 debit.accountInvalid = false;
                                                 a.render();
                                             } });
    // An unreadable row is ignored; `bookDebit` checks the index against the debits itself.
    app.registerAction("bank.debitBook", { { rowSpec }, G::Profile, [](App& a, const Event& e) {
                                              if (auto row = rowArg(e))
                                                  bookDebit(a, *row);
                                          } });
}

}
