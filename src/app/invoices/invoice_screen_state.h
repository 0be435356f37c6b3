#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/invoicing/invoicing.h"
#include "docs/docs.h"

// What the invoice screens keep between events besides model::State and UiState, in one slot owned by the App
// (App::screen<ScreenState>()); views read it through ViewContext. Never saved.
namespace fenira::app::invoicescreens {

// The detail's preview pages, kept per record, profile and language: laying out and rasterising costs more
// than a render of the screen, and most renders (menu, copy feedback) change nothing on the document. Filled
// by the detail's guard, read by its view.
struct PreviewCache {
    std::string key;
    std::vector<std::string> pages; // data URLs of the PNG pages
    std::string qrWarning;
    std::string payload;
    std::string bankName, bankBic;
    std::optional<Error> error; // shown in words, its detail logged
    std::optional<docs::SealView> seal; // the seal drawn on the preview, when the document is sealed
    std::string sealCheck; // what "Verify now" found, drawn under the seal card
};

// The list as the view draws it. Brought up to date by the actions that change what is listed (filter,
// search, page, selection) and by the list's guard before every drawing (records changed meanwhile, a new
// day); both prune the selection to the listed rows there, never the view.
struct ListState {
    std::size_t page = 1; // pages of PAGE_LIMIT rows shown
    invoicing::InvoiceListModel model;
    // The list's prepared search texts, totals and order, kept between events so a keystroke in the search
    // field only scans them; refresh() follows every change of the data by itself.
    invoicing::InvoiceListIndex index;
};

// The editor's form: the text of every control as the page shows it (`fields`, control name -> text) and the
// refusal of the last save per field (`errors`, field name -> dictionary key). The record being edited is the
// draft (UiState::draftInvoice), which core's draft operations change; `fields` follows it (syncForm) and keeps
// what the user typed while it still says the same as the draft ("12.50" for 12.5).
struct FormState {
    bool open = false;
    std::string draftId; // the draft the fields were filled from
    Json fields = Json::object();
    std::map<std::string, std::string, std::less<>> errors;
};

// Save PDF on the detail answers on its own button: busy while the document is made and the dialog is open, then
// done or failed for a moment.
enum class PdfProgress { Idle, Busy, Done, Failed };
struct PdfFeedback {
    std::string id; // the record the feedback is about
    PdfProgress progress = PdfProgress::Idle;
    TimerId timer = 0; // back to Idle
};

struct ScreenState {
    ListState list;
    FormState form;
    std::string moreMenu; // id of the record whose menu is open, "" for none
    bool ibanCopied = false;
    TimerId copiedTimer = 0;
    PdfFeedback pdf;
    PreviewCache preview;
    bool guardSent = false; // the page holds the leave-page guard of a dirty draft
};

invoicing::Context context(const App& app);

// The list's query as the screen stands (filter, search, page, today, selection).
invoicing::ListQuery listQuery(const App& app, const ListState& list);
// Builds the list for the current query, prunes the selection to its rows and keeps the model for the view.
void refreshList(App& app);

// Fills or follows the form from the draft (see FormState).
void syncForm(FormState& form, const Json& draft, const model::State& state);
// The form's field names that hold numbers (compared by value when the draft changes).
bool isNumberField(std::string_view name);
// The field names of the form's controls.
std::string lineField(std::size_t index, std::string_view field);
std::string installmentField(std::size_t index, std::string_view field);

// The detail's preview for the open record (see PreviewCache); logs what failed.
void preparePreview(App& app);

// Ids of the parts of the editor that typing updates in place.
std::string lineTotalId(std::size_t index);
inline constexpr const char* SUMMARY_ID = "inv-summary";
inline constexpr const char* SELECTION_BAR_ID = "inv-selbar";
inline constexpr const char* DUE_WRAP_ID = "inv-due-wrap";
inline constexpr const char* PLAN_CHECK_ID = "inv-plan-check";
std::string rowId(const std::string& invoiceId);

// The pure views: page content for the frame.
html::Markup renderInvoiceList(const ViewContext& ctx);
html::Markup renderInvoiceForm(const ViewContext& ctx);
html::Markup renderInvoiceDetail(const ViewContext& ctx);

// The status badge of a record: credit note, paid, overdue or open.
html::Markup statusBadge(const ViewContext& ctx, bool creditNote, invoicing::InvoiceStatus status);

// Parts redrawn in place after a keystroke or a tick.
html::Markup invoiceRowCells(const ViewContext& ctx, const invoicing::InvoiceRow& row);
html::Markup selectionBarContent(const ViewContext& ctx, const invoicing::InvoiceListModel& list);
html::Markup summaryPanelContent(const ViewContext& ctx);
html::Markup dueFieldContent(const ViewContext& ctx);
// Under the plan table: the sum check (✓ or ⚠) and, with interest, the interest line. Empty without an active plan.
html::Markup planCheckContent(const ViewContext& ctx);
std::string lineTotalText(const ViewContext& ctx, std::size_t index);

// The currency of a document: its own, else the profile's.
std::string docCurrency(const model::State& state, const Json& invoice);

// A warning text whose closing question belongs to a dialog, as a note on the page: the question after the last
// sentence is cut ("... {err}. Continue anyway?" gives "... {err}.").
std::string withoutClosingQuestion(const std::string& text);

}
