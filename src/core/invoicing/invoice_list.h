#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/invoicing/lifecycle.h"
#include "core/model/state.h"
#include "core/util/json.h"

// The invoice list as data: which records show, in which order, which page, the figures above it, the filter
// buttons and the selection bar. The list screen renders this model and nothing else.
namespace fenira::invoicing {

// Rows drawn per page step ("Show more" adds as many again).
constexpr std::size_t PAGE_LIMIT = 200;

enum class InvoiceFilter { All, Open, Overdue, Paid, ToRemind, Invoices, Credit, Templates };

// "all", "open", "overdue", "paid", "to_remind", "invoices", "credit", "templates"; unknown names give nullopt.
std::optional<InvoiceFilter> parseInvoiceFilter(std::string_view name);
std::string_view filterName(InvoiceFilter filter);

// What the reminders subsystem answers about one record. Left empty, no reminder is ever due.
struct ReminderHooks {
    std::function<bool(const Json&)> isDue; // a reminder is suggested now
    std::function<bool(const Json&)> canTakeAnother; // a further reminder level exists
    std::function<int(const Json&)> daysOverdue; // whole days overdue, 0 when not late
};

// The four figures over the invoices (never credit notes or templates). The three sums cover only records in the
// base currency; `foreignCount` counts the others for the note under the figures. "Outstanding" and "Overdue"
// sum what is still owed (invoiceBalance): payments on account, paid instalments and credit notes are taken off.
struct ListFigures {
    std::size_t count = 0;
    double total = 0;
    double outstanding = 0;
    double overdue = 0;
    std::size_t foreignCount = 0;
    std::string baseCurrency;
};

struct ListQuery {
    InvoiceFilter filter = InvoiceFilter::All;
    std::string search;
    std::size_t page = 1; // pages of PAGE_LIMIT rows shown
    std::string today; // YYYY-MM-DD
    std::vector<std::string> selectedIds; // the rows the user ticked, in ticking order
    ReminderHooks reminders;
    // The figures when the caller already has them: they change only with the data, never with filter, search or
    // page, so a screen can keep them between keystrokes. Null: computed here.
    const ListFigures* figures = nullptr;
};

struct InvoiceRow {
    const Json* record = nullptr;
    std::string id;
    std::string number;
    bool creditNote = false;
    bool isTemplate = false;
    bool hasClient = false; // false: show "No client" between dashes
    std::string clientName;
    std::string clientCity;
    // For a credit note: the related invoice's current number (the stored related number when it is gone).
    std::string relatedId;
    std::string relatedNumber;
    bool relatedExists = false;
    std::string date;
    InvoiceStatus status = InvoiceStatus::Open;
    int reminderLevel = 0; // highest reminder level issued, 0 for none
    bool reminderDue = false;
    int daysOverdue = 0;
    double amount = 0; // absolute total, in `currency`
    std::string currency;
    bool partlyPaid = false; // an open invoice on which money came in
    bool selected = false;
};

struct SelectionBar {
    bool shown = false; // only when rows are visible
    bool allVisibleSelected = false; // "Deselect" instead of "Select all"
    std::size_t selectedCount = 0;
    std::size_t remindableCount = 0; // rem.bulk_btn when above 0
    std::size_t payableCount = 0; // batch.paid_btn when above 0
};

struct InvoiceListModel {
    std::vector<InvoiceRow> rows; // the rows drawn, at most PAGE_LIMIT × page
    std::vector<std::string> visibleIds; // ids of the drawn rows
    std::vector<std::string> selectedIds; // the selection pruned to the drawn rows
    std::size_t matchCount = 0; // records left by the filter and the search
    std::size_t filterCount = 0; // records left by the filter alone ("matches / records")
    std::size_t hiddenCount = 0; // "Show more invoices ({n} hidden)"
    bool searchActive = false;
    std::size_t issuedCount = 0; // non-template records, for the page header
    std::size_t toRemindCount = 0;
    bool showToRemindFilter = false;
    std::size_t creditCount = 0;
    bool showKindFilters = false; // "Invoices only" and "CN only"
    std::size_t templateCount = 0;
    bool showTemplatesFilter = false;
    ListFigures figures;
    SelectionBar selection;
    bool empty = false; // no rows: the empty state
};

// Builds the list for `query` from the state (selection from query.selectedIds). Pure: the caller stores
// `selectedIds` back (pruneInvoiceSelection) and keeps `visibleIds` for "Select all".
InvoiceListModel buildInvoiceList(const model::State& state, const ListQuery& query);

// What the list needs of each record, prepared once and kept between renders: the folded search text, the sort
// key, the total and the status. A keystroke in the search field then scans prepared strings instead of folding
// every number, note and line again. Each entry carries a hash of its record (and of the live client it shows
// when it has no snapshot) and of the profile; refresh() prepares again only the entries whose hash changed, so
// an edit, a deletion or a client rename is followed at the next render.
class InvoiceListIndex {
public:
    struct Entry {
        std::string id;
        std::uint64_t stamp = 0;
        bool object = false; // false: not a record, never listed
        bool credit = false;
        bool isTemplate = false;
        std::string sortKey; // the date (text) for documents, the number for templates
        std::string searchText; // folded number, notes, line texts and client name/city, '\0' between them
        bool hasNumber = false;
        std::string numberAlnum; // the number reduced to a-z and 0-9
        double total = 0; // calcInvoice(record, config).total
        InvoiceStatus status = InvoiceStatus::Open; // on `today` of the last refresh
        bool storedPaid = false; // stored status 'paid'
        std::string currency; // the stored currency, "" when none
        double received = 0; // amountReceived
        std::string number; // the number as text
        std::string relatedId, relatedNumber; // a credit note's invoice
    };

    // Brings the entries in step with `state.invoices` (same positions) for the day `today`.
    void refresh(const model::State& state, std::string_view today);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Position of the first record with this id, or -1.
    std::ptrdiff_t positionOf(std::string_view id) const;
    // Entries prepared again by the last refresh (the others were kept).
    std::size_t rebuiltLastRefresh() const { return m_rebuilt; }

    // Positions of the documents (newest first) and of the templates (by number), kept until an entry changes.
    const std::vector<std::size_t>& documentOrder() const { return m_documents; }
    const std::vector<std::size_t>& templateOrder() const { return m_templates; }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_positions;
    std::vector<std::size_t> m_documents;
    std::vector<std::size_t> m_templates;
    std::uint64_t m_configStamp = 0;
    std::string m_today;
    std::size_t m_rebuilt = 0;
};

// The same list through a kept index (refreshed here first); the result equals buildInvoiceList(state, query).
InvoiceListModel buildInvoiceList(const model::State& state, const ListQuery& query, InvoiceListIndex& index);

// Whether a record matches a search query (query as typed; an empty query matches everything). `client` is the
// client the list shows for the record (snapshot first), or null.
bool invoiceMatchesSearch(const Json& invoice, const Json* client, std::string_view query);

// The figures alone (they do not depend on filter or search).
ListFigures invoiceListFigures(const model::State& state, std::string_view today);

// Selection handling of the list, on the caller's list of ticked ids.
void pruneInvoiceSelection(std::vector<std::string>& selected, const InvoiceListModel& list);
void toggleInvoiceSelection(std::vector<std::string>& selected, std::string_view id);
void selectAllInvoices(std::vector<std::string>& selected, const std::vector<std::string>& visibleIds);
void clearInvoiceSelection(std::vector<std::string>& selected);

}
