#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/invoicing/invoicing.h"

// Screen state of the invoice screens that lives only in memory (never saved): the list page, the open
// "More actions" menu, the visible rows for "Select all", the copy feedback of the IBAN button.
namespace fenira::app::invoicescreens {

// The detail's preview pages, kept per record, profile and language: laying out and rasterising costs more
// than a render of the screen, and most renders (menu, copy feedback) change nothing on the document.
struct PreviewCache {
    std::string key;
    std::vector<std::string> pages; // data URLs of the PNG pages
    std::string qrWarning;
    std::string payload;
    std::string bankName, bankBic;
    std::optional<Error> error; // shown in words, its detail logged
};

struct ScreenState {
    std::size_t page = 1; // pages of PAGE_LIMIT rows shown
    std::string moreMenu; // id of the record whose menu is open, "" for none
    std::vector<std::string> visibleIds; // rows drawn by the last list render
    bool ibanCopied = false;
    TimerId copiedTimer = 0;
    PreviewCache preview;
    bool guardSent = false; // the page holds the leave-page guard of a dirty draft
    // The list's prepared search texts, totals and order, kept between renders so a keystroke in the search
    // field only scans them; it follows every change of the data by itself.
    invoicing::InvoiceListIndex listIndex;
};

invoicing::Context context(const App& app);

// The guard run before the form or the detail is drawn: a record deleted meanwhile (another window, a sync, an
// import) or a form without a draft moves the view to the list. False when it moved; the views themselves
// never change the state they draw.
bool leaveWhenRecordGone(App& app);

// Ids of the parts of the editor that typing updates in place.
std::string lineTotalId(std::size_t index);
inline constexpr const char* SUMMARY_ID = "inv-summary";
inline constexpr const char* SELECTION_BAR_ID = "inv-selbar";
std::string rowId(const std::string& invoiceId);

html::Markup renderInvoiceList(App& app, ScreenState& screen);
// One list row's cells and the selection bar's content, for the in-place redraw after a tick.
html::Markup invoiceRowCells(App& app, const invoicing::InvoiceRow& row);
html::Markup selectionBarContent(App& app, const invoicing::InvoiceListModel& list);

html::Markup renderInvoiceForm(App& app, ScreenState& screen);
html::Markup summaryPanelContent(App& app);
html::Markup dueFieldContent(App& app);
std::string lineTotalText(App& app, std::size_t index);

html::Markup renderInvoiceDetail(App& app, ScreenState& screen);

// The currency of a document: its own, else the profile's.
std::string docCurrency(const model::State& state, const Json& invoice);

}
