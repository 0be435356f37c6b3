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
        return byClientId(stringView(invoice, "clientId"));
    }

    const Json* byClientId(std::string_view id) const
    {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
};

bool valueContains(const Json& value, std::string_view foldedQuery)
{
    if (value.is_string())
        return foldedContains(value.get_ref<const std::string&>(), foldedQuery);
    if (value.is_number())
        return foldedContains(util::jsNumberToString(util::jsNumber(value)), foldedQuery);
    return false;
}

// Letters and digits of `number`, lower case, contain `alnumQuery`.
bool alnumContains(const Json& number, std::string_view alnumQuery)
{
    if (!number.is_string())
        return number.is_number() && alnumKey(util::jsNumberToString(util::jsNumber(number))).find(alnumQuery) != std::string::npos;
    const std::string& text = number.get_ref<const std::string&>();
    std::string reduced;
    reduced.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return alnumKey(text).find(alnumQuery) != std::string::npos;
        if (c >= 'A' && c <= 'Z')
            reduced.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            reduced.push_back(c);
    }
    return reduced.find(alnumQuery) != std::string_view::npos;
}

// One pass over the record's members (a keyed lookup per field would scan the members again each time).
bool matchesSearch(const Json& invoice, const Json* client, std::string_view foldedQuery, std::string_view alnumQuery)
{
    if (!invoice.is_object())
        return false;
    const Json* number = nullptr;
    for (const auto& [key, value] : invoice.items()) {
        if (key == "number") {
            number = &value;
            if (valueContains(value, foldedQuery))
                return true;
        } else if (key == "notes") {
            if (valueContains(value, foldedQuery))
                return true;
        } else if (key == "items" && value.is_array()) {
            for (const Json& line : value) {
                if (!line.is_object())
                    continue;
                for (const auto& [lineKey, lineValue] : line.items())
                    if ((lineKey == "description" || lineKey == "code") && valueContains(lineValue, foldedQuery))
                        return true;
            }
        }
    }
    if (client && client->is_object())
        for (const auto& [key, value] : client->items())
            if ((key == "name" || key == "city") && valueContains(value, foldedQuery))
                return true;
    // "20260141" finds F-2026-0141: letters and digits only on both sides.
    return !alnumQuery.empty() && number && alnumContains(*number, alnumQuery);
}

bool filterKeeps(InvoiceFilter filter, const Json& record, bool credit, const ListQuery& query)
{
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
        bool credit;
        const Json* snapshot;
        std::string_view clientId;
    };
    std::vector<Entry> documents;
    std::vector<Entry> templates;
    // Built only when a credit-note row or the selection needs a record by id.
    std::unordered_map<std::string_view, const Json*> byId;
    auto findById = [&](std::string_view id) -> const Json* {
        if (byId.empty() && state.invoices.is_array()) {
            byId.reserve(state.invoices.size());
            for (const Json& record : state.invoices)
                if (record.is_object())
                    byId.emplace(stringView(record, "id"), &record);
        }
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    };
    if (state.invoices.is_array()) {
        documents.reserve(state.invoices.size());
        for (const Json& record : state.invoices) {
            if (!record.is_object())
                continue;
            // One pass over the members: looking each field up by name would scan them again and again.
            Entry entry { &record, {}, false, nullptr, {} };
            std::string_view number;
            bool isTemplateRecord = false;
            for (const auto& [name, value] : record.items()) {
                std::string_view key = name;
                if (key == "date") {
                    if (value.is_string())
                        entry.key = value.get_ref<const std::string&>();
                } else if (key == "number") {
                    if (value.is_string())
                        number = value.get_ref<const std::string&>();
                } else if (key == "kind") {
                    entry.credit = value.is_string() && value.get_ref<const std::string&>() == "credit_note";
                } else if (key == "isTemplate") {
                    isTemplateRecord = util::truthy(value);
                } else if (key == "clientSnapshot") {
                    if (value.is_object())
                        entry.snapshot = &value;
                } else if (key == "clientId") {
                    if (value.is_string())
                        entry.clientId = value.get_ref<const std::string&>();
                }
            }
            if (isTemplateRecord) {
                entry.key = number;
                templates.push_back(entry);
                continue;
            }
            documents.push_back(entry);
            if (entry.credit)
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
        if (!filterKeeps(query.filter, *entry.record, entry.credit, query))
            continue;
        ++list.filterCount;
        if (list.searchActive && !matchesSearch(*entry.record, entry.snapshot ? entry.snapshot : clients.byClientId(entry.clientId),
                                                foldedQuery, alnumQuery))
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
            const Json* related = row.relatedId.empty() ? nullptr : findById(row.relatedId);
            row.relatedExists = related != nullptr;
            row.relatedNumber = related ? util::text(*related, "number") : util::text(record, "relatedInvoiceNumber");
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
        const Json* found = findById(id);
        if (!found)
            continue;
        const Json& record = *found;
        bool unpaid = util::str(record, "status") != "paid";
        if (unpaid && !isTemplate(record) && !isCreditNote(record)) {
            ++list.selection.payableCount;
            if (query.reminders.canTakeAnother && query.reminders.canTakeAnother(record))
                ++list.selection.remindableCount;
        }
    }

    list.figures = query.figures ? *query.figures : invoiceListFigures(state, query.today);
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
