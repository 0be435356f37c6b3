#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clients/clients.h"

// What the client screens keep between events besides model::State: the client form as it stands on the page.
// One instance per App, in its screen slot (App::screen<ScreenState>()); views read it through ViewContext.
namespace fenira::app::clientscreens {

// A value C++ wants in a field that may have the focus. The runtime's morph leaves the focused field's value
// alone (so fast typing never loses characters); web/suggest.js applies `to` only while the field still shows
// `from`, i.e. when the user has not typed on since.
struct ValueSync {
    std::string from;
    std::string to;
};

struct FormState {
    bool open = false;
    bool isNew = true;
    std::string recordId; // the record being edited, or the id made for the new client
    std::string openedFor; // ui.editingClientId when the form was opened
    Json fields = Json::object(); // field name -> text, as the page shows it
    std::map<std::string, clients::FieldError, std::less<>> errors;
    std::vector<clients::ZipChRow> suggestions;
    clients::ZipField suggestIn = clients::ZipField::PostalCode;
    std::map<std::string, ValueSync, std::less<>> valueSync;
};

struct ScreenState {
    FormState form;
};

// The form's active country (the selector, or the typed code under "Other").
std::string activeCountry(const FormState& form);

// The pure views: page content for the frame.
html::Markup renderClientList(const ViewContext& ctx);
html::Markup renderClientForm(const ViewContext& ctx);
html::Markup renderClientDetail(const ViewContext& ctx);

// Element id of a form field.
inline std::string fieldId(std::string_view name) { return "cf-" + std::string(name); }

}
