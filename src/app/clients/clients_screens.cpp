// The address book's actions: opening, typing into, validating and saving the client form; the postal-code
// suggestions; deleting; the list search; a new invoice from the profile. Every rule comes from core/clients;
// the page only shows what is decided here.
#include "app/clients/clients_screens.h"

#include <algorithm>
#include <memory>

#include "app/clients/client_screen_state.h"
#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app {

namespace cs = clientscreens;

namespace {

    using G = ActionGuard;

    // Linear search over clients::clientFormFields by name. It keeps the input and blur actions
    // from writing arbitrary keys into the form fields.
    bool isFormField(std::string_view name)
    {
        for (const auto& field : clients::clientFormFields())
            if (field.name == name)
                return true;
        return false;
    }

    // Keeps only ASCII digits, for example "079 123-45" becomes "07912345". Spaces, dashes and a
    // leading plus are all dropped.
    std::string digitsOnly(std::string_view text)
    {
        std::string out;
        for (char c : text)
            if (c >= '0' && c <= '9')
                out += c;
        return out;
    }

    // Resets the whole form, then fills it either from the client with editingId or, when the id
    // is empty or unknown, as a new client. openedFor records the id asked for, which the
    // client-form page guard compares with ui.editingClientId.
    void openForm(App& app, cs::FormState& form, const std::string& editingId)
    {
        auto& state = app.state();
        form = cs::FormState {};
        form.open = true;
        form.openedFor = editingId;
        const Json* existing = editingId.empty() ? nullptr : model::findClient(state, editingId);
        form.isNew = existing == nullptr;
        // A new client gets its id when the form opens, from the device id and the current
        // milliseconds, and keeps it until it is saved or cancelled.
        form.recordId = existing ? editingId : model::uid2(state.deviceId, app.host().now().unixMillis);
        const Json record = existing ? *existing : Json::object();
        for (const auto& field : clients::clientFormFields())
            form.fields[std::string(field.name)] = util::text(record, field.name);
        // A new client starts with "CH". countryChoiceFor splits a country into the selector value
        // and, under "Other", the typed code.
        auto choice = clients::countryChoiceFor(existing ? util::text(record, "country") : "CH");
        form.fields["country"] = choice.selected;
        form.fields[std::string(clients::FIELD_COUNTRY_OTHER)] = choice.otherCode;
        // The stored phone is split into a dial prefix and a local part, and the local part is
        // formatted for that prefix.
        auto phone = clients::parsePhoneParts(util::text(record, "phone"));
        form.fields[std::string(clients::FIELD_PHONE_DIAL)] = phone.dial;
        form.fields[std::string(clients::FIELD_PHONE_LOCAL)] = clients::formatPhoneLocal(phone.local, phone.dial);
        // Payment days and discount are edited as text. Stored numbers are converted to text, and
        // anything else is taken as text as it stands.
        for (std::string_view key : { "paymentDays", "discount" }) {
            const auto& value = util::field(record, key);
            form.fields[std::string(key)]
                = value.is_number() ? util::jsNumberToString(value.get<double>()) : util::text(record, key);
        }
    }

    // Clearing editingClientId together with the form means a later visit to the form page starts
    // a new form instead of matching a stale id.
    void closeForm(App& app, cs::FormState& form)
    {
        form = cs::FormState {};
        app.ui().editingClientId.clear();
    }

    // Clears the marks of fields that have become valid; never adds one (that happens on leaving a field).
    bool clearFixedErrors(cs::FormState& form)
    {
        // Only fields that are already marked and have validators are checked, with the active
        // country passed along. The return value lets callers render only when a mark went away.
        bool changed = false;
        std::string country = cs::activeCountry(form);
        for (const auto& field : clients::clientFormFields()) {
            auto found = form.errors.find(field.name);
            if (found == form.errors.end() || field.validators.empty())
                continue;
            if (!clients::validateField(field.validators, util::text(form.fields, field.name), country)) {
                form.errors.erase(found);
                changed = true;
            }
        }
        return changed;
    }

    // Sets or removes the mark of one field. Fields without validators, or names not in the form,
    // are left as they are.
    void validateOne(cs::FormState& form, std::string_view name)
    {
        for (const auto& field : clients::clientFormFields()) {
            if (field.name != name || field.validators.empty())
                continue;
            if (auto error
                = clients::validateField(field.validators, util::text(form.fields, name), cs::activeCountry(form)))
                form.errors[std::string(name)] = *error;
            else
                form.errors.erase(std::string(name));
        }
    }

    // The suggestions match the postal code or the place, depending on where the user types. Both
    // texts and the active country are passed to the directory lookup.
    void refreshSuggestions(cs::FormState& form, clients::ZipField typingIn)
    {
        form.suggestIn = typingIn;
        form.suggestions = clients::zipSuggestions(
            cs::activeCountry(form), typingIn, util::text(form.fields, "zip"), util::text(form.fields, "city"));
    }

    // onSubmitClient. `confirmedDuplicate`: the user already chose to create the client despite a look-alike.
    void submitClient(App& app, cs::FormState& form, bool confirmedDuplicate)
    {
        auto& state = app.state();
        form.suggestions.clear();
        // The whole form is validated on submit. The marks are replaced wholesale, so marks from
        // earlier blurs on fields that are now valid disappear.
        auto issues = clients::validateClientForm(form.fields);
        if (!issues.empty()) {
            form.errors.clear();
            for (const auto& issue : issues)
                form.errors[issue.field] = issue.error;
            app.toast(app.t("val.form_invalid"), "err");
            // The first issue gets the focus through its element id, for example the field "name"
            // becomes "cf-name".
            app.command(Json { { "focus", cs::fieldId(issues.front().field) } });
            app.render();
            return;
        }
        form.errors.clear();
        Json* existing = form.isNew ? nullptr : model::findClient(state, form.recordId);
        if (!form.isNew && !existing) {
            // Deleted meanwhile (another device, an import): nothing left to edit.
            closeForm(app, form);
            app.goTo("clients");
            return;
        }
        // The stored record, or null for a new client, is combined with the form texts under the
        // form's id.
        Json record = clients::buildClientRecord(existing ? *existing : Json(nullptr), form.fields, form.recordId);
        if (form.isNew && !confirmedDuplicate) {
            if (auto duplicate = clients::importFindDuplicate(record, state.clients)) {
                std::string name = util::text(state.clients[duplicate->index], "name");
                // A look-alike of a new client needs confirmation first. The callback holds the
                // form by reference to the App's screen slot and resubmits only if the form is
                // still open, since it may have been closed or reset while the dialog was up.
                app.confirmDialog(app.t("client.dup_warn", { { "name", name } }), [&form](App& a) {
                    if (form.open)
                        submitClient(a, form, true);
                });
                return;
            }
        }
        // Makes sure the client list is an array before a new record is pushed.
        if (!state.clients.is_array())
            state.clients = Json::array();
        if (existing)
            *existing = std::move(record);
        else
            state.clients.push_back(std::move(record));
        // The id is copied before closeForm wipes the form.
        std::string id = form.recordId;
        app.saveState();
        app.toast(app.t("toast.client_saved"));
        closeForm(app, form);
        auto& ui = app.ui();
        // After a quick-add from the invoice form, the new client is set on the draft, the draft
        // is marked dirty, and the invoice form is shown again instead of the list.
        if (ui.returnToInvoiceForm && ui.draftInvoice.is_object()) {
            ui.returnToInvoiceForm = false;
            (void)invoicing::setDraftClient(ui.draftInvoice, state, id, app.host().now().today);
            ui.draftDirty = true;
            app.goTo("invoice-form");
            return;
        }
        ui.returnToInvoiceForm = false;
        app.goTo("clients");
    }

    // Deleting is refused with an error toast while the client has documents, and the unsaved
    // draft invoice counts as one. Otherwise the user must confirm first.
    void askDeleteClient(App& app, cs::FormState& form, const std::string& id)
    {
        auto& state = app.state();
        if (!model::findClient(state, id))
            return;
        if (clients::clientHasDocuments(id, state.invoices, app.ui().draftInvoice)) {
            app.toast(app.t("client.cannot_delete"), "err");
            return;
        }
        // The id is captured by value because the event that carried it is gone by the time the
        // dialog is answered.
        app.confirmDialog(app.t("client.delete_confirm"), [id, &form](App& a) {
            auto& st = a.state();
            // Checked again: the answer may come after an invoice for this client was made.
            if (!model::findClient(st, id) || clients::clientHasDocuments(id, st.invoices, a.ui().draftInvoice))
                return;
            // A tombstone for the id under "clients" is recorded before the record itself is
            // erased from the list.
            model::recordTombstone(st, id, "clients", st.deviceId, util::nowMillis());
            auto& list = st.clients;
            // Only the first entry with the id is removed.
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (util::str(*it, "id") == id) {
                    list.erase(it);
                    break;
                }
            }
            // A form editing the deleted client is closed, and the profile selection is cleared so
            // nothing points at the removed record.
            if (form.open && form.recordId == id)
                closeForm(a, form);
            if (a.ui().currentClientId == id)
                a.ui().currentClientId.clear();
            a.saveState();
            a.toast(a.t("toast.client_deleted"));
            a.goTo("clients");
        });
    }

}

// The country used by the validators and the suggestions is derived from the selector and the code
// typed under "Other".
std::string cs::activeCountry(const FormState& form)
{
    return clients::getCountryValue(
        util::text(form.fields, "country"), util::text(form.fields, clients::FIELD_COUNTRY_OTHER));
}

// Registers the epoch hook, the three pages with their guards, and the client actions. Every
// action is guarded by ActionGuard::Profile.
void registerClientScreens(App& app)
{
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec fieldArg { "field", ArgType::String };

    // A lock, reset or reload ends the form: its texts and suggestions belong to the data that is gone.
    app.onEpochBump([](App& a) { a.screen<cs::ScreenState>().form = cs::FormState {}; });
    app.registerPage("clients", cs::renderClientList);
    // Guards: a profile or a form whose client is gone (deleted, merged away by a sync) moves to the list, and
    // a form opened by another screen (ui.editingClientId and goTo) starts from its record. The views only
    // draw.
    app.registerPage("client-detail", cs::renderClientDetail, [](App& a) {
        if (!model::findClient(a.state(), a.ui().currentClientId))
            a.ui().view = "clients";
    });
    // The form reopens when it is closed or was opened for another editing id. client.edit opens
    // it itself with a matching openedFor, so it is not opened twice. If the reopened client no
    // longer exists, the form is reset and the list is shown.
    app.registerPage("client-form", cs::renderClientForm, [](App& a) {
        auto& f = a.screen<cs::ScreenState>().form;
        if (!f.open || f.openedFor != a.ui().editingClientId)
            openForm(a, f, a.ui().editingClientId);
        if (!f.isNew && !model::findClient(a.state(), f.recordId)) {
            f = cs::FormState {};
            a.ui().editingClientId.clear();
            a.ui().view = "clients";
        }
    });

    // client.new and client.quickAdd differ only in returnToInvoiceForm, which decides where
    // saving and cancelling lead.
    app.registerAction("client.new", { {}, G::Profile, [](App& a, const Event&) {
                                          auto& form = a.screen<cs::ScreenState>().form;
                                          a.ui().returnToInvoiceForm = false;
                                          a.ui().editingClientId.clear();
                                          openForm(a, form, "");
                                          a.goTo("client-form");
                                      } });
    app.registerAction("client.quickAdd", { {}, G::Profile, [](App& a, const Event&) {
                                               auto& form = a.screen<cs::ScreenState>().form;
                                               a.ui().returnToInvoiceForm = true;
                                               a.ui().editingClientId.clear();
                                               openForm(a, form, "");
                                               a.goTo("client-form");
                                           } });
    // Editing an unknown id goes to the list instead of opening an empty form.
    app.registerAction("client.edit", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                           auto& form = a.screen<cs::ScreenState>().form;
                                           std::string id = util::str(e.args, "id");
                                           if (!model::findClient(a.state(), id)) {
                                               a.goTo("clients");
                                               return;
                                           }
                                           a.ui().returnToInvoiceForm = false;
                                           a.ui().editingClientId = id;
                                           openForm(a, form, id);
                                           a.goTo("client-form");
                                       } });
    // Cancelling returns to the invoice form only when it came from a quick-add and a draft still
    // exists; otherwise it goes to the list.
    app.registerAction("client.cancel", { {}, G::Profile, [](App& a, const Event&) {
                                             auto& form = a.screen<cs::ScreenState>().form;
                                             closeForm(a, form);
                                             auto& ui = a.ui();
                                             if (ui.returnToInvoiceForm && ui.draftInvoice.is_object()) {
                                                 ui.returnToInvoiceForm = false;
                                                 a.goTo("invoice-form");
                                                 return;
                                             }
                                             ui.returnToInvoiceForm = false;
                                             a.goTo("clients");
                                         } });
    // The id is not checked here; the client-detail page guard sends a missing client to the list.
    app.registerAction("client.open", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                           a.ui().currentClientId = util::str(e.args, "id");
                                           a.goTo("client-detail");
                                       } });

    // Typing: the text is kept; a marked field loses its mark once valid; the postal-code and place fields
    // search the directory.
    app.registerAction("client.input",
        { { fieldArg }, G::Profile, [](App& a, const Event& e) {
             auto& form = a.screen<cs::ScreenState>().form;
             std::string name = util::str(e.args, "field");
             // The country selector and the dial prefix are skipped because they have their own
             // actions.
             if (!form.open || !isFormField(name) || name == "country" || name == clients::FIELD_PHONE_DIAL)
                 return;
             form.fields[name] = util::text(e.value);
             bool changed = clearFixedErrors(form);
             // Typing in the place searches by place, while the postal code and the other-country
             // code search by postal code. Ordinary typing renders only when a mark went away.
             if (name == "zip" || name == "city" || name == clients::FIELD_COUNTRY_OTHER) {
                 refreshSuggestions(form, name == "city" ? clients::ZipField::Place : clients::ZipField::PostalCode);
                 changed = true;
             }
             if (changed)
                 a.render();
         } });
    // Leaving a field validates it.
    app.registerAction("client.blur", { { fieldArg }, G::Profile, [](App& a, const Event& e) {
                                           auto& form = a.screen<cs::ScreenState>().form;
                                           std::string name = util::str(e.args, "field");
                                           if (!form.open || !isFormField(name))
                                               return;
                                           // A non-string value leaves the stored text unchanged,
                                           // but the field is still validated and the page
                                           // redrawn.
                                           if (e.value.is_string())
                                               form.fields[name] = e.value.get<std::string>();
                                           validateOne(form, name);
                                           a.render();
                                       } });
    app.registerAction("client.country",
        { {}, G::Profile, [](App& a, const Event& e) {
             auto& form = a.screen<cs::ScreenState>().form;
             if (!form.open)
                 return;
             std::string value = util::text(e.value);
             // Any value that is neither a listed country nor "Other" falls back to "CH".
             bool listed = std::find(clients::COUNTRIES_BASE.begin(), clients::COUNTRIES_BASE.end(), value)
                 != clients::COUNTRIES_BASE.end();
             if (!listed && value != clients::COUNTRY_OTHER)
                 value = "CH";
             form.fields["country"] = value;
             // Choosing "Other" moves the focus to the code field. Any listed country empties that
             // code, so activeCountry follows the selector.
             if (value == clients::COUNTRY_OTHER) {
                 a.command(Json { { "focus", cs::fieldId(clients::FIELD_COUNTRY_OTHER) } });
             } else {
                 form.fields[std::string(clients::FIELD_COUNTRY_OTHER)] = "";
             }
             // Suggestions belong to the old country and are dropped, and the marks are rechecked
             // because validation depends on the country.
             form.suggestions.clear();
             clearFixedErrors(form);
             a.render();
         } });
    app.registerAction("client.phoneDial", { {}, G::Profile, [](App& a, const Event& e) {
                                                auto& form = a.screen<cs::ScreenState>().form;
                                                std::string dial = util::text(e.value);
                                                // An unknown dial prefix is ignored. A valid one
                                                // reformats the local part from its digits only, so
                                                // the old spacing does not carry over.
                                                if (!form.open || !clients::isPhoneDial(dial))
                                                    return;
                                                form.fields[std::string(clients::FIELD_PHONE_DIAL)] = dial;
                                                std::string local = util::text(form.fields, clients::FIELD_PHONE_LOCAL);
                                                form.fields[std::string(clients::FIELD_PHONE_LOCAL)]
                                                    = clients::formatPhoneLocal(digitsOnly(local), dial);
                                                clearFixedErrors(form);
                                                a.render();
                                            } });
    app.registerAction("client.phoneLocal",
        { {}, G::Profile, [](App& a, const Event& e) {
             auto& form = a.screen<cs::ScreenState>().form;
             if (!form.open)
                 return;
             std::string typed = util::text(e.value);
             // The typed text may change the dial prefix as well, for example when a prefix is
             // typed into the local field. The formatted display is sent back through valueSync,
             // so the page replaces it only if the user has not typed on.
             auto input = clients::formatPhoneInput(typed, util::text(form.fields, clients::FIELD_PHONE_DIAL));
             form.fields[std::string(clients::FIELD_PHONE_DIAL)] = input.dial;
             form.fields[std::string(clients::FIELD_PHONE_LOCAL)] = input.display;
             form.valueSync[std::string(clients::FIELD_PHONE_LOCAL)] = { typed, input.display };
             clearFixedErrors(form);
             a.render();
         } });
    app.registerAction("client.zipPick",
        { { { "zip", ArgType::String }, { "place", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
             auto& form = a.screen<cs::ScreenState>().form;
             if (!form.open)
                 return;
             std::string zip = util::str(e.args, "zip");
             std::string place = util::str(e.args, "place");
             // The postal code may still have the focus, so it goes through valueSync from its
             // current text. The marks on both fields are removed and the list closes.
             form.valueSync["zip"] = { util::text(form.fields, "zip"), zip };
             form.fields["zip"] = zip;
             form.fields["city"] = place;
             form.errors.erase("zip");
             form.errors.erase("city");
             form.suggestions.clear();
             a.render();
         } });
    app.registerAction("client.suggestClose", { {}, G::Profile, [](App& a, const Event&) {
                                                   auto& form = a.screen<cs::ScreenState>().form;
                                                   // Nothing to close means no render.
                                                   if (form.suggestions.empty())
                                                       return;
                                                   form.suggestions.clear();
                                                   a.render();
                                               } });
    app.registerAction("client.save", { {}, G::Profile, [](App& a, const Event& e) {
                                           auto& form = a.screen<cs::ScreenState>().form;
                                           if (!form.open)
                                               return;
                                           // The submitted form is what the user sees; only the form's own fields are
                                           // taken.
                                           for (const auto& field : clients::clientFormFields()) {
                                               const auto& value = util::field(e.form, field.name);
                                               if (value.is_string())
                                                   form.fields[std::string(field.name)] = value.get<std::string>();
                                           }
                                           submitClient(a, form, false);
                                       } });
    app.registerAction("client.delete", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                             auto& form = a.screen<cs::ScreenState>().form;
                                             askDeleteClient(a, form, util::str(e.args, "id"));
                                         } });

    // Each keystroke stores the search and redraws the list.
    app.registerAction("clients.search", { {}, G::Profile, [](App& a, const Event& e) {
                                              a.ui().clientSearch = util::text(e.value);
                                              a.render();
                                          } });
    app.registerAction("clients.clearSearch", { {}, G::Profile, [](App& a, const Event&) {
                                                   a.ui().clientSearch.clear();
                                                   // After clearing, the focus goes back to the search
                                                   // box so typing can continue.
                                                   a.command(Json { { "focus", "client-search" } });
                                                   a.render();
                                               } });
    app.registerAction("client.openInvoice", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                                  // Selects the invoice and shows its detail page.
                                                  a.ui().currentInvoiceId = util::str(e.args, "id");
                                                  a.goTo("invoice-detail");
                                              } });
}

}
