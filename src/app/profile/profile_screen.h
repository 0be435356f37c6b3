#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clients/clients.h"

// The company profile form on screen: fields with their live aids, the branding panel with the header
// editor, the save bar, save and discard.
namespace fenira::app::profile {

// A text the app wants in a field that may have the focus (a mask regrouped, a phone prefix taken apart). The
// page's morph leaves a focused field's value alone, so fast typing never loses characters; web/suggest.js puts
// `to` in only while the field still shows `from`, keeping the caret at its place among the letters and digits.
struct ValueSync {
    std::string from;
    std::string to;
};

// The form as it stands on the page (the form pattern of src/app/README.md). Filled from the saved profile by
// the profile tab's guard or by the action that ends an edit (save, discard), never while drawing.
struct FormState {
    bool open = false;
    Json basis; // the saved profile the draft was made from
    bool dirtySeen = false; // the form's own verdict after its last change (ui.configDirty may be cleared elsewhere)
    Json fields = Json::object(); // field name -> text, as the page shows it
    // Marked on leaving a field and after a refused save; typing updates a mark's words or takes it away, never
    // adds one.
    std::map<std::string, clients::FieldError, std::less<>> errors;
    std::map<std::string, ValueSync, std::less<>> valueSync;
    bool autoBankName = false; // the bank name field holds the autofill's value
    bool autoBankBic = false;
    // Postal-code completion: the rows offered under the field being typed in.
    std::vector<clients::ZipChRow> suggestions;
    clients::ZipField suggestIn = clients::ZipField::PostalCode;
};

struct ScreenState {
    FormState form;
};

// Registers the form's actions and the profile tab's guard, and returns the renderer of the settings' profile
// tab (the section "settings.profile").
PageRenderer registerProfileForm(App& app);

// The pure view of the form: draws ScreenState's form (or, before the guard first opened it, the saved profile).
html::Markup renderProfileForm(const ViewContext& ctx);

}
