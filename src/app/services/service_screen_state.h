#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/services/services.h"

// What the catalogue screens keep between events besides model::State: the filters, the kept index and the list
// it gave, the editor dialog and the invoice editor's picker. One instance per App (App::screen<ScreenState>());
// views read it through ViewContext. Never saved.
namespace fenira::app::servicescreens {

// Rows of the catalogue drawn at first; "Show more" adds as many again.
inline constexpr std::size_t PAGE_ROWS = 100;

// The editor dialog: the text of every field as the page shows it, and the refusal of the last save per field.
struct EditorState {
    bool open = false;
    std::string serviceId; // "" for a new service
    Json fields = Json::object(); // field name -> text
    std::map<std::string, services::Rule, std::less<>> errors;
};

// The picker over the invoice editor. It belongs to the draft it was opened for: another draft, or leaving the
// editor, closes it (the overlay's guard).
struct PickerState {
    bool open = false;
    std::string draftId;
    std::string query;
    int listHeight = 0; // pixels, measured by the page when the picker opened; 0 until then
    services::PickerRows rows; // prepared by the actions and the guard
};

struct ScreenState {
    services::Filters filters;
    std::size_t pages = 1;
    services::CatalogueIndex index;
    std::vector<std::size_t> rows; // the filtered catalogue, positions in state.services
    std::vector<std::string> categories; // listCategories, for the filter and the editor's suggestions
    EditorState editor;
    PickerState picker;
    services::ServiceIds ids;
};

// Brings the index up to date and filters the catalogue for the screen. The page's guard runs it once before every
// drawing (so the actions that change the filters or the records only ask for one); once per keystroke matters
// with tens of thousands of articles.
void refreshList(App& app);
// The picker's rows for its query (the actions and the overlay's guard).
void refreshPicker(App& app);

// The pure views.
html::Markup renderServicesView(const ViewContext& ctx);
// The editor dialog while it is open on the catalogue, the picker while it is open on its draft; else nothing.
html::Markup renderServiceOverlay(const ViewContext& ctx);
// The picker's result list (redrawn alone while the user types).
html::Markup renderServicePickerBody(const ViewContext& ctx);

// Ids the actions and tests name.
inline constexpr const char* SEARCH_ID = "svc-search";
inline constexpr const char* EDITOR_ID = "svc-editor";
inline constexpr const char* PICKER_ID = "svc-picker";
inline constexpr const char* PICKER_SEARCH_ID = "svc-pick-search";
inline constexpr const char* PICKER_BODY_ID = "svc-pick-body";
inline constexpr const char* PICKER_LIST_ID = "svc-pick-list";
inline std::string editorFieldId(std::string_view field) { return "svc-f-" + std::string(field); }

// The words of a unit code ("h" → "hour"), and of a field's refusal.
std::string unitLabel(const ViewContext& ctx, std::string_view unit);
std::string fieldLabel(const ViewContext& ctx, std::string_view field);
std::string ruleText(const ViewContext& ctx, std::string_view field, services::Rule rule);
// VAT rate with one decimal and "%" ("8.1%").
std::string vatText(double rate);

}
