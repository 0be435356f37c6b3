// The invoice screens' actions. Every rule lives in core/invoicing (numbering, checks, payment state) and
// the document engine; this file turns page events into those calls, asks the questions they return and
// decides what part of the page to redraw.
#include "app/invoices/invoices_screens.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/invoices/invoice_screen_state.h"
#include "app/shell/shortcuts.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::app {

namespace is = invoicescreens;

namespace {

    using G = ActionGuard;
    using invoicing::Answers;
    using invoicing::Outcome;
    using invoicing::Question;

    std::string valueText(const Json& value)
    {
        if (value.is_string())
            return value.get<std::string>();
        if (value.is_number())
            return util::jsNumberToString(value.get<double>());
        return {};
    }

    // An index argument as the page sends it (a string of digits).
    std::optional<std::size_t> indexArg(const Event& e)
    {
        std::string text = util::str(e.args, "index");
        if (text.empty() || text.size() > 6)
            return std::nullopt;
        for (char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        return static_cast<std::size_t>(std::stoul(text));
    }

    // The page state the shell sends with every render, sent alone when the draft first turns dirty: the
    // leave-page guard must arm without a redraw that could overwrite fields typed meanwhile.
    void sendGuardState(App& app)
    {
        const auto& state = app.state();
        Json shortcuts = Json::array();
        for (auto name : SHORTCUT_NAMES)
            shortcuts.push_back(Json {
                { "name", name }, { "combo", getShortcut(state, name) }, { "active", shortcutActive(state, name) } });
        bool guard = state.configDirty || (state.view == "invoice-form" && state.draftDirty);
        app.host().send(Json { { "state",
            Json { { "lang", state.lang }, { "view", state.view }, { "shortcuts", shortcuts },
                { "capture", app.shortcutCapture().has_value() }, { "guard", guard },
                { "guardText", guard ? app.t("settings.unsaved_warn") : std::string() },
                { "updaterDisabled", app.updaterDisabled() } } } });
    }

    // `guardSent`: the page already knows the draft is dirty (from the last render of the form or from here).
    void markDirty(App& app, is::ScreenState& screen)
    {
        app.state().draftDirty = true;
        if (screen.guardSent)
            return;
        screen.guardSent = true;
        sendGuardState(app);
    }

    // In-place update of the summary panel and, when given, one line total.
    void patchTotals(App& app, std::optional<std::size_t> line)
    {
        Json patch = Json::object();
        patch[is::SUMMARY_ID] = is::summaryPanelContent(app).str();
        if (line)
            patch[is::lineTotalId(*line)] = html::text(is::lineTotalText(app, *line)).str();
        app.host().send(Json { { "patch", patch } });
    }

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

    bool hasDraft(App& app) { return app.state().draftInvoice.is_object() && app.state().view == "invoice-form"; }

    void openDetail(App& app, is::ScreenState& screen, const std::string& id)
    {
        screen.moreMenu.clear();
        app.state().currentInvoiceId = id;
        app.goTo("invoice-detail");
    }

    // Save PDF: the save dialog on the desktop, a browser download in serve mode.
    void savePdf(App& app, const std::string& id)
    {
        auto document = docs::renderInvoiceDocument(app.state(), id, app.state().lang);
        if (!document) {
            app.toast(app.t("toast.error") + ": " + document.error().code, "err");
            return;
        }
        auto proceed = [](App& a, std::shared_ptr<docs::Document> doc) {
            std::string fileName = doc->fileBase + ".pdf";
            if (!a.host().hasNativeDialogs()) {
                auto bytes = docs::pdfBytes(*doc);
                if (!bytes) {
                    a.toast(a.t("toast.error") + ": " + bytes.error().code, "err");
                    return;
                }
                a.host().download(fileName, "application/pdf", *bytes);
                return;
            }
            App* self = &a;
            a.host().saveDialog(a.t("invoice.print_pdf"), fileName, { { "PDF", { "pdf" } } },
                [self, doc](std::optional<std::filesystem::path> path) {
                    if (!path)
                        return;
                    auto written = docs::writePdf(*doc, path->string());
                    if (!written)
                        self->toast(self->t("toast.error") + ": " + written.error().code, "err");
                    else
                        self->toast(self->t("common.saved"));
                    self->flush();
                });
        };
        auto doc = std::make_shared<docs::Document>(std::move(*document));
        std::string warning = docs::qrInvalidWarning(*doc);
        if (warning.empty()) {
            proceed(app, doc);
            return;
        }
        ConfirmOptions options;
        options.title = app.t("qr.invalid_title");
        options.message = app.t("qr.invalid_warn", { { "err", warning } });
        options.danger = true;
        options.onConfirm = [proceed, doc](App& a, const std::string&) { proceed(a, doc); };
        app.askConfirm(std::move(options));
    }

}

bool is::leaveWhenRecordGone(App& app)
{
    auto& state = app.state();
    bool present = state.view == "invoice-form" ? state.draftInvoice.is_object()
        : state.view == "invoice-detail"        ? invoicing::findInvoice(state, state.currentInvoiceId) != nullptr
                                                : true;
    if (!present)
        state.view = "invoices";
    return present;
}

invoicing::Context is::context(const App& app)
{
    auto now = app.host().now();
    return invoicing::Context { now.today, now.unixMillis, app.state().deviceId };
}

void runInvoiceOperation(App& app, const InvoiceOperation& op, invoicing::Answers answers)
{
    invoicing::Outcome outcome = op(app.state(), answers);
    if (outcome.kind == invoicing::Outcome::Kind::NeedsConfirmation) {
        const auto& request = outcome.confirm;
        ConfirmOptions options;
        if (!request.titleKey.empty())
            options.title = app.t(request.titleKey);
        options.message = app.t(request.bodyKey, request.bodyVars);
        if (!request.confirmKey.empty())
            options.confirmLabel = app.t(request.confirmKey);
        options.danger = request.danger;
        invoicing::Question question = request.question;
        options.onConfirm = [op, answers, question](App& a, const std::string&) {
            invoicing::Answers next = answers;
            setAnswer(next, question);
            runInvoiceOperation(a, op, next);
        };
        app.askConfirm(std::move(options));
        return;
    }
    if (!outcome.toastKey.empty()) {
        std::string message = app.t(outcome.toastKey, outcome.toastVars);
        if (!outcome.toastDetail.empty())
            message += ": " + outcome.toastDetail;
        app.toast(message, outcome.toastError ? "err" : "ok");
    }
    if (outcome.changed)
        app.saveState();
    if (outcome.kind == invoicing::Outcome::Kind::NotFound && app.state().view == "invoice-detail") {
        app.goTo("invoices");
        return;
    }
    if (outcome.openForm) {
        app.state().draftDirty = false;
        app.goTo("invoice-form");
    } else if (!outcome.openInvoiceId.empty()) {
        app.state().draftDirty = false;
        app.state().currentInvoiceId = outcome.openInvoiceId;
        app.goTo("invoice-detail");
    } else if (outcome.openList) {
        app.state().draftDirty = false;
        app.goTo("invoices");
    } else {
        app.render();
    }
}

void registerInvoiceScreens(App& app)
{
    auto screen = std::make_shared<is::ScreenState>();
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec fieldArg { "field", ArgType::String };
    const ArgSpec indexArgSpec { "index", ArgType::String };

    app.registerView("invoices", [screen](App& a) { return is::renderInvoiceList(a, *screen); });
    app.registerView("invoice-form", [screen](App& a) {
        if (!is::leaveWhenRecordGone(a))
            return is::renderInvoiceList(a, *screen);
        return is::renderInvoiceForm(a, *screen);
    });
    app.registerView("invoice-detail", [screen](App& a) {
        if (!is::leaveWhenRecordGone(a))
            return is::renderInvoiceList(a, *screen);
        return is::renderInvoiceDetail(a, *screen);
    });

    // ---- list ----
    app.registerAction("invoice.new",
        { { { "kind", ArgType::String, false } }, G::Profile, [](App& a, const Event& e) {
             std::string kind = util::str(e.args, "kind") == "credit_note" ? "credit_note" : "invoice";
             auto ctx = is::context(a);
             runInvoiceOperation(
                 a, [ctx, kind](model::State& s, const Answers&) { return invoicing::newInvoice(s, ctx, kind); });
         } });
    app.registerAction("invoice.open", { { idArg }, G::Profile, [screen](App& a, const Event& e) {
                                            openDetail(a, *screen, util::str(e.args, "id"));
                                        } });
    app.registerAction(
        "invoices.filter", { { { "filter", ArgType::String } }, G::Profile, [screen](App& a, const Event& e) {
                                auto filter = invoicing::parseInvoiceFilter(util::str(e.args, "filter"));
                                if (!filter)
                                    return;
                                a.state().invoiceFilter = std::string(invoicing::filterName(*filter));
                                screen->page = 1;
                                a.render();
                            } });
    app.registerAction("invoices.search", { {}, G::Profile, [screen](App& a, const Event& e) {
                                               a.state().invoiceSearch = valueText(e.value);
                                               screen->page = 1;
                                               a.render();
                                           } });
    app.registerAction("invoices.clearSearch", { {}, G::Profile, [screen](App& a, const Event&) {
                                                    a.state().invoiceSearch.clear();
                                                    screen->page = 1;
                                                    a.command(Json { { "focus", "invoice-search" } });
                                                    a.render();
                                                } });
    app.registerAction("invoices.showMore", { {}, G::Profile, [screen](App& a, const Event&) {
                                                 ++screen->page;
                                                 a.render();
                                             } });
    // Ticking a row redraws only that row and the selection bar.
    app.registerAction("invoices.toggleSel",
        { { idArg }, G::Profile, [screen](App& a, const Event& e) {
             std::string id = util::str(e.args, "id");
             if (std::find(screen->visibleIds.begin(), screen->visibleIds.end(), id) == screen->visibleIds.end())
                 return;
             invoicing::toggleInvoiceSelection(a.state(), id);
             auto& state = a.state();
             invoicing::ListQuery query;
             query.filter = invoicing::parseInvoiceFilter(state.invoiceFilter).value_or(invoicing::InvoiceFilter::All);
             query.search = state.invoiceSearch;
             query.page = screen->page;
             query.today = a.host().now().today;
             auto list = invoicing::buildInvoiceList(state, query, screen->listIndex);
             Json patch = Json::object();
             for (const auto& row : list.rows)
                 if (row.id == id)
                     patch[is::rowId(id)] = is::invoiceRowCells(a, row).str();
             patch[is::SELECTION_BAR_ID] = is::selectionBarContent(a, list).str();
             a.host().send(Json { { "patch", patch } });
         } });
    app.registerAction("invoices.selectAll", { {}, G::Profile, [screen](App& a, const Event&) {
                                                  invoicing::selectAllInvoices(a.state(), screen->visibleIds);
                                                  a.render();
                                              } });
    app.registerAction("invoices.clearSel", { {}, G::Profile, [](App& a, const Event&) {
                                                 invoicing::clearInvoiceSelection(a.state());
                                                 a.render();
                                             } });
    app.registerAction("invoices.markPaid", { {}, G::Profile, [](App& a, const Event&) {
                                                 auto ctx = is::context(a);
                                                 runInvoiceOperation(a, [ctx](model::State& s, const Answers& ans) {
                                                     return invoicing::markSelectedPaid(s, ctx, ans);
                                                 });
                                             } });
    // invoices.export (the batch export) lives with the documents screens.

    // ---- editor ----
    app.registerAction("invoice.client", { {}, G::Profile, [](App& a, const Event& e) {
                                              if (!hasDraft(a))
                                                  return;
                                              invoicing::setDraftClient(
                                                  a.state(), valueText(e.value), a.host().now().today);
                                              a.state().draftDirty = true;
                                              // The due date and the discount may follow the client: redraw (a select,
                                              // no typing).
                                              a.render();
                                          } });
    app.registerAction("invoice.number", { {}, G::Profile, [screen](App& a, const Event& e) {
                                              if (!hasDraft(a))
                                                  return;
                                              invoicing::setDraftNumber(a.state(), valueText(e.value));
                                              markDirty(a, *screen);
                                          } });
    app.registerAction("invoice.date",
        { {}, G::Profile, [screen](App& a, const Event& e) {
             if (!hasDraft(a))
                 return;
             invoicing::setDraftDate(a.state(), valueText(e.value), a.host().now().today);
             markDirty(a, *screen);
             // The due date follows the date: redraw that field alone.
             if (!invoicing::isCreditNote(a.state().draftInvoice))
                 a.host().send(Json { { "patch", Json { { "inv-due-wrap", is::dueFieldContent(a).str() } } } });
         } });
    // Plain text and date fields of the draft.
    app.registerAction("invoice.field",
        { { fieldArg }, G::Profile, [screen](App& a, const Event& e) {
             if (!hasDraft(a))
                 return;
             std::string field = util::str(e.args, "field");
             if (field != "notes" && field != "dueDate" && field != "relatedInvoiceNumber" && field != "printLang")
                 return;
             std::string value = valueText(e.value);
             auto& draft = a.state().draftInvoice;
             if (field == "printLang" && value.empty())
                 draft.erase("printLang");
             else
                 draft[field] = value;
             markDirty(a, *screen);
         } });
    app.registerAction("invoice.lineText",
        { { indexArgSpec, fieldArg }, G::Profile, [screen](App& a, const Event& e) {
             auto index = indexArg(e);
             std::string field = util::str(e.args, "field");
             if (!hasDraft(a) || !index || (field != "description" && field != "code"))
                 return;
             auto which = field == "code" ? invoicing::LineTextField::Code : invoicing::LineTextField::Description;
             if (invoicing::setDraftLineText(a.state(), *index, which, valueText(e.value)))
                 markDirty(a, *screen);
         } });
    app.registerAction(
        "invoice.lineNum", { { indexArgSpec, fieldArg }, G::Profile, [screen](App& a, const Event& e) {
                                auto index = indexArg(e);
                                std::string field = util::str(e.args, "field");
                                if (!hasDraft(a) || !index)
                                    return;
                                invoicing::LineNumberField which;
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
                                if (!invoicing::setDraftLineNumber(a.state(), *index, which, valueText(e.value)))
                                    return;
                                markDirty(a, *screen);
                                patchTotals(a, index);
                            } });
    app.registerAction("invoice.discount", { {}, G::Profile, [screen](App& a, const Event& e) {
                                                if (!hasDraft(a))
                                                    return;
                                                std::string typed = util::trim(valueText(e.value));
                                                auto& draft = a.state().draftInvoice;
                                                double pct = typed.empty() ? 0 : util::jsNumberFromText(typed);
                                                if (!std::isfinite(pct) || pct <= 0)
                                                    draft.erase("discountPct");
                                                else
                                                    draft["discountPct"] = pct > 100 ? 100.0 : pct;
                                                draft.erase("importedTotals");
                                                markDirty(a, *screen);
                                                patchTotals(a, std::nullopt);
                                            } });
    app.registerAction("invoice.vatIncluded", { {}, G::Profile, [screen](App& a, const Event& e) {
                                                   if (!hasDraft(a))
                                                       return;
                                                   a.state().draftInvoice["vatIncluded"]
                                                       = e.value.is_boolean() && e.value.get<bool>();
                                                   a.state().draftInvoice.erase("importedTotals");
                                                   markDirty(a, *screen);
                                                   patchTotals(a, std::nullopt);
                                               } });
    app.registerAction("invoice.addLine", { {}, G::Profile, [](App& a, const Event&) {
                                               if (!hasDraft(a))
                                                   return;
                                               auto index = invoicing::addDraftLine(a.state());
                                               if (!index)
                                                   return;
                                               a.state().draftDirty = true;
                                               a.command(Json { { "focus", "inv-desc-" + std::to_string(*index) } });
                                               a.render();
                                           } });
    app.registerAction(
        "invoice.removeLine", { { indexArgSpec }, G::Profile, [](App& a, const Event& e) {
                                   auto index = indexArg(e);
                                   if (!hasDraft(a) || !index || !invoicing::removeDraftLine(a.state(), *index))
                                       return;
                                   a.state().draftDirty = true;
                                   a.render();
                               } });
    app.registerAction("invoice.payMode", { { { "mode", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                               if (!hasDraft(a))
                                                   return;
                                               a.state().draftInvoice["includeQR"]
                                                   = util::str(e.args, "mode") != "plain";
                                               a.state().draftDirty = true;
                                               a.render();
                                           } });
    app.registerAction("invoice.seal", { {}, G::Profile, [](App& a, const Event& e) {
                                            if (!hasDraft(a))
                                                return;
                                            bool on = e.value.is_boolean() && e.value.get<bool>();
                                            if (on)
                                                a.state().draftInvoice.erase("includeSeal");
                                            else
                                                a.state().draftInvoice["includeSeal"] = false;
                                            a.state().draftDirty = true;
                                            a.render();
                                        } });
    app.registerAction("invoice.planToggle", { {}, G::Profile, [](App& a, const Event& e) {
                                                  if (!hasDraft(a))
                                                      return;
                                                  auto result = invoicing::toggleInstallments(a.state(),
                                                      e.value.is_boolean() && e.value.get<bool>(),
                                                      a.host().now().today);
                                                  if (!result.ok)
                                                      return;
                                                  a.state().draftDirty = true;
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
                                                auto result = invoicing::updateInstallmentsMeta(
                                                    a.state(), util::str(e.args, "field"), valueText(e.value));
                                                if (!result.ok)
                                                    return;
                                                if (!result.toastKey.empty())
                                                    a.toast(a.t(result.toastKey), "err");
                                                a.state().draftDirty = true;
                                                a.render();
                                            } });
    app.registerAction("invoice.instDistribute",
        { {}, G::Profile, [](App& a, const Event&) {
             if (hasDraft(a) && invoicing::distributeInstallmentsAction(a.state(), a.host().now().today)) {
                 a.state().draftDirty = true;
                 a.render();
             }
         } });
    app.registerAction(
        "invoice.instAdd", { {}, G::Profile, [](App& a, const Event&) {
                                if (hasDraft(a) && invoicing::addInstallmentRow(a.state(), a.host().now().today)) {
                                    a.state().draftDirty = true;
                                    a.render();
                                }
                            } });
    app.registerAction(
        "invoice.instRemove", { { indexArgSpec }, G::Profile, [](App& a, const Event& e) {
                                   auto index = indexArg(e);
                                   if (hasDraft(a) && index && invoicing::removeInstallmentRow(a.state(), *index)) {
                                       a.state().draftDirty = true;
                                       a.render();
                                   }
                               } });
    // Typing into an instalment row changes only the draft (no redraw).
    app.registerAction("invoice.instUpdate",
        { { indexArgSpec, fieldArg }, G::Profile, [screen](App& a, const Event& e) {
             auto index = indexArg(e);
             if (hasDraft(a) && index
                 && invoicing::updateInstallment(a.state(), *index, util::str(e.args, "field"), valueText(e.value)))
                 markDirty(a, *screen);
         } });
    app.registerAction("invoice.cancel",
        { {}, G::Profile, [](App& a, const Event&) {
             runInvoiceOperation(a, [](model::State& s, const Answers&) { return invoicing::cancelInvoice(s); });
             if (a.state().view == "invoice-form")
                 a.goTo("invoices");
         } });
    app.registerAction("invoice.save", { {}, G::Profile, [](App& a, const Event&) {
                                            if (!hasDraft(a))
                                                return;
                                            auto ctx = is::context(a);
                                            runInvoiceOperation(a, [ctx](model::State& s, const Answers& ans) {
                                                return invoicing::saveInvoice(s, ctx, ans);
                                            });
                                        } });

    // ---- detail ----
    app.registerAction("invoice.edit",
        { { idArg }, G::Profile, [screen](App& a, const Event& e) {
             screen->moreMenu.clear();
             std::string id = util::str(e.args, "id");
             runInvoiceOperation(a, [id](model::State& s, const Answers&) { return invoicing::editInvoice(s, id); });
         } });
    app.registerAction("invoice.togglePaid",
        { { idArg }, G::Profile, [screen](App& a, const Event& e) {
             screen->moreMenu.clear();
             std::string id = util::str(e.args, "id");
             auto ctx = is::context(a);
             runInvoiceOperation(
                 a, [ctx, id](model::State& s, const Answers& ans) { return invoicing::togglePaid(s, ctx, id, ans); });
         } });
    app.registerAction("invoice.creditNote",
        { { idArg }, G::Profile, [screen](App& a, const Event& e) {
             screen->moreMenu.clear();
             std::string id = util::str(e.args, "id");
             auto ctx = is::context(a);
             runInvoiceOperation(a,
                 [ctx, id](model::State& s, const Answers& ans) { return invoicing::newCreditNote(s, ctx, id, ans); });
         } });
    app.registerAction("invoice.template", { { idArg }, G::Profile, [screen](App& a, const Event& e) {
                                                screen->moreMenu.clear();
                                                std::string id = util::str(e.args, "id");
                                                auto ctx = is::context(a);
                                                runInvoiceOperation(a, [ctx, id](model::State& s, const Answers&) {
                                                    return invoicing::toggleTemplate(s, ctx, id);
                                                });
                                            } });
    app.registerAction("invoice.useTemplate", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                   std::string id = util::str(e.args, "id");
                                                   auto ctx = is::context(a);
                                                   runInvoiceOperation(a, [ctx, id](model::State& s, const Answers&) {
                                                       return invoicing::useTemplate(s, ctx, id);
                                                   });
                                               } });
    app.registerAction("invoice.duplicate", { { idArg }, G::Profile, [screen](App& a, const Event& e) {
                                                 screen->moreMenu.clear();
                                                 std::string id = util::str(e.args, "id");
                                                 auto ctx = is::context(a);
                                                 runInvoiceOperation(a, [ctx, id](model::State& s, const Answers&) {
                                                     return invoicing::duplicateInvoice(s, ctx, id);
                                                 });
                                             } });
    app.registerAction("invoice.delete", { { idArg }, G::Profile, [screen](App& a, const Event& e) {
                                              screen->moreMenu.clear();
                                              std::string id = util::str(e.args, "id");
                                              auto ctx = is::context(a);
                                              runInvoiceOperation(a, [ctx, id](model::State& s, const Answers& ans) {
                                                  return invoicing::askDeleteInvoice(s, ctx, id, ans);
                                              });
                                          } });
    app.registerAction("invoice.moreMenu", { { idArg }, G::Profile, [screen](App& a, const Event& e) {
                                                std::string id = util::str(e.args, "id");
                                                screen->moreMenu = screen->moreMenu == id ? std::string() : id;
                                                a.render();
                                            } });
    app.registerAction("invoice.closeMenu", { {}, G::Profile, [screen](App& a, const Event&) {
                                                 if (screen->moreMenu.empty())
                                                     return;
                                                 screen->moreMenu.clear();
                                                 a.render();
                                             } });
    app.registerAction("invoice.installmentPaid", { { idArg, indexArgSpec }, G::Profile, [](App& a, const Event& e) {
                                                       auto index = indexArg(e);
                                                       if (!index)
                                                           return;
                                                       std::string id = util::str(e.args, "id");
                                                       auto ctx = is::context(a);
                                                       std::size_t i = *index;
                                                       runInvoiceOperation(
                                                           a, [ctx, id, i](model::State& s, const Answers&) {
                                                               return invoicing::toggleInstallmentPaid(s, ctx, id, i);
                                                           });
                                                   } });
    app.registerAction(
        "invoice.whatsapp", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                 const Json* invoice = invoicing::findInvoice(a.state(), util::str(e.args, "id"));
                                 if (!invoice)
                                     return;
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
    app.registerAction(
        "invoice.copyIban", { { { "iban", ArgType::String } }, G::Profile, [screen](App& a, const Event& e) {
                                 std::string compact;
                                 for (char c : util::str(e.args, "iban"))
                                     if (c != ' ')
                                         compact += c;
                                 a.command(Json { { "clipboard", compact } });
                                 screen->ibanCopied = true;
                                 if (screen->copiedTimer)
                                     a.host().clearTimeout(screen->copiedTimer);
                                 App* self = &a;
                                 screen->copiedTimer = a.host().setTimeout(1200, [self, screen] {
                                     screen->ibanCopied = false;
                                     screen->copiedTimer = 0;
                                     self->render();
                                     self->flush();
                                 });
                                 a.render();
                             } });
}

}
