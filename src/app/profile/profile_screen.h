#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clients/clients.h"

// The company profile form on screen: fields with their live aids, the branding panel with the header
// editor, the save bar, save and discard.
namespace fenira::app::profile {

// The form as it stands on the page (the form pattern of src/app/README.md). Filled from the saved profile by
// the profile tab's guard or by the action that ends an edit (save, discard), never while drawing.
struct FormState {
    bool open = false;
    Json basis; // the saved profile the draft was made from
    bool dirtySeen = false; // the form's own verdict after its last change (ui.configDirty may be cleared elsewhere)
    Json fields = Json::object(); // field name -> text, as the page shows it
    std::map<std::string, clients::FieldError, std::less<>> errors; // marked after a refused save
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
