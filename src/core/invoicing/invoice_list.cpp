/*
 * Builds the model of the invoice list screen: filters, search, sort order, paging, selection and
 * summary figures. There are two ways to build it. buildInvoiceList(state, query) scans the
 * records on every call. The overload taking an InvoiceListIndex first refreshes the index, which
 * keeps one prepared Entry per record (folded search text, total, status, credit links) and reuses
 * it while the record's hash stamp is unchanged. Both paths filter and search alike, then hand
 * their matches to fillRows for paging, rows and the selection bar. Figures net credit notes
 * against invoices through creditedByPosition.
 */
#include "core/invoicing/invoice_list.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/invoicing/calc.h"
#include "core/invoicing/schedule.h"
#include "core/util/access.h"
#include "core/util/js_number.h"
#include "core/util/json_hash.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::invoicing {

namespace {

    // parseInvoiceFilter and filterName convert between a name and an InvoiceFilter by position,
    // so these names must stay in the enum's order.
    constexpr std::string_view FILTER_NAMES[]
        = { "all", "open", "overdue", "paid", "to_remind", "invoices", "credit", "templates" };

    // The view points into the record's own string, so it is valid only while the record is
    // unchanged. A missing or non-string member gives an empty view.
    std::string_view stringView(const Json& object, std::string_view key)
    {
        const Json& value = util::field(object, key);
        return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
    }

    // Maps client ids to client records. Keys and values point into state.clients, so the index
    // must not outlive that array or any change to it.
    struct ClientIndex {
        std::unordered_map<std::string_view, const Json*> byId;

        explicit ClientIndex(const model::State& state)
        {
            if (!state.clients.is_array())
                return;
            byId.reserve(state.clients.size());
            for (const Json& client : state.clients) {
                std::string_view id = stringView(client, "id");
                // Clients with an empty or non-string id are never found. With duplicate ids,
                // emplace keeps the first one.
                if (!id.empty())
                    byId.emplace(id, &client);
            }
        }

        // The snapshot frozen at save first, the live record as a fallback.
        const Json* forInvoice(const Json& invoice) const
        {
            // A snapshot is used only when it is an object. Otherwise the live client is looked up
            // through clientId, which gives null when the id is unknown or empty.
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

    // Numbers are searched through their number text, so searching "1200" finds an amount stored
    // as 1200.
    bool valueContains(const Json& value, std::string_view foldedQuery)
    {
        if (value.is_string())
            return util::foldedContains(value.get_ref<const std::string&>(), foldedQuery);
        if (value.is_number())
            return util::foldedContains(util::jsNumberToString(util::jsNumber(value)), foldedQuery);
        return false;
    }

    // Letters and digits of `number`, lower case, contain `alnumQuery`.
    bool alnumContains(const Json& number, std::string_view alnumQuery)
    {
        // A numeric invoice number is reduced through its text like any other.
        if (!number.is_string())
            return number.is_number()
                && util::alnumKey(util::jsNumberToString(util::jsNumber(number))).find(alnumQuery) != std::string::npos;
        const std::string& text = number.get_ref<const std::string&>();
        std::string reduced;
        reduced.reserve(text.size());
        // ASCII letters are lowered and digits kept, while punctuation and spaces drop out, so
        // "F-2026-0141" becomes "f20260141". At the first byte of 0x80 or above, the whole text
        // goes to util::alnumKey instead, so this fast path only ever handles plain ASCII.
        for (char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return util::alnumKey(text).find(alnumQuery) != std::string::npos;
            if (c >= 'A' && c <= 'Z')
                reduced.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                reduced.push_back(c);
        }
        return reduced.find(alnumQuery) != std::string_view::npos;
    }

    // One pass over the record's members (a keyed lookup per field would scan the members again each time).
    bool matchesSearch(
        const Json& invoice, const Json* client, std::string_view foldedQuery, std::string_view alnumQuery)
    {
        // A non-object record never matches, even for a query that would match its client.
        if (!invoice.is_object())
            return false;
        // Remembered for the letters-and-digits check at the end, which runs only after every
        // plain field has failed.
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
        // The client's name and city are searched after the record's own fields. `client` is the
        // snapshot or the live record, as chosen by the caller.
        if (client && client->is_object())
            for (const auto& [key, value] : client->items())
                if ((key == "name" || key == "city") && valueContains(value, foldedQuery))
                    return true;
        // "20260141" finds F-2026-0141: letters and digits only on both sides.
        return !alnumQuery.empty() && number && alnumContains(*number, alnumQuery);
    }

    bool filterKeeps(InvoiceFilter filter, const Json& record, bool credit, const ListQuery& query)
    {
        // The status filters leave credit notes out. ToRemind keeps nothing when no isDue callback
        // is set. Templates keeps every record, because the caller already passes templates only
        // for that filter.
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
        // The highest numeric level under 100. A missing or non-numeric level counts as 0, and
        // levels of 100 or more are ignored. A fractional level such as 2.5 is cut to 2.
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
        // An empty or non-string profile currency falls back to "CHF".
        return currency.empty() ? std::string("CHF") : currency;
    }

    // The kept entries' stamps (core/util/json_hash.h).
    constexpr auto mix = util::hashMix;
    using util::HASH_SEED;
    using util::hashBytes;
    using util::hashJson;

    // The folded text of a searched field (strings and numbers; anything else is never found).
    void appendFolded(std::string& out, const Json& value)
    {
        // Strings and numbers are folded the same way as the query, so the prepared text can be
        // searched with a plain find.
        if (value.is_string())
            out += util::foldForSearch(value.get_ref<const std::string&>());
        else if (value.is_number())
            out += util::foldForSearch(util::jsNumberToString(util::jsNumber(value)));
        else
            return;
        // Fields are kept apart, so a query never matches across two of them (a query holding this byte takes the
        // unprepared path instead).
        out.push_back('\0');
    }

    // Prepares one entry: the same fields, folds and keys that matchesSearch and the list read from the record.
    void prepareEntry(InvoiceListIndex::Entry& entry, const Json& record, const Json* client, const Json& config,
        std::string_view today)
    {
        // Every field read from the record is set or cleared, so nothing from an earlier use of
        // the entry survives. The stamp is set by the caller.
        entry.object = true;
        entry.id = std::string(stringView(record, "id"));
        entry.searchText.clear();
        entry.hasNumber = false;
        entry.numberAlnum.clear();
        std::string_view date;
        std::string_view number;
        const Json* numberValue = nullptr;
        // One pass collects the same searched fields in the same order as matchesSearch. It also
        // picks up the number and date needed for the sort key.
        for (const auto& member : record.get_ref<const Json::object_t&>()) {
            std::string_view key = member.first;
            const Json& value = member.second;
            if (key == "number") {
                numberValue = &value;
                appendFolded(entry.searchText, value);
                if (value.is_string())
                    number = value.get_ref<const std::string&>();
            } else if (key == "notes") {
                appendFolded(entry.searchText, value);
            } else if (key == "items" && value.is_array()) {
                for (const Json& line : value) {
                    if (!line.is_object())
                        continue;
                    for (const auto& lineMember : line.get_ref<const Json::object_t&>())
                        if (lineMember.first == "description" || lineMember.first == "code")
                            appendFolded(entry.searchText, lineMember.second);
                }
            } else if (key == "date") {
                if (value.is_string())
                    date = value.get_ref<const std::string&>();
            }
        }
        if (client && client->is_object())
            for (const auto& member : client->get_ref<const Json::object_t&>())
                if (member.first == "name" || member.first == "city")
                    appendFolded(entry.searchText, member.second);
        // The number's letters-and-digits key is prepared only for string or numeric numbers,
        // which matches alnumContains rejecting other types.
        if (numberValue && numberValue->is_string()) {
            entry.hasNumber = true;
            entry.numberAlnum = util::alnumKey(numberValue->get_ref<const std::string&>());
        } else if (numberValue && numberValue->is_number()) {
            entry.hasNumber = true;
            entry.numberAlnum = util::alnumKey(util::jsNumberToString(util::jsNumber(*numberValue)));
        }
        entry.credit = isCreditNote(record);
        entry.isTemplate = isTemplate(record);
        // Templates sort by number, other records by date.
        entry.sortKey = std::string(entry.isTemplate ? number : date);
        // Prepared once here; refresh recomputes only the status when the day changes, so a new
        // profile must trigger a full rebuild (keepNone).
        entry.total = calcInvoice(record, config).total;
        entry.status = getInvoiceStatus(record, today);
        entry.storedPaid = util::str(record, "status") == "paid";
        entry.currency = std::string(stringView(record, "currency"));
        entry.received = amountReceived(record);
        entry.number = util::text(record, "number");
        // Credit links are kept only for credit notes, so creditedByPosition never reads stale
        // links from a plain invoice.
        entry.relatedId = entry.credit ? util::str(record, "relatedInvoiceId") : std::string();
        entry.relatedNumber = entry.credit ? util::text(record, "relatedInvoiceNumber") : std::string();
    }

    // What the credit notes took off each invoice, by the invoice's position: the same rule as creditNoteRefersTo
    // (the id, else the number), on facts gathered once per list.
    struct CreditFacts {
        // Records left default (non-objects, templates) are neither documents nor credits, so they
        // are ignored on both sides.
        bool document = false; // an invoice (not a template) credit notes can refer to
        bool credit = false; // a credit note (not a template)
        std::string_view id, number, relatedId, relatedNumber;
        double total = 0;
    };
    std::vector<double> creditedByPosition(const std::vector<CreditFacts>& facts)
    {
        std::vector<double> credited(facts.size(), 0);
        std::unordered_map<std::string_view, std::size_t> byId, byNumber;
        // Only invoices are indexed. With duplicate ids or numbers, emplace keeps the first
        // record.
        for (std::size_t i = 0; i < facts.size(); ++i) {
            if (!facts[i].document)
                continue;
            byId.emplace(facts[i].id, i);
            if (!facts[i].number.empty())
                byNumber.emplace(facts[i].number, i);
        }
        // A credit note with a related id is matched by id alone. Only one without an id falls
        // back to the related number.
        for (const auto& fact : facts) {
            if (!fact.credit)
                continue;
            auto found = !fact.relatedId.empty() ? byId.find(fact.relatedId)
                : !fact.relatedNumber.empty()    ? byNumber.find(fact.relatedNumber)
                                                 : byId.end();
            auto end = !fact.relatedId.empty() ? byId.end() : byNumber.end();
            if (found != end)
                credited[found->second] += fact.total;
        }
        return credited;
    }

    bool filterKeepsEntry(
        InvoiceFilter filter, const InvoiceListIndex::Entry& entry, const Json& record, const ListQuery& query)
    {
        // The three status filters read the prepared status; the rest need nothing prepared and
        // defer to filterKeeps.
        switch (filter) {
        case InvoiceFilter::Open:
            return !entry.credit && entry.status == InvoiceStatus::Open;
        case InvoiceFilter::Overdue:
            return !entry.credit && entry.status == InvoiceStatus::Overdue;
        case InvoiceFilter::Paid:
            return !entry.credit && entry.status == InvoiceStatus::Paid;
        default:
            return filterKeeps(filter, record, entry.credit, query);
        }
    }

    // Paging, the rows drawn and the selection bar, shared by both ways of building the list. `facts`, when not
    // empty, holds the prepared entry of each match (same order) so totals and statuses are not computed again.
    void fillRows(InvoiceListModel& list, const model::State& state, const ListQuery& query,
        const std::vector<const Json*>& matches, const std::vector<const InvoiceListIndex::Entry*>& facts,
        const ClientIndex& clients, const std::function<const Json*(std::string_view)>& findById)
    {
        // Page 0 counts as page 1. Each page adds PAGE_LIMIT more rows. The last page reached
        // shows every match.
        std::size_t pages = std::max<std::size_t>(1, query.page);
        // Comparing pages with size / PAGE_LIMIT first means PAGE_LIMIT * pages is only computed
        // when it is below the match count, so a huge page number cannot overflow.
        std::size_t limit = pages > matches.size() / PAGE_LIMIT ? matches.size() : PAGE_LIMIT * pages;
        std::size_t shown = std::min(matches.size(), limit);
        list.hiddenCount = matches.size() - shown;

        // The views point into query.selectedIds and list.visibleIds. Both stay unchanged while
        // the sets are in use.
        std::unordered_set<std::string_view> selected(query.selectedIds.begin(), query.selectedIds.end());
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
            // The row shows the snapshot frozen at save when there is one, else the live client.
            if (const Json* client = clients.forInvoice(record)) {
                row.hasClient = true;
                row.clientName = util::text(*client, "name");
                row.clientCity = util::text(*client, "city");
            }
            if (row.creditNote) {
                row.relatedId = util::str(record, "relatedInvoiceId");
                // The live related invoice's current number is preferred over the number stored on
                // the credit note. The stored number is shown only when the related invoice is
                // gone.
                const Json* related = row.relatedId.empty() ? nullptr : findById(row.relatedId);
                row.relatedExists = related != nullptr;
                row.relatedNumber
                    = related ? util::text(*related, "number") : util::text(record, "relatedInvoiceNumber");
            }
            row.date = util::str(record, "date");
            // With prepared facts the status and totals are taken from the index entry in the same
            // position, so `facts` must run parallel to `matches`.
            row.status = facts.empty() ? getInvoiceStatus(record, query.today) : facts[i]->status;
            // Reminder fields are set only for plain invoices, and each callback is asked only
            // when it is set.
            if (!row.isTemplate && !row.creditNote) {
                row.reminderLevel = highestReminderLevel(record);
                row.reminderDue = query.reminders.isDue && query.reminders.isDue(record);
                row.daysOverdue = query.reminders.daysOverdue ? query.reminders.daysOverdue(record) : 0;
            }
            // The amount is shown without its sign, so a credit note's row shows its magnitude.
            row.amount = std::fabs(facts.empty() ? calcInvoice(record, state.config).total : facts[i]->total);
            row.currency = util::str(record, "currency");
            if (row.currency.empty())
                row.currency = baseCurrencyOf(state);
            // A row is partly paid only when it is an unpaid plain invoice with some amount
            // received.
            if (!row.creditNote && !row.isTemplate && row.status != InvoiceStatus::Paid)
                row.partlyPaid = (facts.empty() ? amountReceived(record) : facts[i]->received) > 0;
            row.selected = selected.contains(row.id);
            list.visibleIds.push_back(row.id);
            list.rows.push_back(std::move(row));
        }
        // Filled after the loop: views taken while visibleIds was still growing could dangle after
        // it reallocates.
        visible.insert(list.visibleIds.begin(), list.visibleIds.end());

        // Selected rows that are no longer shown are dropped, so a batch action never touches what the user cannot see.
        for (const std::string& id : query.selectedIds)
            if (visible.contains(id)
                && std::find(list.selectedIds.begin(), list.selectedIds.end(), id) == list.selectedIds.end())
                list.selectedIds.push_back(id);

        // The selected ids are now unique and all visible, so an equal count means every visible
        // row is selected.
        list.selection.shown = !list.rows.empty();
        list.selection.selectedCount = list.selectedIds.size();
        list.selection.allVisibleSelected = !list.rows.empty() && list.selectedIds.size() == list.visibleIds.size();
        // Counts use the stored status, not the computed one: only a stored "paid" makes an
        // invoice non-payable. Ids of records that no longer exist are skipped.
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
    }

}

std::optional<InvoiceFilter> parseInvoiceFilter(std::string_view name)
{
    // Returns nullopt for unknown names, so a stored filter from elsewhere never casts to an
    // invalid enum value.
    for (std::size_t i = 0; i < std::size(FILTER_NAMES); ++i)
        if (FILTER_NAMES[i] == name)
            return static_cast<InvoiceFilter>(i);
    return std::nullopt;
}

std::string_view filterName(InvoiceFilter filter) { return FILTER_NAMES[static_cast<std::size_t>(filter)]; }

bool invoiceMatchesSearch(const Json& invoice, const Json* client, std::string_view query)
{
    // A query that is empty after trimming and folding matches every record.
    std::string folded = util::foldForSearch(util::trim(query));
    if (folded.empty())
        return true;
    return matchesSearch(invoice, client, folded, util::alnumKey(folded));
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
    // Indexed by record position, so creditedByPosition's results line up with state.invoices.
    std::vector<CreditFacts> facts(state.invoices.size());
    // Owns the number texts the facts' views point into. It is sized once up front, so the views
    // stay valid.
    std::vector<std::string> texts(state.invoices.size() * 3);
    for (std::size_t i = 0; i < state.invoices.size(); ++i) {
        const Json& record = state.invoices[i];
        // Non-objects and templates keep default facts and take part in neither side.
        if (!record.is_object() || isTemplate(record))
            continue;
        CreditFacts& fact = facts[i];
        fact.credit = isCreditNote(record);
        fact.document = !fact.credit;
        fact.id = stringView(record, "id");
        fact.relatedId = stringView(record, "relatedInvoiceId");
        texts[3 * i] = util::text(record, "number");
        texts[3 * i + 1] = util::text(record, "relatedInvoiceNumber");
        fact.number = texts[3 * i];
        fact.relatedNumber = texts[3 * i + 1];
        if (fact.credit)
            fact.total = calcInvoice(record, state.config).total;
    }
    std::vector<double> credited = creditedByPosition(facts);
    for (std::size_t i = 0; i < state.invoices.size(); ++i) {
        const Json& record = state.invoices[i];
        // Only plain invoices are counted. A credit note shows up only through what it takes off
        // its invoice.
        if (!record.is_object() || isTemplate(record) || isCreditNote(record))
            continue;
        ++figures.count;
        std::string_view currency = stringView(record, "currency");
        // An invoice in another currency is counted but left out of every sum, because amounts in
        // different currencies cannot be added.
        if (!currency.empty() && currency != figures.baseCurrency) {
            ++figures.foreignCount;
            continue;
        }
        double amount = calcInvoice(record, state.config).total;
        total += amount;
        // What is still owed after payments and the credits against this invoice. Only overdue
        // invoices add their owed amount to `overdue`.
        double owed = invoiceBalance(record, amount, credited[i]).owed;
        outstanding += owed;
        if (getInvoiceStatus(record, today) == InvoiceStatus::Overdue)
            overdue += owed;
    }
    // Sums are rounded once, after all invoices have been added.
    figures.total = util::roundCents(total);
    figures.outstanding = util::roundCents(outstanding);
    figures.overdue = util::roundCents(overdue);
    return figures;
}

InvoiceListModel buildInvoiceList(const model::State& state, const ListQuery& query)
{
    InvoiceListModel list;
    ClientIndex clients(state);

    // Everything the filters, sort and search need, gathered in one pass over each record.
    struct Entry {
        const Json* record;
        std::string_view key; // date for documents, number for templates
        bool credit;
        const Json* snapshot;
        std::string_view clientId;
    };
    std::vector<Entry> documents;
    std::vector<Entry> templates;
    // Built only when a credit-note row or the selection needs a record by id.
    std::unordered_map<std::string_view, const Json*> byId;
    // Built lazily on the first lookup. With duplicate ids, the first record wins. Its views point
    // into state.invoices.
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
                    // Only the exact text "credit_note" marks a credit note.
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
            // A template sorts by number and never counts towards the credit or reminder totals.
            if (isTemplateRecord) {
                entry.key = number;
                templates.push_back(entry);
                continue;
            }
            documents.push_back(entry);
            // These counts cover every issued document, whatever the filter, so the filter buttons
            // can be shown or hidden.
            if (entry.credit)
                ++list.creditCount;
            else if (query.reminders.isDue && query.reminders.isDue(record))
                ++list.toRemindCount;
        }
    }
    // Newest first; equal dates keep their stored order.
    std::stable_sort(documents.begin(), documents.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });
    // Templates sort by ascending number text.
    std::stable_sort(templates.begin(), templates.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    list.issuedCount = documents.size();
    list.templateCount = templates.size();
    // The ToRemind filter stays visible while it is active, even when nothing is left to remind,
    // so the user can leave it.
    list.showToRemindFilter = list.toRemindCount > 0 || query.filter == InvoiceFilter::ToRemind;
    list.showKindFilters = list.creditCount > 0;
    list.showTemplatesFilter = list.templateCount > 0;

    // The Templates filter lists templates only; every other filter lists issued documents.
    const std::vector<Entry>& source = query.filter == InvoiceFilter::Templates ? templates : documents;
    std::string foldedQuery = util::foldForSearch(util::trim(query.search));
    // The letters-and-digits form of the query. It is empty when the query holds no letters or
    // digits, and then number matching is skipped.
    std::string alnumQuery = util::alnumKey(foldedQuery);
    list.searchActive = !foldedQuery.empty();

    std::vector<const Json*> matches;
    matches.reserve(source.size());
    for (const Entry& entry : source) {
        if (!filterKeeps(query.filter, *entry.record, entry.credit, query))
            continue;
        // filterCount counts matches before the search, and matchCount after it.
        ++list.filterCount;
        if (list.searchActive
            && !matchesSearch(*entry.record, entry.snapshot ? entry.snapshot : clients.byClientId(entry.clientId),
                foldedQuery, alnumQuery))
            continue;
        matches.push_back(entry.record);
    }
    list.matchCount = matches.size();

    // An empty facts vector tells fillRows to compute status and totals itself.
    fillRows(list, state, query, matches, {}, clients, findById);
    // Precomputed figures passed in the query are reused rather than computed again.
    list.figures = query.figures ? *query.figures : invoiceListFigures(state, query.today);
    list.empty = list.rows.empty();
    return list;
}

void InvoiceListIndex::refresh(const model::State& state, std::string_view today)
{
    m_rebuilt = 0;
    // calcInvoice reads the profile: another profile prepares every total again.
    std::uint64_t configStamp = hashJson(state.config);
    // The profile's hash is compared with the last one. A different profile discards every
    // prepared entry.
    bool keepNone = configStamp != m_configStamp;
    // A new day changes statuses only, so entries that are kept get only their status recomputed.
    bool dayChanged = today != m_today;
    m_configStamp = configStamp;
    m_today = std::string(today);

    ClientIndex clients(state);
    std::size_t count = state.invoices.is_array() ? state.invoices.size() : 0;

    // The stamps first, in one pass over each record's members (a keyed lookup would scan them again).
    struct Seen {
        // The record's content hash, extended with the live client when the record has no
        // snapshot.
        std::uint64_t stamp = 0;
        std::string_view id;
        const Json* client = nullptr;
        bool object = false;
    };
    std::vector<Seen> seen(count);
    // allKept starts true only when nothing forces a rebuild and the count still matches, so
    // m_entries[i] can be read below. The && short-circuits once it is false.
    bool allKept = !keepNone && count == m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Json& record = state.invoices[i];
        Seen& look = seen[i];
        if (!record.is_object()) {
            // A non-object record is kept only when its slot was a non-object before as well.
            allKept = allKept && !m_entries[i].object;
            continue;
        }
        look.object = true;
        // The hash starts from the object type, then chains each key and its value in member
        // order. Reordering members therefore changes the stamp as well.
        std::uint64_t h = mix(HASH_SEED, static_cast<std::uint64_t>(Json::value_t::object) + 1);
        const Json* snapshot = nullptr;
        std::string_view clientId;
        bool idSeen = false;
        for (const auto& member : record.get_ref<const Json::object_t&>()) {
            std::string_view key = member.first;
            const Json& value = member.second;
            h = hashJson(value, hashBytes(key, h));
            // The first member of a name is the one util::field reads.
            if (key == "id" && !idSeen) {
                idSeen = true;
                if (value.is_string())
                    look.id = value.get_ref<const std::string&>();
            } else if (key == "clientSnapshot" && !snapshot) {
                snapshot = &value;
            } else if (key == "clientId" && clientId.empty() && value.is_string()) {
                clientId = value.get_ref<const std::string&>();
            }
        }
        // The member count is mixed in last, so records whose members hash the same in sequence
        // but differ in number still differ.
        h = mix(h, record.size());
        if (snapshot && snapshot->is_object()) {
            look.client = snapshot;
        } else {
            // Without a snapshot the row shows the live client: its name and city belong to the entry.
            look.client = clients.byClientId(clientId);
            // Without any client, a fixed constant is mixed in, so a record whose client
            // disappears gets a new stamp.
            h = look.client
                ? hashJson(util::field(*look.client, "city"), hashJson(util::field(*look.client, "name"), h))
                : mix(h, 0x6e6f6e65ULL);
        }
        look.stamp = h;
        // An entry is kept only when it was an object, its stamp is equal and its id is unchanged.
        allKept = allKept && m_entries[i].object && m_entries[i].stamp == h && m_entries[i].id == look.id;
    }

    // Fast path: every slot matches, so only the statuses are refreshed on a new day, and the
    // orders and positions stay as they are.
    if (allKept) {
        if (dayChanged)
            for (std::size_t i = 0; i < count; ++i)
                if (m_entries[i].object)
                    m_entries[i].status = getInvoiceStatus(state.invoices[i], today);
        return;
    }

    // Something changed: keep what still matches (by position, else by id), prepare the rest.
    std::vector<Entry> previous = std::move(m_entries);
    // Marks previous entries already moved into a new slot, so two records never take the same
    // one.
    std::vector<bool> taken(previous.size(), false);
    m_entries.clear();
    m_entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Seen& look = seen[i];
        if (!look.object)
            continue;
        const Json& record = state.invoices[i];
        Entry& entry = m_entries[i];
        std::ptrdiff_t kept = -1;
        if (!keepNone) {
            // A previous entry is reused when it is unclaimed, was an object, and has the same
            // stamp and id.
            auto same = [&](std::size_t at) {
                return at < previous.size() && !taken[at] && previous[at].object && previous[at].stamp == look.stamp
                    && previous[at].id == look.id;
            };
            // The same position is tried first. Otherwise the entry is found through its id's old
            // position, which keeps entries when records were inserted or removed before it.
            if (same(i)) {
                kept = static_cast<std::ptrdiff_t>(i);
            } else if (auto found = m_positions.find(std::string(look.id));
                       found != m_positions.end() && same(found->second)) {
                kept = static_cast<std::ptrdiff_t>(found->second);
            }
        }
        if (kept >= 0) {
            entry = std::move(previous[static_cast<std::size_t>(kept)]);
            taken[static_cast<std::size_t>(kept)] = true;
            if (dayChanged)
                entry.status = getInvoiceStatus(record, today);
            continue;
        }
        // Records with no usable previous entry are prepared from scratch. m_rebuilt counts them.
        prepareEntry(entry, record, look.client, state.config, today);
        entry.stamp = look.stamp;
        ++m_rebuilt;
    }

    // Positions and both orders are rebuilt from the new slots. With duplicate ids, m_positions
    // keeps the first position.
    m_positions.clear();
    m_documents.clear();
    m_templates.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (!entry.object)
            continue;
        m_positions.emplace(entry.id, i);
        (entry.isTemplate ? m_templates : m_documents).push_back(i);
    }
    // Newest first; equal dates keep their stored order. Templates by number.
    std::stable_sort(m_documents.begin(), m_documents.end(),
        [this](std::size_t a, std::size_t b) { return m_entries[a].sortKey > m_entries[b].sortKey; });
    // Templates sort by ascending number, the same order as buildInvoiceList.
    std::stable_sort(m_templates.begin(), m_templates.end(),
        [this](std::size_t a, std::size_t b) { return m_entries[a].sortKey < m_entries[b].sortKey; });
}

std::ptrdiff_t InvoiceListIndex::positionOf(std::string_view id) const
{
    // Returns -1 for an id not in the index.
    auto found = m_positions.find(std::string(id));
    return found == m_positions.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

InvoiceListModel buildInvoiceList(const model::State& state, const ListQuery& query, InvoiceListIndex& index)
{
    // Must run first: entries, orders and positions below are read from the refreshed index, which
    // indexes state.invoices by position.
    index.refresh(state, query.today);
    InvoiceListModel list;
    ClientIndex clients(state);
    const auto& entries = index.entries();

    // The same counts as the non-indexed path, but the credit flag comes from the entry.
    for (std::size_t position : index.documentOrder()) {
        if (entries[position].credit)
            ++list.creditCount;
        else if (query.reminders.isDue && query.reminders.isDue(state.invoices[position]))
            ++list.toRemindCount;
    }
    list.issuedCount = index.documentOrder().size();
    list.templateCount = index.templateOrder().size();
    list.showToRemindFilter = list.toRemindCount > 0 || query.filter == InvoiceFilter::ToRemind;
    list.showKindFilters = list.creditCount > 0;
    list.showTemplatesFilter = list.templateCount > 0;

    const std::vector<std::size_t>& source
        = query.filter == InvoiceFilter::Templates ? index.templateOrder() : index.documentOrder();
    std::string foldedQuery = util::foldForSearch(util::trim(query.search));
    std::string alnumQuery = util::alnumKey(foldedQuery);
    list.searchActive = !foldedQuery.empty();
    // The prepared text separates fields with '\0'; a query holding one is matched field by field instead.
    bool fieldByField = foldedQuery.find('\0') != std::string::npos;

    // `matches` and `facts` grow together, so fillRows reads the entry at the same index as its
    // record.
    std::vector<const Json*> matches;
    std::vector<const InvoiceListIndex::Entry*> facts;
    matches.reserve(source.size());
    facts.reserve(source.size());
    for (std::size_t position : source) {
        const auto& entry = entries[position];
        const Json& record = state.invoices[position];
        if (!filterKeepsEntry(query.filter, entry, record, query))
            continue;
        ++list.filterCount;
        if (list.searchActive) {
            // The prepared text is searched in one find. Like matchesSearch, the
            // letters-and-digits number key is the fallback.
            bool found = fieldByField ? matchesSearch(record, clients.forInvoice(record), foldedQuery, alnumQuery)
                                      : entry.searchText.find(foldedQuery) != std::string::npos
                    || (!alnumQuery.empty() && entry.hasNumber
                        && entry.numberAlnum.find(alnumQuery) != std::string::npos);
            if (!found)
                continue;
        }
        matches.push_back(&record);
        facts.push_back(&entry);
    }
    list.matchCount = matches.size();

    // Lookups go through the index's positions, so no map of ids has to be built here.
    auto findById = [&](std::string_view id) -> const Json* {
        std::ptrdiff_t position = index.positionOf(id);
        return position < 0 ? nullptr : &state.invoices[static_cast<std::size_t>(position)];
    };
    fillRows(list, state, query, matches, facts, clients, findById);

    if (query.figures) {
        list.figures = *query.figures;
    } else {
        // The same sums as invoiceListFigures, in the same order, from the prepared totals.
        ListFigures& figures = list.figures;
        // Both loops run in record order, with the same skips and the same order of additions as
        // invoiceListFigures, so rounding the sums gives the same figures.
        figures.baseCurrency = baseCurrencyOf(state);
        double total = 0;
        double outstanding = 0;
        double overdue = 0;
        std::vector<CreditFacts> facts(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (!entry.object || entry.isTemplate)
                continue;
            // Only credit notes carry their total into the facts; invoices' totals are read from
            // their entries in the second loop.
            facts[i] = { !entry.credit, entry.credit, entry.id, entry.number, entry.relatedId, entry.relatedNumber,
                entry.credit ? entry.total : 0 };
        }
        std::vector<double> credited = creditedByPosition(facts);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (!entry.object || entry.isTemplate || entry.credit)
                continue;
            ++figures.count;
            if (!entry.currency.empty() && entry.currency != figures.baseCurrency) {
                ++figures.foreignCount;
                continue;
            }
            total += entry.total;
            // The invoiceBalance overload taking the stored paid flag and prepared received
            // amount, so the record is not read again.
            double owed = invoiceBalance(entry.storedPaid, entry.total, credited[i], entry.received).owed;
            outstanding += owed;
            if (entry.status == InvoiceStatus::Overdue)
                overdue += owed;
        }
        figures.total = util::roundCents(total);
        figures.outstanding = util::roundCents(outstanding);
        figures.overdue = util::roundCents(overdue);
    }
    list.empty = list.rows.empty();
    return list;
}

void pruneInvoiceSelection(std::vector<std::string>& selected, const InvoiceListModel& list)
{
    // The model's selection is already limited to visible, existing rows and has no duplicates, so
    // it replaces the caller's selection as it is.
    selected = list.selectedIds;
}

void toggleInvoiceSelection(std::vector<std::string>& selected, std::string_view id)
{
    // Adds the id when absent and removes it when present. Repeated toggles therefore never add
    // duplicates.
    auto it = std::find(selected.begin(), selected.end(), id);
    if (it == selected.end())
        selected.emplace_back(id);
    else
        selected.erase(it);
}

void selectAllInvoices(std::vector<std::string>& selected, const std::vector<std::string>& visibleIds)
{
    // Selects exactly the rows shown on the current page range, dropping any selection outside it.
    selected = visibleIds;
}

void clearInvoiceSelection(std::vector<std::string>& selected) { selected.clear(); }

}
