/*
 * Checks buildInvoiceList, which turns the stored invoices and clients plus a ListQuery (filter,
 * search text, page, today, selection and reminder hooks) into an InvoiceListModel of rows,
 * counts, figures and selection state. A six-record fixture with open, overdue, paid, credit-note,
 * foreign-currency and template records drives tables of search and filter expectations, then
 * figures, row content, paging and the selection helpers that edit the caller's own id vector. The
 * InvoiceListIndex tests call the same function with a reusable index and require results
 * identical to the unindexed path, while rebuiltLastRefresh shows that only changed records are
 * prepared again.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/access.h"
#include "core/util/json.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::invoicing;

namespace {

// Fixed reference day for the overdue checks: "late" (due 2026-02-09) and "eur" (due 2026-03-01)
// are past it, "open" (due 2026-03-31) is not.
constexpr const char* TODAY = "2026-03-15";

// Fails the current test on invalid JSON yet returns a null Json so the test can continue.
Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// A small year of documents: open, overdue, paid, a credit note, a foreign-currency invoice and a template.
State fixture()
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    // c2 is Rossi in Lugano; "open" points at c2 but carries a snapshot of c1, which the snapshot
    // tests rely on.
    state.clients
        = parse(R"([{"id":"c1","name":"Müller AG","city":"Zürich"},{"id":"c2","name":"Rossi SA","city":"Lugano"}])");
    // Dates run from 2026-01-10 to 2026-03-20, so the All list orders open, eur, cn, paid, late
    // newest first; the template stays out of every filter but Templates. The credit note stores
    // the stale number F-OLD for the invoice it relates to, and "late" already has one level-1
    // reminder.
    state.invoices = parse(R"([
      {"id":"open","kind":"invoice","number":"F-2026-0141","date":"2026-03-01","dueDate":"2026-03-31","clientId":"c2",
       "clientSnapshot":{"id":"c1","name":"Müller AG","city":"Zürich"},"status":"open","notes":"",
       "items":[{"description":"Gartenpflege Frühling","qty":1,"price":1000,"vatRate":8.1,"code":"GP-01"}]},
      {"id":"late","kind":"invoice","number":"F-2026-0100","date":"2026-01-10","dueDate":"2026-02-09","clientId":"c2","status":"open",
       "items":[{"description":"Beratung","qty":2,"price":100,"vatRate":0}],"reminders":[{"level":1,"date":"2026-02-20"}]},
      {"id":"paid","kind":"invoice","number":"F-2026-0120","date":"2026-02-01","dueDate":"2026-03-03","clientId":"c2","status":"paid",
       "items":[{"description":"Webseite","qty":1,"price":500,"vatRate":0}]},
      {"id":"cn","kind":"credit_note","number":"NC-2026-0001","date":"2026-02-15","dueDate":"","clientId":"c2","status":"paid",
       "relatedInvoiceId":"paid","relatedInvoiceNumber":"F-OLD","items":[{"description":"Gutschrift","qty":1,"price":100,"vatRate":0}]},
      {"id":"eur","kind":"invoice","number":"F-2026-0130","date":"2026-02-20","dueDate":"2026-03-01","clientId":"c2","status":"open",
       "currency":"EUR","items":[{"description":"Export","qty":1,"price":300,"vatRate":0}]},
      {"id":"tpl","kind":"invoice","number":"","isTemplate":true,"date":"2026-03-20","clientId":"c1","status":"open",
       "items":[{"description":"Abo","qty":1,"price":10,"vatRate":0}]}
    ])");
    return state;
}

// Builds a query with TODAY set; page 1 and an empty search are the defaults.
ListQuery query(InvoiceFilter filter = InvoiceFilter::All, std::string search = {}, std::size_t page = 1)
{
    ListQuery q;
    q.filter = filter;
    q.search = std::move(search);
    q.page = page;
    q.today = TODAY;
    return q;
}

// Row ids in display order, for comparing with the expected lists.
std::vector<std::string> ids(const InvoiceListModel& list)
{
    std::vector<std::string> out;
    for (const auto& row : list.rows)
        out.push_back(row.id);
    return out;
}

}

struct SearchCase {
    const char* name;
    const char* query;
    std::vector<std::string> expected;
};

// Searches fold case and umlauts both ways ("muller" and "MÜLLER" find Müller), trim spaces, match
// a digits-only query against the digits of a number, and reach line descriptions, line codes and
// the live client's city. "f-2026-01" matches the four invoice numbers containing it but not
// NC-2026-0001; "lugano" misses "open", whose snapshot city is Zürich.
const std::vector<SearchCase> kSearchCases = {
    { "plain_muller_finds_umlaut_snapshot", "muller", { "open" } },
    { "upper_case_with_umlaut", "  MÜLLER ", { "open" } },
    { "digits_only_number", "20260141", { "open" } },
    { "number_as_written", "f-2026-01", { "open", "eur", "paid", "late" } },
    { "line_description_word", "frühling", { "open" } },
    { "line_code", "gp-01", { "open" } },
    { "city_of_live_client", "lugano", { "eur", "cn", "paid", "late" } },
    { "no_match", "xyz", {} },
    { "punctuation_only_query_does_not_match_everything", "#", {} },
};

TEST(InvoiceList, SearchTable)
{
    State state = fixture();
    for (const auto& c : kSearchCases) {
        SCOPED_TRACE(c.name);
        InvoiceListModel list = buildInvoiceList(state, query(InvoiceFilter::All, c.query));
        EXPECT_EQ(ids(list), c.expected);
        EXPECT_TRUE(list.searchActive);
        EXPECT_EQ(list.matchCount, c.expected.size());
        // filterCount stays 5 under every search: it counts what the All filter admits, the
        // template excluded, before the search narrows it.
        EXPECT_EQ(list.filterCount, 5u);
    }
}

TEST(InvoiceList, SnapshotWinsOverLiveClient)
{
    State state = fixture();
    // "open" points at c2 (Rossi) but its snapshot says Müller: the snapshot is what the document shows.
    InvoiceListModel list = buildInvoiceList(state, query(InvoiceFilter::All, "rossi"));
    EXPECT_EQ(std::count(list.visibleIds.begin(), list.visibleIds.end(), "open"), 0);
}

struct FilterCase {
    InvoiceFilter filter;
    std::vector<std::string> expected;
};

TEST(InvoiceList, FilterTableAndOrder)
{
    State state = fixture();
    // Open leaves out open records already past their due date, which land in Overdue instead;
    // Invoices leaves out the credit note; ToRemind stays empty without reminder hooks.
    const FilterCase cases[] = {
        { InvoiceFilter::All, { "open", "eur", "cn", "paid", "late" } },
        { InvoiceFilter::Open, { "open" } },
        { InvoiceFilter::Overdue, { "eur", "late" } },
        { InvoiceFilter::Paid, { "paid" } },
        { InvoiceFilter::Invoices, { "open", "eur", "paid", "late" } },
        { InvoiceFilter::Credit, { "cn" } },
        { InvoiceFilter::Templates, { "tpl" } },
        { InvoiceFilter::ToRemind, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(filterName(c.filter)));
        EXPECT_EQ(ids(buildInvoiceList(state, query(c.filter))), c.expected);
        // filterName and parseInvoiceFilter round-trip for every filter, and an unknown name gives
        // no value.
        EXPECT_EQ(parseInvoiceFilter(filterName(c.filter)), c.filter);
    }
    EXPECT_FALSE(parseInvoiceFilter("bogus").has_value());
}

TEST(InvoiceList, ReminderHooksDriveToRemind)
{
    State state = fixture();
    ListQuery q = query(InvoiceFilter::ToRemind);
    // The hooks decide reminder state per record: only "late" is due, any record may take another
    // reminder, and 34 is the day count from its due date 2026-02-09 to TODAY.
    q.reminders.isDue = [](const Json& record) { return fenira::util::str(record, "id") == "late"; };
    q.reminders.canTakeAnother = [](const Json&) { return true; };
    q.reminders.daysOverdue = [](const Json& record) { return fenira::util::str(record, "id") == "late" ? 34 : 0; };
    InvoiceListModel list = buildInvoiceList(state, q);
    EXPECT_EQ(ids(list), std::vector<std::string> { "late" });
    EXPECT_EQ(list.toRemindCount, 1u);
    EXPECT_TRUE(list.showToRemindFilter);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_TRUE(list.rows[0].reminderDue);
    // The level comes from the record's reminders array, whose single entry is level 1.
    EXPECT_EQ(list.rows[0].reminderLevel, 1);
    EXPECT_EQ(list.rows[0].daysOverdue, 34);

    q.selectedIds = { "late" };
    // A selected record that the hooks call due counts as remindable.
    EXPECT_EQ(buildInvoiceList(state, q).selection.remindableCount, 1u);

    // Without the hooks the filter button hides unless it is the active filter.
    EXPECT_FALSE(buildInvoiceList(state, query(InvoiceFilter::All)).showToRemindFilter);
    EXPECT_TRUE(buildInvoiceList(state, query(InvoiceFilter::ToRemind)).showToRemindFilter);
}

TEST(InvoiceList, SelectionPrunedToVisibleRows)
{
    State state = fixture();
    std::vector<std::string> selected;
    // The list as the screen builds it: the caller's ticks go into the query.
    auto listOf = [&](InvoiceFilter filter) {
        ListQuery q = query(filter);
        q.selectedIds = selected;
        return buildInvoiceList(state, q);
    };
    InvoiceListModel paid = listOf(InvoiceFilter::Paid);
    // selectAllInvoices copies the visible ids into the caller's vector, here just "paid".
    selectAllInvoices(selected, paid.visibleIds);
    EXPECT_EQ(selected, std::vector<std::string> { "paid" });
    EXPECT_TRUE(listOf(InvoiceFilter::Paid).selection.allVisibleSelected);

    // Under Open, "paid" is not visible: the model drops it from its selection and no row is
    // ticked, while the caller's vector keeps it until pruneInvoiceSelection removes ids the model
    // did not keep.
    InvoiceListModel open = listOf(InvoiceFilter::Open);
    EXPECT_TRUE(open.selectedIds.empty());
    EXPECT_FALSE(open.rows[0].selected);
    pruneInvoiceSelection(selected, open);
    EXPECT_TRUE(selected.empty());

    // Toggling adds an id when absent and removes it when present, as the second toggle of "open"
    // below shows.
    toggleInvoiceSelection(selected, "open");
    toggleInvoiceSelection(selected, "late");
    InvoiceListModel all = listOf(InvoiceFilter::All);
    EXPECT_EQ(all.selection.selectedCount, 2u);
    // "open" and "late" are both unpaid, so both are payable; five rows are visible, so not all
    // are selected.
    EXPECT_EQ(all.selection.payableCount, 2u);
    EXPECT_FALSE(all.selection.allVisibleSelected);
    toggleInvoiceSelection(selected, "open");
    EXPECT_EQ(selected, std::vector<std::string> { "late" });
    clearInvoiceSelection(selected);
    EXPECT_TRUE(selected.empty());
}

TEST(InvoiceList, FiguresInBaseCurrencyWithForeignNote)
{
    State state = fixture();
    InvoiceListModel list = buildInvoiceList(state, query(InvoiceFilter::All, "müller"));
    const ListFigures& figures = list.figures;
    // The figures ignore filter and search; the credit note and the template never count.
    EXPECT_EQ(figures.count, 4u);
    EXPECT_EQ(figures.foreignCount, 1u);
    EXPECT_EQ(figures.baseCurrency, "CHF");
    // Only base-currency invoices add up: open 1081 (1000 plus 8.1% VAT), late 200 and paid 500;
    // the EUR 300 only raises foreignCount.
    EXPECT_DOUBLE_EQ(figures.total, 1081 + 200 + 500);
    // Outstanding leaves out the paid invoice; overdue keeps only "late", since the overdue "eur"
    // is foreign.
    EXPECT_DOUBLE_EQ(figures.outstanding, 1081 + 200);
    EXPECT_DOUBLE_EQ(figures.overdue, 200);
    // issuedCount includes the credit note but not the template.
    EXPECT_EQ(list.issuedCount, 5u);
    EXPECT_EQ(list.creditCount, 1u);
    EXPECT_TRUE(list.showKindFilters);
    EXPECT_EQ(list.templateCount, 1u);
    EXPECT_TRUE(list.showTemplatesFilter);
}

// "Outstanding" and "Overdue" count what is still owed: a payment on account, paid instalments and a credit note
// come off, and the partly paid invoice says so in its row.
TEST(InvoiceList, FiguresCountWhatIsStillOwed)
{
    State state = fixture();
    state.invoices[0]["paidAmount"] = 81; // open, 1081
    state.invoices[1]["paymentSchedule"] = parse(R"({"enabled":true,"installments":[
        {"date":"2026-02-01","amount":50,"paid":true},{"date":"2026-03-01","amount":150,"paid":false}]})"); // late, 200
    // cn2 points at F-2026-0141 by number only, yet its 100 still comes off "open".
    state.invoices.push_back(parse(R"({"id":"cn2","kind":"credit_note","number":"NC-2026-0002","date":"2026-03-05",
        "status":"paid","relatedInvoiceNumber":"F-2026-0141","items":[{"qty":1,"price":100,"vatRate":0}]})"));
    InvoiceListIndex index;
    // The index is used only on the second pass; both passes must reach the same figures and row
    // flags.
    for (bool indexed : { false, true }) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        InvoiceListModel list = indexed ? buildInvoiceList(state, query(), index) : buildInvoiceList(state, query());
        EXPECT_DOUBLE_EQ(list.figures.total, 1081 + 200 + 500);
        // Trace: open 1081 less the 81 received and the 100 credit note is 900; late 200 less its
        // paid 50 instalment is 150; 1050 outstanding, of which late's 150 is overdue, while total
        // keeps the invoiced amounts.
        EXPECT_DOUBLE_EQ(list.figures.outstanding, (1081 - 81 - 100) + (200 - 50));
        EXPECT_DOUBLE_EQ(list.figures.overdue, 200 - 50);
        for (const auto& row : list.rows)
            EXPECT_EQ(row.partlyPaid, row.id == "open" || row.id == "late") << row.id;
    }
}

TEST(InvoiceList, RowContent)
{
    State state = fixture();
    InvoiceListModel list = buildInvoiceList(state, query());
    // Dereferences the found row without a check, so every id asked for must be in the All list.
    auto row = [&](const char* id) {
        return *std::find_if(list.rows.begin(), list.rows.end(), [&](const InvoiceRow& r) { return r.id == id; });
    };
    // The foreign invoice shows its own currency and the unconverted 300.
    EXPECT_EQ(row("eur").currency, "EUR");
    EXPECT_DOUBLE_EQ(row("eur").amount, 300);
    EXPECT_EQ(row("open").clientName, "Müller AG");
    EXPECT_EQ(row("open").clientCity, "Zürich");
    // An open invoice past its due date gets status Overdue in its row.
    EXPECT_EQ(row("late").status, InvoiceStatus::Overdue);
    InvoiceRow credit = row("cn");
    EXPECT_TRUE(credit.creditNote);
    EXPECT_DOUBLE_EQ(credit.amount, 100);
    EXPECT_TRUE(credit.relatedExists);
    EXPECT_EQ(credit.relatedNumber, "F-2026-0120"); // the related invoice's current number
    EXPECT_EQ(credit.reminderLevel, 0);

    // Erases by position; index 2 is "paid", the invoice the credit note relates to.
    state.invoices.erase(2); // the related invoice goes
    InvoiceListModel after = buildInvoiceList(state, query(InvoiceFilter::Credit));
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_FALSE(after.rows[0].relatedExists);
    // Without the related invoice the row falls back to the number stored on the credit note.
    EXPECT_EQ(after.rows[0].relatedNumber, "F-OLD");
}

TEST(InvoiceList, PagingAndEmptyState)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    // An empty book gives the empty state and hides the selection bar.
    InvoiceListModel none = buildInvoiceList(state, query());
    EXPECT_TRUE(none.empty);
    EXPECT_FALSE(none.selection.shown);

    // 450 open invoices on one date, numbered F-2026-0001 to F-2026-0450, so order depends only on
    // storage.
    for (int i = 0; i < 450; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "F-2026-%04d", i + 1);
        state.invoices.push_back(Json { { "id", "i" + std::to_string(i) }, { "kind", "invoice" }, { "number", number },
            { "date", "2026-01-01" }, { "status", "open" }, { "items", Json::array() } });
    }
    struct Case {
        std::size_t page, rows, hidden;
    };
    // Each page adds 200 rows: page 2 shows 400, page 3 all 450, a page past the end also 450, and
    // page 0 acts as page 1; hiddenCount is 450 minus the rows shown, e.g. 250 on page 1.
    for (Case c :
        { Case { 1, 200, 250 }, Case { 2, 400, 50 }, Case { 3, 450, 0 }, Case { 9, 450, 0 }, Case { 0, 200, 250 } }) {
        SCOPED_TRACE(c.page);
        InvoiceListModel list = buildInvoiceList(state, query(InvoiceFilter::All, {}, c.page));
        EXPECT_EQ(list.rows.size(), c.rows);
        EXPECT_EQ(list.visibleIds.size(), c.rows);
        EXPECT_EQ(list.hiddenCount, c.hidden);
        EXPECT_EQ(list.matchCount, 450u);
    }
    // Equal dates keep their stored order.
    InvoiceListModel first = buildInvoiceList(state, query());
    EXPECT_EQ(first.rows.front().id, "i0");
    EXPECT_EQ(first.rows.back().id, "i199");

    // A selection on page 2 disappears when only page 1 is shown.
    ListQuery firstPage = query();
    firstPage.selectedIds = { "i300", "i5" };
    // "i300" lies beyond the 200 rows of page 1, so only "i5" survives; with two pages 400 rows
    // show and both stay.
    EXPECT_EQ(buildInvoiceList(state, firstPage).selectedIds, std::vector<std::string> { "i5" });
    ListQuery twoPages = query(InvoiceFilter::All, {}, 2);
    twoPages.selectedIds = firstPage.selectedIds;
    EXPECT_EQ(buildInvoiceList(state, twoPages).selectedIds, (std::vector<std::string> { "i300", "i5" }));
}

namespace {

// Everything the screen reads from the model, compared between the prepared and the unprepared way.
void expectSameList(const InvoiceListModel& indexed, const InvoiceListModel& plain)
{
    EXPECT_EQ(ids(indexed), ids(plain));
    EXPECT_EQ(indexed.visibleIds, plain.visibleIds);
    EXPECT_EQ(indexed.selectedIds, plain.selectedIds);
    EXPECT_EQ(indexed.matchCount, plain.matchCount);
    EXPECT_EQ(indexed.filterCount, plain.filterCount);
    EXPECT_EQ(indexed.hiddenCount, plain.hiddenCount);
    EXPECT_EQ(indexed.searchActive, plain.searchActive);
    EXPECT_EQ(indexed.issuedCount, plain.issuedCount);
    EXPECT_EQ(indexed.toRemindCount, plain.toRemindCount);
    EXPECT_EQ(indexed.creditCount, plain.creditCount);
    EXPECT_EQ(indexed.templateCount, plain.templateCount);
    EXPECT_EQ(indexed.figures.count, plain.figures.count);
    EXPECT_DOUBLE_EQ(indexed.figures.total, plain.figures.total);
    EXPECT_DOUBLE_EQ(indexed.figures.outstanding, plain.figures.outstanding);
    EXPECT_DOUBLE_EQ(indexed.figures.overdue, plain.figures.overdue);
    EXPECT_EQ(indexed.figures.foreignCount, plain.figures.foreignCount);
    EXPECT_EQ(indexed.selection.selectedCount, plain.selection.selectedCount);
    EXPECT_EQ(indexed.selection.payableCount, plain.selection.payableCount);
    EXPECT_EQ(indexed.empty, plain.empty);
    // ASSERT on the row count keeps the loop below from reading past the shorter list.
    ASSERT_EQ(indexed.rows.size(), plain.rows.size());
    for (std::size_t i = 0; i < plain.rows.size(); ++i) {
        const auto& a = indexed.rows[i];
        const auto& b = plain.rows[i];
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.clientName, b.clientName);
        EXPECT_EQ(a.clientCity, b.clientCity);
        EXPECT_EQ(a.relatedNumber, b.relatedNumber);
        EXPECT_EQ(a.relatedExists, b.relatedExists);
        EXPECT_EQ(a.status, b.status);
        EXPECT_DOUBLE_EQ(a.amount, b.amount);
        EXPECT_EQ(a.currency, b.currency);
        EXPECT_EQ(a.selected, b.selected);
        EXPECT_EQ(a.partlyPaid, b.partlyPaid);
    }
}

// The fixture plus the odd records a stored book may hold: a number stored as a number, a record that is not an
// object, a record without date.
State oddFixture()
{
    State state = fixture();
    // The number is a JSON number, the notes hold a NUL between two words, and the line
    // description is a number too.
    state.invoices.push_back(
        parse(R"({"id":"num","kind":"invoice","number":20260777,"date":"2026-03-02","status":"open",
        "notes":"Nachtrag\u0000Müller","items":[{"description":7,"qty":1,"price":20}]})"));
    // A bare string in the invoice array, not an object.
    state.invoices.push_back(Json("not a record"));
    state.invoices.push_back(parse(R"({"id":"nodate","kind":"invoice","number":"F-X","status":"open","items":[]})"));
    // Money received and credit notes, by id and by number.
    state.invoices[1]["paidAmount"] = 20;
    // Two credit notes, one relating by number and one by id, so both lookups are exercised.
    state.invoices.push_back(parse(R"({"id":"cnx","kind":"credit_note","number":"NC-X","date":"2026-03-03",
        "status":"paid","relatedInvoiceNumber":"F-2026-0141","items":[{"qty":1,"price":30,"vatRate":0}]})"));
    state.invoices.push_back(parse(R"({"id":"cny","kind":"credit_note","number":"NC-Y","date":"2026-03-04",
        "status":"paid","relatedInvoiceId":"late","items":[{"qty":1,"price":40,"vatRate":0}]})"));
    return state;
}

}

TEST(InvoiceListIndex, SameResultsAsBuildingFromScratch)
{
    State state = oddFixture();
    InvoiceListIndex index;
    // The two std::string(text, length) forms keep their embedded NUL, which a plain literal would
    // end at.
    std::vector<std::string> queries
        = { "", "muller", "20260141", "2026077", "f-2026-01", "frühling", "gp-01", "lugano", "xyz", "#", "7",
              "nachtrag", std::string("trag\0mül", 9), std::string("0777\0nach", 10), "  MÜLLER " };
    for (const auto& search : queries)
        for (auto filter : { InvoiceFilter::All, InvoiceFilter::Open, InvoiceFilter::Overdue, InvoiceFilter::Paid,
                 InvoiceFilter::Invoices, InvoiceFilter::Credit, InvoiceFilter::Templates }) {
            SCOPED_TRACE(search + " / " + std::string(filterName(filter)));
            ListQuery q = query(filter, search);
            // "gone" matches no record, so both paths must also drop an unknown id from the
            // selection.
            q.selectedIds = { "paid", "late", "gone" };
            // All 15 queries times 7 filters compare the indexed result field by field with the
            // unindexed one.
            expectSameList(buildInvoiceList(state, q, index), buildInvoiceList(state, q));
        }
    // A query holding the prepared text's field separator is still found inside one field, never across two
    // (the number 20260777 is followed by the notes "Nachtrag...").
    EXPECT_EQ(buildInvoiceList(state, query(InvoiceFilter::All, std::string("trag\0mül", 9)), index).visibleIds,
        std::vector<std::string> { "num" });
    // "0777\0nach" could only match across the number and the notes, so nothing is found.
    EXPECT_EQ(buildInvoiceList(state, query(InvoiceFilter::All, std::string("0777\0nach", 10)), index).matchCount, 0u);
    // The digits-only query also finds the number stored as a JSON number.
    EXPECT_EQ(buildInvoiceList(state, query(InvoiceFilter::All, "2026077"), index).visibleIds,
        std::vector<std::string> { "num" });
}

TEST(InvoiceListIndex, PreparesOnlyWhatChanged)
{
    State state = fixture();
    InvoiceListIndex index;
    buildInvoiceList(state, query(), index);
    // The first call prepares all six records, template included.
    EXPECT_EQ(index.rebuiltLastRefresh(), 6u);
    // Typing changes nothing in the data: nothing is prepared again.
    buildInvoiceList(state, query(InvoiceFilter::All, "mul"), index);
    EXPECT_EQ(index.rebuiltLastRefresh(), 0u);

    // Runs each search with the index and compares it with a fresh unindexed build, so every step
    // below also checks the index stays consistent.
    auto searchIds = [&](const char* text, InvoiceFilter filter = InvoiceFilter::All) {
        InvoiceListModel list = buildInvoiceList(state, query(filter, text), index);
        expectSameList(list, buildInvoiceList(state, query(filter, text)));
        return ids(list);
    };

    // An edited line description is found by its new words only.
    state.invoices[1]["items"][0]["description"] = "Planung";
    EXPECT_EQ(searchIds("planung"), std::vector<std::string> { "late" });
    // Only the edited record is prepared again.
    EXPECT_EQ(index.rebuiltLastRefresh(), 1u);
    EXPECT_TRUE(searchIds("beratung").empty());

    // Marked paid: the filters and figures follow.
    state.invoices[1]["status"] = "paid";
    // The status change alone moves "late" into Paid, after "paid" since 2026-02-01 is newer than
    // 2026-01-10.
    EXPECT_EQ(searchIds("", InvoiceFilter::Paid), (std::vector<std::string> { "paid", "late" }));

    // A deleted record leaves the list; the others move up without being prepared again.
    state.invoices.erase(2);
    EXPECT_EQ(searchIds("webseite"), std::vector<std::string> {});
    EXPECT_EQ(index.rebuiltLastRefresh(), 0u);
    InvoiceListModel credit = buildInvoiceList(state, query(InvoiceFilter::Credit), index);
    ASSERT_EQ(credit.rows.size(), 1u);
    // The credit note's related invoice was the one erased, so relatedExists turns false without
    // any record being prepared again.
    EXPECT_FALSE(credit.rows[0].relatedExists);

    // A renamed client: records without a snapshot show the new name; the one with a snapshot keeps the old one.
    state.clients[1]["name"] = "Bianchi Sagl";
    EXPECT_EQ(searchIds("bianchi"), (std::vector<std::string> { "eur", "cn", "late" }));
    // The three c2 records without a snapshot (eur, cn, late) are prepared again and found by the
    // new name; "open" keeps its Müller snapshot.
    EXPECT_EQ(index.rebuiltLastRefresh(), 3u);
    EXPECT_TRUE(searchIds("rossi").empty());
    state.clients[0]["name"] = "Meier GmbH";
    // "meier" finds nothing: the other c1 record is the template, which All leaves out, and "open"
    // keeps its snapshot name.
    EXPECT_TRUE(searchIds("meier").empty());
    EXPECT_EQ(searchIds("muller"), std::vector<std::string> { "open" });

    // A new record is listed at once.
    state.invoices.push_back(
        parse(R"({"id":"new","kind":"invoice","number":"F-2026-0200","date":"2026-03-10","status":"open",
        "items":[{"description":"Baumschnitt","qty":1,"price":80}]})"));
    EXPECT_EQ(searchIds("baumschnitt"), std::vector<std::string> { "new" });
    // Only the new record is prepared.
    EXPECT_EQ(index.rebuiltLastRefresh(), 1u);
}

TEST(InvoiceListIndex, FollowsTheDayAndTheProfile)
{
    State state = fixture();
    InvoiceListIndex index;
    buildInvoiceList(state, query(), index);
    // "open" falls due on 2026-03-31: overdue a week later, without preparing anything again.
    ListQuery later = query(InvoiceFilter::Overdue);
    // Moving today past the 2026-03-31 due date makes "open" overdue without preparing any record
    // again.
    later.today = "2026-04-07";
    InvoiceListModel overdue = buildInvoiceList(state, later, index);
    EXPECT_EQ(index.rebuiltLastRefresh(), 0u);
    expectSameList(overdue, buildInvoiceList(state, later));
    EXPECT_NE(std::find(overdue.visibleIds.begin(), overdue.visibleIds.end(), "open"), overdue.visibleIds.end());

    // Another profile prepares every total again (calcInvoice reads it).
    state.config["currency"] = "EUR";
    InvoiceListModel euro = buildInvoiceList(state, query(), index);
    // All six records are prepared again after the currency change.
    EXPECT_EQ(index.rebuiltLastRefresh(), 6u);
    expectSameList(euro, buildInvoiceList(state, query()));
    // The figures' base currency follows the profile.
    EXPECT_EQ(euro.figures.baseCurrency, "EUR");
}
