#include "core/invoicing/invoice_list.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/invoicing/calc.h"
#include "core/invoicing/schedule.h"
#include "core/invoicing/search_fold.h"
#include "core/util/access.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::invoicing {

namespace {

constexpr std::string_view FILTER_NAMES[] = { "all", "open", "overdue", "paid", "to_remind", "invoices", "credit", "templates" };

std::string_view stringView(const Json& object, std::string_view key)
{
    const Json& value = util::field(object, key);
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// Whether a field, folded, contains the folded query. Numbers are searched in their JavaScript text form.
bool fieldContains(const Json& object, std::string_view key, std::string_view foldedQuery)
{
    const Json& value = util::field(object, key);
    if (value.is_string())
        return foldedContains(value.get_ref<const std::string&>(), foldedQuery);
    if (value.is_number())
        return foldedContains(util::jsNumberToString(util::jsNumber(value)), foldedQuery);
    return false;
}

struct ClientIndex {
    std::unordered_map<std::string_view, const Json*> byId;

    explicit ClientIndex(const model::State& state)
    {
        if (!state.clients.is_array())
            return;
        byId.reserve(state.clients.size());
        for (const Json& client : state.clients) {
            std::string_view id = stringView(client, "id");
            if (!id.empty())
                byId.emplace(id, &client);
        }
    }

    // The snapshot frozen at save first, the live record as a fallback.
    const Json* forInvoice(const Json& invoice) const
    {
        const Json& snapshot = util::field(invoice, "clientSnapshot");
        if (snapshot.is_object())
            return &snapshot;
        auto it = byId.find(stringView(invoice, "clientId"));
        return it == byId.end() ? nullptr : it->second;
    }
};

bool matchesSearch(const Json& invoice, const Json* client, std::string_view foldedQuery, std::string_view alnumQuery)
{
    if (fieldContains(invoice, "number", foldedQuery) || fieldContains(invoice, "notes", foldedQuery))
        return true;
    if (client && (fieldContains(*client, "name", foldedQuery) || fieldContains(*client, "city", foldedQuery)))
        return true;
    for (const Json& line : util::field(invoice, "items"))
        if (fieldContains(line, "description", foldedQuery) || fieldContains(line, "code", foldedQuery))
            return true;
    // "20260141" finds F-2026-0141: letters and digits only on both sides.
    return !alnumQuery.empty() && alnumKey(util::text(invoice, "number")).find(alnumQuery) != std::string::npos;
}

bool filterKeeps(InvoiceFilter filter, const Json& record, const ListQuery& query)
{
    bool credit = isCreditNote(record);
    switch (filter) {
    case InvoiceFilter::All:
        return true;
    case InvoiceFilter::Open:
        return !credit && getInvoiceStatus(record, query.today) == InvoiceStatus::Open;
    case InvoiceFilter::Overdue:
        return !credit && getInvoiceStatus(record, query.today) == InvoiceStatus::Overdue;
    case InvoiceFilter::Paid:
        return !credit && getInvoiceStatus(record, query.today) == InvoiceStatus::Paid;
    case InvoiceFilter::ToRemind:
        return !credit && query.reminders.isDue && query.reminders.isDue(record);
    case InvoiceFilter::Invoices:
        return !credit;
    case InvoiceFilter::Credit:
        return credit;
    case InvoiceFilter::Templates:
        return true;
    }
    return false;
}

int highestReminderLevel(const Json& invoice)
{
    int level = 0;
    for (const Json& reminder : util::field(invoice, "reminders")) {
        double value = util::numOr(reminder, "level", 0);
        if (value > level && value < 100)
            level = static_cast<int>(value);
    }
    return level;
}

std::string baseCurrencyOf(const model::State& state)
{
    std::string currency = util::str(state.config, "currency");
    return currency.empty() ? std::string("CHF") : currency;
}

}

std::optional<InvoiceFilter> parseInvoiceFilter(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(FILTER_NAMES); ++i)
        if (FILTER_NAMES[i] == name)
            return static_cast<InvoiceFilter>(i);
    return std::nullopt;
}

std::string_view filterName(InvoiceFilter filter)
{
    return FILTER_NAMES[static_cast<std::size_t>(filter)];
}

bool invoiceMatchesSearch(const Json& invoice, const Json* client, std::string_view query)
{
    std::string folded = foldForSearch(util::trim(query));
    if (folded.empty())
        return true;
    return matchesSearch(invoice, client, folded, alnumKey(folded));
}

ListFigures invoiceListFigures(const model::State& state, std::string_view today)
{
    ListFigures figures;
    figures.baseCurrency = baseCurrencyOf(state);
    if (!state.invoices.is_array())
        return figures;
    double total = 0;
    double outstanding = 0;
    double overdue = 0;
    for (const Json& record : state.invoices) {
        if (!record.is_object() || isTemplate(record) || isCreditNote(record))
            continue;
        ++figures.count;
        std::string_view currency = stringView(record, "currency");
        if (!currency.empty() && currency != figures.baseCurrency) {
            ++figures.foreignCount;
            continue;
        }
        double amount = calcInvoice(record, state.config).total;
        total += amount;
        if (util::str(record, "status") != "paid")
            outstanding += amount;
        if (getInvoiceStatus(record, today) == InvoiceStatus::Overdue)
            overdue += amount;
    }
    figures.total = util::roundCents(total);
    figures.outstanding = util::roundCents(outstanding);
    figures.overdue = util::roundCents(overdue);
    return figures;
}

InvoiceListModel buildInvoiceList(const model::State& state, const ListQuery& query)
{
    InvoiceListModel list;
    ClientIndex clients(state);

    struct Entry {
        const Json* record;
        std::string_view key;  // date for documents, number for templates
    };
    std::vector<Entry> documents;
    std::vector<Entry> templates;
    std::unordered_map<std::string_view, const Json*> byId;
    if (state.invoices.is_array()) {
        documents.reserve(state.invoices.size());
        byId.reserve(state.invoices.size());
        for (const Json& record : state.invoices) {
            if (!record.is_object())
                continue;
            byId.emplace(stringView(record, "id"), &record);
            if (isTemplate(record)) {
                templates.push_back({ &record, stringView(record, "number") });
                continue;
            }
            documents.push_back({ &record, stringView(record, "date") });
            if (isCreditNote(record))
                ++list.creditCount;
            else if (query.reminders.isDue && query.reminders.isDue(record))
                ++list.toRemindCount;
        }
    }
    // Newest first; equal dates keep their stored order.
    std::stable_sort(documents.begin(), documents.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });
    std::stable_sort(templates.begin(), templates.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    list.issuedCount = documents.size();
    list.templateCount = templates.size();
    list.showToRemindFilter = list.toRemindCount > 0 || query.filter == InvoiceFilter::ToRemind;
    list.showKindFilters = list.creditCount > 0;
    list.showTemplatesFilter = list.templateCount > 0;

    const std::vector<Entry>& source = query.filter == InvoiceFilter::Templates ? templates : documents;
    std::string foldedQuery = foldForSearch(util::trim(query.search));
    std::string alnumQuery = alnumKey(foldedQuery);
    list.searchActive = !foldedQuery.empty();

    std::vector<const Json*> matches;
    matches.reserve(source.size());
    for (const Entry& entry : source) {
        if (!filterKeeps(query.filter, *entry.record, query))
            continue;
        ++list.filterCount;
        if (list.searchActive && !matchesSearch(*entry.record, clients.forInvoice(*entry.record), foldedQuery, alnumQuery))
            continue;
        matches.push_back(entry.record);
    }
    list.matchCount = matches.size();

    std::size_t pages = std::max<std::size_t>(1, query.page);
    std::size_t limit = pages > matches.size() / PAGE_LIMIT ? matches.size() : PAGE_LIMIT * pages;
    std::size_t shown = std::min(matches.size(), limit);
    list.hiddenCount = matches.size() - shown;

    std::unordered_set<std::string_view> selected(state.selectedIds.begin(), state.selectedIds.end());
    std::unordered_set<std::string_view> visible;
    list.rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const Json& record = *matches[i];
        InvoiceRow row;
        row.record = &record;
        row.id = util::str(record, "id");
        row.number = util::text(record, "number");
        row.creditNote = isCreditNote(record);
        row.isTemplate = isTemplate(record);
        if (const Json* client = clients.forInvoice(record)) {
            row.hasClient = true;
            row.clientName = util::text(*client, "name");
            row.clientCity = util::text(*client, "city");
        }
        if (row.creditNote) {
            row.relatedId = util::str(record, "relatedInvoiceId");
            auto related = row.relatedId.empty() ? byId.end() : byId.find(row.relatedId);
            row.relatedExists = related != byId.end();
            row.relatedNumber = row.relatedExists ? util::text(*related->second, "number") : util::text(record, "relatedInvoiceNumber");
        }
        row.date = util::str(record, "date");
        row.status = getInvoiceStatus(record, query.today);
        if (!row.isTemplate && !row.creditNote) {
            row.reminderLevel = highestReminderLevel(record);
            row.reminderDue = query.reminders.isDue && query.reminders.isDue(record);
            row.daysOverdue = query.reminders.daysOverdue ? query.reminders.daysOverdue(record) : 0;
        }
        row.amount = std::fabs(calcInvoice(record, state.config).total);
        row.currency = util::str(record, "currency");
        if (row.currency.empty())
            row.currency = baseCurrencyOf(state);
        row.selected = selected.contains(row.id);
        list.visibleIds.push_back(row.id);
        list.rows.push_back(std::move(row));
    }
    visible.insert(list.visibleIds.begin(), list.visibleIds.end());

    // Selected rows that are no longer shown are dropped, so a batch action never touches what the user cannot see.
    for (const std::string& id : state.selectedIds)
        if (visible.contains(id) && std::find(list.selectedIds.begin(), list.selectedIds.end(), id) == list.selectedIds.end())
            list.selectedIds.push_back(id);

    list.selection.shown = !list.rows.empty();
    list.selection.selectedCount = list.selectedIds.size();
    list.selection.allVisibleSelected = !list.rows.empty() && list.selectedIds.size() == list.visibleIds.size();
    for (const std::string& id : list.selectedIds) {
        auto it = byId.find(id);
        if (it == byId.end())
            continue;
        const Json& record = *it->second;
        bool unpaid = util::str(record, "status") != "paid";
        if (unpaid && !isTemplate(record) && !isCreditNote(record)) {
            ++list.selection.payableCount;
            if (query.reminders.canTakeAnother && query.reminders.canTakeAnother(record))
                ++list.selection.remindableCount;
        }
    }

    list.figures = invoiceListFigures(state, query.today);
    list.empty = list.rows.empty();
    return list;
}

void pruneInvoiceSelection(model::State& state, const InvoiceListModel& list)
{
    state.selectedIds = list.selectedIds;
}

void toggleInvoiceSelection(model::State& state, std::string_view id)
{
    auto it = std::find(state.selectedIds.begin(), state.selectedIds.end(), id);
    if (it == state.selectedIds.end())
        state.selectedIds.emplace_back(id);
    else
        state.selectedIds.erase(it);
}

void selectAllInvoices(model::State& state, const std::vector<std::string>& visibleIds)
{
    state.selectedIds = visibleIds;
}

void clearInvoiceSelection(model::State& state)
{
    state.selectedIds.clear();
}

}
