// The catalogue's actions: filtering the list, the editor dialog, archiving and deleting, and the picker that
// puts a service into the invoice being edited. Every rule comes from core/services (validation, keys, ranking)
// and core/invoicing (where the line goes); this file turns page events into those calls and decides what part
// of the page to redraw.
#include "app/services/services_screens.h"

#include <algorithm>
#include <cmath>

#include "app/services/service_screen_state.h"
#include "app/ui/ui.h"
#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app {

namespace ss = servicescreens;
namespace svc = fenira::services;

namespace {

    using G = ActionGuard;

    ss::ScreenState& screenOf(App& app) { return app.screen<ss::ScreenState>(); }

    bool isServiceField(std::string_view name)
    {
        return std::find(svc::SERVICE_FIELDS.begin(), svc::SERVICE_FIELDS.end(), name) != svc::SERVICE_FIELDS.end();
    }

    // ---- editor ----

    void openEditor(App& app, const Json* record)
    {
        // Resetting the whole EditorState first drops the errors and serviceId left by an earlier
        // session, so a dialog opened for a new service never inherits a previous record's id and
        // is treated as a create on save.
        auto& editor = screenOf(app).editor;
        editor = ss::EditorState {};
        editor.open = true;
        Json fields = Json::object();
        // For an existing record, each service field is copied as text. unitPrice is then written
        // separately from its numeric value in JS number notation, and a value that is not finite
        // becomes an empty string, so the input shows blank.
        if (record) {
            editor.serviceId = util::text(*record, "id");
            for (auto field : svc::SERVICE_FIELDS)
                fields[std::string(field)] = util::text(*record, field);
            double price = util::num(*record, "unitPrice");
            fields["unitPrice"] = std::isfinite(price) ? util::jsNumberToString(price) : std::string();
        } else {
            for (auto field : svc::SERVICE_FIELDS)
                fields[std::string(field)] = "";
            fields["unit"] = std::string(svc::DEFAULT_UNIT);
            fields["vat"] = util::jsNumberToString(svc::DEFAULT_VAT);
            fields["currency"] = std::string(svc::DEFAULT_CURRENCY);
        }
        editor.fields = std::move(fields);
        // openEditor redraws on its own, while closeEditor only resets state and leaves the render
        // to its caller.
        app.render();
    }

    void closeEditor(App& app) { screenOf(app).editor = ss::EditorState {}; }

    // "Invalid input — Name: already exists · Price: at most 2 decimals".
    std::string refusalText(App& app, const std::vector<svc::FieldProblem>& problems)
    {
        // Each problem becomes "label: rule", in the order core returned them, joined by " · "
        // after the localised prefix. A single problem gets no separator.
        ViewContext ctx(app);
        std::string joined;
        for (const auto& problem : problems) {
            if (!joined.empty())
                joined += " · ";
            joined += ss::fieldLabel(ctx, problem.field) + ": " + ss::ruleText(ctx, problem.field, problem.rule);
        }
        return app.t("svc.invalid") + " — " + joined;
    }

    void saveEditor(App& app, const Json& form)
    {
        auto& editor = screenOf(app).editor;
        // A save arriving after the dialog was closed (for example by the overlay hook after
        // navigation) changes nothing.
        if (!editor.open)
            return;
        // The submitted form is what the user sees; only the service's own fields are taken.
        for (auto field : svc::SERVICE_FIELDS) {
            // Only string values overwrite the stored text. A field missing from the form, or not
            // a string, keeps what svc.field stored while the user typed.
            const Json& value = util::field(form, field);
            if (value.is_string())
                editor.fields[std::string(field)] = value.get<std::string>();
        }
        const auto now = app.host().now().unixMillis;
        auto& state = app.state();
        // An empty serviceId means svc.new opened the dialog, so the service is created using the
        // screen's ids. Otherwise the stored id is updated in place.
        svc::Change change = editor.serviceId.empty() ? svc::createService(state, editor.fields, screenOf(app).ids, now)
                                                      : svc::updateService(state, editor.serviceId, editor.fields, now);
        switch (change.kind) {
        case svc::Change::Kind::Refused:
            // The marks are rebuilt from this refusal alone, so a field that failed last time but
            // passes now loses its mark. Two problems on the same field leave the later rule.
            editor.errors.clear();
            for (const auto& problem : change.problems)
                editor.errors[problem.field] = problem.rule;
            app.toast(refusalText(app, change.problems), page::TOAST_ERR);
            // Focus moves to the field of the first problem listed, the same one named first in
            // the toast.
            app.command(Json { { "focus", ss::editorFieldId(change.problems.front().field) } });
            app.render();
            return;
        case svc::Change::Kind::NotFound:
            // Deleted meanwhile (another device, an import): nothing left to change.
            closeEditor(app);
            app.toast(app.t("svc.not_found"), page::TOAST_ERR);
            app.render();
            return;
        case svc::Change::Kind::Saved:
            break;
        }
        // After a successful change the dialog is reset before saveState persists the data, so the
        // following render no longer draws it.
        closeEditor(app);
        app.saveState();
        app.toast(app.t("svc.saved"));
        app.render();
    }

    void askDelete(App& app, const std::string& id)
    {
        // An id that no longer resolves opens no confirmation at all.
        if (!svc::getService(app.state(), id))
            return;
        ConfirmOptions options;
        options.message = app.t("svc.confirm_delete");
        options.confirmLabel = app.t("common.delete");
        options.cancelLabel = app.t("common.cancel");
        options.danger = true;
        // The id is captured by value because the callback runs later, after this function has
        // returned.
        options.onConfirm = [id](App& a, const std::string&) {
            auto& state = a.state();
            // Checked again: the answer may come after a merge removed it.
            if (!svc::getService(state, id))
                return;
            // The tombstone (collection "services", this device, the current time) is written
            // before the record is removed.
            model::recordTombstone(state, id, "services", state.deviceId, a.host().now().unixMillis);
            svc::deleteService(state, id);
            auto& editor = screenOf(a).editor;
            // An editor still open on the deleted service is closed; saving it later would only
            // end in NotFound.
            if (editor.open && editor.serviceId == id)
                closeEditor(a);
            a.saveState();
            a.toast(a.t("svc.deleted"));
            a.render();
        };
        app.askConfirm(std::move(options));
    }

    // ---- picker ----

    // The picker is usable while the invoice editor shows the draft it was opened for.
    bool pickerOnItsDraft(const App& app, const ss::PickerState& picker)
    {
        // All four conditions must hold: open, on invoice-form, with a draft object, whose id
        // equals the one captured when the picker opened. Switching to another invoice changes
        // that id, so a picker left from the previous draft is rejected.
        const auto& ui = app.ui();
        return picker.open && ui.view == "invoice-form" && ui.draftInvoice.is_object()
            && util::str(ui.draftInvoice, "id") == picker.draftId;
    }

    void closePicker(App& app)
    {
        screenOf(app).picker = ss::PickerState {};
        // Focus returns to the "from catalogue" button that the invoices.lineTools section renders
        // with this id.
        app.command(Json { { "focus", "svc-pick-open" } });
        app.render();
    }

    void pick(App& app, const std::string& id)
    {
        auto& picker = screenOf(app).picker;
        // The draft has changed or gone since the picker opened, so nothing is inserted and the
        // picker closes.
        if (!pickerOnItsDraft(app, picker)) {
            closePicker(app);
            return;
        }
        auto picked = svc::pickServiceForInvoiceLine(app.state(), id);
        if (!picked) {
            // Removed or archived since the list was drawn.
            app.toast(app.t("svc.not_found"), page::TOAST_ERR);
            ss::refreshPicker(app);
            app.render();
            return;
        }
        auto& ui = app.ui();
        // When the draft refuses the line, the picker stays open and the draft is neither marked
        // dirty nor redrawn.
        if (!invoicing::insertDraftLine(ui.draftInvoice, std::move(picked->line)))
            return;
        // The draft is flagged as changed only after the line is actually in it.
        ui.draftDirty = true;
        std::string invoiceCurrency = model::invoiceCurrency(app.state(), ui.draftInvoice);
        // A currency difference is only reported; the line stays. For example, a service in EUR
        // added to an invoice in CHF shows an info toast naming both currencies.
        if (picked->currency != invoiceCurrency)
            app.toast(app.t("svc.currency_mismatch", { { "svc", picked->currency }, { "inv", invoiceCurrency } }),
                page::TOAST_INFO);
        closePicker(app);
    }

    // The result list alone, so the search field keeps its caret while the user types.
    void patchPicker(App& app)
    {
        ViewContext ctx(app);
        // Only the element under PICKER_BODY_ID receives new markup; no full render takes place.
        app.host().send(Json { { "patch", Json { { ss::PICKER_BODY_ID, ss::renderServicePickerBody(ctx).str() } } } });
    }

}

// Rebuilds the catalogue's index from the services and the current language, lists its categories,
// then computes the visible rows from the filters.
void ss::refreshList(App& app)
{
    auto& screen = screenOf(app);
    const auto& state = app.state();
    screen.index.refresh(state.services, state.lang);
    screen.categories = screen.index.categories();
    // A category that no longer exists (its last service renamed or deleted) would list nothing and not be offered.
    auto& category = screen.filters.category;
    // CATEGORY_ALL and CATEGORY_NONE are never in the computed list but stay valid choices; only a
    // named category that vanished falls back to CATEGORY_ALL.
    if (category != svc::CATEGORY_ALL && category != svc::CATEGORY_NONE
        && std::find(screen.categories.begin(), screen.categories.end(), category) == screen.categories.end())
        category = std::string(svc::CATEGORY_ALL);
    // Rows are filtered after the fallback, so a vanished category yields the full list rather
    // than an empty one.
    screen.rows = svc::filterServices(screen.index, screen.filters);
}

// Shares the same index as the catalogue list but writes only the picker's rows, searched with the
// picker's own query.
void ss::refreshPicker(App& app)
{
    auto& screen = screenOf(app);
    screen.index.refresh(app.state().services, app.state().lang);
    screen.picker.rows = svc::searchServicesForPicker(screen.index, screen.picker.query);
}

void registerServiceScreens(App& app)
{
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec fieldArg { "field", ArgType::String };

    // The services page is registered with renderServicesView and a hook that recomputes the list
    // through refreshList.
    app.registerPage("services", ss::renderServicesView, [](App& a) { ss::refreshList(a); });
    // The editor belongs to the catalogue and the picker to its draft in the invoice editor: leaving either closes
    // them, whatever moved the view (navigation, a lock, a record gone).
    app.registerOverlay(ss::renderServiceOverlay, [](App& a) {
        // The editor closes when the view is no longer services, or when it edits an existing
        // service that has disappeared. A new-service editor (empty id) closes only with the view.
        auto& screen = screenOf(a);
        if (screen.editor.open
            && (a.ui().view != "services"
                || (!screen.editor.serviceId.empty() && !svc::getService(a.state(), screen.editor.serviceId))))
            closeEditor(a);
        // The picker is reset directly instead of through closePicker, so no focus command or
        // extra render is issued from inside this hook.
        if (screen.picker.open && !pickerOnItsDraft(a, screen.picker))
            screen.picker = ss::PickerState {};
        // While it stays open, its rows are recomputed on every pass, so they follow services
        // added, archived or removed elsewhere.
        if (screen.picker.open)
            ss::refreshPicker(a);
    });
    // Lock, reload and reset start a new epoch: nothing typed into the dialogs outlives the data it was about.
    app.onEpochBump([](App& a) {
        auto& screen = screenOf(a);
        screen.editor = ss::EditorState {};
        screen.picker = ss::PickerState {};
    });
    // The invoice editor's lines offer the picker beside "add row".
    app.registerSection("invoices.lineTools", [](const ViewContext& ctx) {
        // The id "svc-pick-open" is the focus target closePicker sends, so focus lands back on
        // this button when the picker closes.
        return ui::button({ .label = ctx.t("svc.from_catalog"),
            .action = "svc.pickerOpen",
            .size = ui::Size::Small,
            .id = "svc-pick-open",
            .extra = { { "aria-haspopup", "dialog" } } });
    });

    // ---- catalogue ----
    app.registerAction("svc.filter", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                          // The "field" argument selects which filter the event's
                                          // value sets. An unknown field returns before the page
                                          // count is reset and before any redraw.
                                          auto& screen = screenOf(a);
                                          auto& filters = screen.filters;
                                          std::string field = util::str(e.args, "field");
                                          if (field == "query")
                                              filters.query = util::text(e.value);
                                          else if (field == "category")
                                              filters.category = util::text(e.value);
                                          else if (field == "sortBy")
                                              filters.sortBy
                                                  = svc::parseSort(util::text(e.value)).value_or(svc::SortBy::Name);
                                          else if (field == "includeArchived")
                                              filters.includeArchived = util::truthy(e.value);
                                          else
                                              return;
                                          // Any change to a filter returns the list to its first
                                          // page.
                                          screen.pages = 1;
                                          a.render();
                                      } });
    app.registerAction("svc.clearSearch", { {}, G::Profile, [](App& a, const Event&) {
                                               auto& screen = screenOf(a);
                                               screen.filters.query.clear();
                                               screen.pages = 1;
                                               // After clearing, focus goes back to the search
                                               // field so the user can type again at once.
                                               a.command(Json { { "focus", ss::SEARCH_ID } });
                                               a.render();
                                           } });
    app.registerAction("svc.resetFilters", { {}, G::Profile, [](App& a, const Event&) {
                                                auto& screen = screenOf(a);
                                                screen.filters = svc::Filters {};
                                                screen.pages = 1;
                                                a.render();
                                            } });
    app.registerAction("svc.showMore", { {}, G::Profile, [](App& a, const Event&) {
                                            // pages counts how many pages of rows are shown; each
                                            // "show more" adds one, with no upper bound checked
                                            // here.
                                            ++screenOf(a).pages;
                                            a.render();
                                        } });

    // ---- editor ----
    app.registerAction("svc.new", { {}, G::Profile, [](App& a, const Event&) {
                                       // goTo may leave the view unchanged, so the view is checked
                                       // again and the editor opens only once the page really
                                       // shows services.
                                       if (a.ui().view != "services")
                                           a.goTo("services");
                                       if (a.ui().view == "services")
                                           openEditor(a, nullptr);
                                   } });
    app.registerAction("svc.edit", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                        // Editing needs both a record that still resolves and the
                                        // services view; otherwise the event is ignored.
                                        const Json* record = svc::getService(a.state(), util::str(e.args, "id"));
                                        if (!record || a.ui().view != "services")
                                            return;
                                        openEditor(a, record);
                                    } });
    app.registerAction("svc.cancel", { {}, G::Profile, [](App& a, const Event&) {
                                          closeEditor(a);
                                          a.render();
                                      } });
    // Typing: the text is kept; a marked field loses its mark with the edit.
    app.registerAction("svc.field", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                         auto& editor = screenOf(a).editor;
                                         std::string field = util::str(e.args, "field");
                                         // Events for a closed editor, or for names outside
                                         // SERVICE_FIELDS, are dropped, so no unknown key enters
                                         // the fields object.
                                         if (!editor.open || !isServiceField(field))
                                             return;
                                         editor.fields[field] = util::text(e.value);
                                         // Redraws only when a mark was actually removed; plain
                                         // typing updates the state without a render.
                                         if (editor.errors.erase(field) > 0)
                                             a.render();
                                     } });
    app.registerAction("svc.save", { {}, G::Profile, [](App& a, const Event& e) { saveEditor(a, e.form); } });
    app.registerAction(
        "svc.delete", { { idArg }, G::Profile, [](App& a, const Event& e) { askDelete(a, util::str(e.args, "id")); } });
    app.registerAction("svc.toggleArchive", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                 std::string id = util::str(e.args, "id");
                                                 const Json* record = svc::getService(a.state(), id);
                                                 if (!record)
                                                     return;
                                                 // An absent archived flag reads as false, so the
                                                 // toggle archives it. A second toggle then restores
                                                 // it.
                                                 bool archive = !util::truthy(*record, "archived");
                                                 svc::setServiceArchived(
                                                     a.state(), id, archive, a.host().now().unixMillis);
                                                 a.saveState();
                                                 a.toast(a.t(archive ? "svc.archived_done" : "svc.restored_done"));
                                                 a.render();
                                             } });

    // ---- picker ----
    app.registerAction("svc.pickerOpen", { {}, G::Profile, [](App& a, const Event&) {
                                              const auto& ui = a.ui();
                                              // The picker opens only from the invoice editor with
                                              // a draft object present.
                                              if (ui.view != "invoice-form" || !ui.draftInvoice.is_object())
                                                  return;
                                              auto& picker = screenOf(a).picker;
                                              // Each open starts from a fresh PickerState, with an
                                              // empty query and no stored list height.
                                              picker = ss::PickerState {};
                                              picker.open = true;
                                              // The draft's id, captured here, is what
                                              // pickerOnItsDraft later compares against.
                                              picker.draftId = util::str(ui.draftInvoice, "id");
                                              ss::refreshPicker(a);
                                              a.command(Json { { "focus", ss::PICKER_SEARCH_ID } });
                                              a.render();
                                          } });
    app.registerAction("svc.pickerClose", { {}, G::Profile, [](App& a, const Event&) {
                                               if (screenOf(a).picker.open)
                                                   closePicker(a);
                                           } });
    app.registerAction("svc.pickQuery", { {}, G::Profile, [](App& a, const Event& e) {
                                             auto& picker = screenOf(a).picker;
                                             if (!pickerOnItsDraft(a, picker))
                                                 return;
                                             // The stored query is updated, the rows are
                                             // recomputed and only the list body is patched.
                                             picker.query = util::text(e.value);
                                             ss::refreshPicker(a);
                                             patchPicker(a);
                                         } });
    // The page measured the list once it opened; its height is kept so the dialog does not jump while typing.
    app.registerAction(
        "svc.pickListHeight", { {}, G::Profile, [](App& a, const Event& e) {
                                   auto& picker = screenOf(a).picker;
                                   double height = util::jsNumber(e.value);
                                   // Heights that are not finite or lie outside 1 to 4000 are
                                   // ignored. Accepted values are truncated to whole pixels, for
                                   // example 312.7 becomes 312.
                                   if (!picker.open || !std::isfinite(height) || height < 1 || height > 4000)
                                       return;
                                   // No render follows; the stored height takes effect the next
                                   // time the picker is drawn.
                                   picker.listHeight = static_cast<int>(height);
                               } });
    app.registerAction(
        "svc.pick", { { idArg }, G::Profile, [](App& a, const Event& e) { pick(a, util::str(e.args, "id")); } });
    // Enter in the search field takes the first result.
    app.registerAction("svc.pickFirst", { {}, G::Profile, [](App& a, const Event& e) {
                                             auto& picker = screenOf(a).picker;
                                             if (!pickerOnItsDraft(a, picker)) {
                                                 if (picker.open)
                                                     closePicker(a);
                                                 return;
                                             }
                                             const Json& query = util::field(e.form, "query");
                                             // When the submitted form carries the query as a
                                             // string, it replaces the stored one, so the first
                                             // result matches the text that was in the field at
                                             // Enter.
                                             if (query.is_string())
                                                 picker.query = query.get<std::string>();
                                             ss::refreshPicker(a);
                                             if (picker.rows.rows.empty())
                                                 return;
                                             // Rows hold indices into state.services. The first
                                             // one's id goes through pick, which checks the draft
                                             // and the service again.
                                             std::size_t first = picker.rows.rows.front();
                                             pick(a, util::text(a.state().services[first], "id"));
                                         } });
}

}
