/*
 * Exercises the catalogue side of the services module on small JSON catalogues: filtering and
 * sorting, sort names, the incremental CatalogueIndex, the ranked picker search, invoice usage
 * counts and building an invoice line from a service. Filter and search calls return positions
 * into the array they were given, and names() turns those positions back into names so
 * expectations read as plain lists. The CatalogueIndex test depends on the order of its refreshes,
 * because each one counts only what changed since the one before.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/services/services.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::services;

namespace {

Json parse(const char* text)
{
    // A parse failure is recorded as a test failure, but the helper still returns a null Json so
    // the remaining checks run and fail on their own.
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// Positions turned into names, to read a result at a glance.
std::vector<std::string> names(const Json& services, const std::vector<std::size_t>& rows)
{
    std::vector<std::string> out;
    for (std::size_t at : rows)
        out.push_back(fenira::util::text(services[at], "name"));
    return out;
}

// Index 3 (Zubehör) is archived and its category has a trailing space, index 4 is a plain string,
// and index 5 (Anfahrt) has no unitPrice.
const Json CATALOGUE = parse(R"([
  {"id":"1","name":"Übersetzung","category":"Sprache","unitPrice":90,"createdAt":"2026-01-03T00:00:00.000Z"},
  {"id":"2","name":"beratung","code":"B-7","category":"Beratung","unitPrice":150,"createdAt":"2026-01-01T00:00:00.000Z"},
  {"id":"3","name":"Apfel","category":"","unitPrice":2.5,"createdAt":"2026-01-05T00:00:00.000Z"},
  {"id":"4","name":"Zubehör","category":"beratung ","unitPrice":150,"archived":true,"createdAt":"2026-01-04T00:00:00.000Z"},
  "not a record",
  {"id":"5","name":"Anfahrt","description":"Pauschale pro Einsatz","category":"Sprache","createdAt":"2026-01-02T00:00:00.000Z"}
])");

struct FilterCase {
    const char* name;
    Filters filters;
    std::vector<std::string> expected;
};

// The defaults select every category, hide archived records and sort by name, so each case states
// only what it changes.
Filters filters(const char* query, const char* category = "all", bool archived = false, SortBy sort = SortBy::Name)
{
    return Filters { query, category, archived, sort };
}

TEST(FilterServices, Table)
{
    // Worked orders: by name, Ü files under U and lowercase "beratung" falls between Apfel and
    // Übersetzung; by price up, the missing price counts as 0, giving 0, 2.5, 90, 150; by price
    // down, beratung and Zubehör tie at 150 and keep catalogue order (index 1 before 3); by
    // category, the empty category goes last; the category filter trims the record but keeps case,
    // so "beratung" picks only Zubehör, and "__uncat__" picks the empty category.
    const FilterCase cases[] = {
        { "default_by_name_ignoring_case_and_accents", filters(""), { "Anfahrt", "Apfel", "beratung", "Übersetzung" } },
        { "with_archived", filters("", "all", true), { "Anfahrt", "Apfel", "beratung", "Übersetzung", "Zubehör" } },
        { "query_case_and_accents", filters("UBERS"), { "Übersetzung" } },
        { "query_in_code", filters("b-7"), { "beratung" } },
        { "query_in_description", filters("pauschale"), { "Anfahrt" } },
        { "query_in_category", filters("sprache"), { "Anfahrt", "Übersetzung" } },
        { "query_trimmed", filters("  apfel "), { "Apfel" } },
        { "category_exact", filters("", "Sprache"), { "Anfahrt", "Übersetzung" } },
        { "category_trimmed_on_record", filters("", "beratung", true), { "Zubehör" } },
        { "without_category", filters("", "__uncat__"), { "Apfel" } },
        { "price_up_missing_is_zero", filters("", "all", false, SortBy::PriceAsc),
            { "Anfahrt", "Apfel", "Übersetzung", "beratung" } },
        { "price_down_equal_keep_catalogue_order", filters("", "all", true, SortBy::PriceDesc),
            { "beratung", "Zubehör", "Übersetzung", "Apfel", "Anfahrt" } },
        { "recent_first", filters("", "all", true, SortBy::Recent),
            { "Apfel", "Zubehör", "Übersetzung", "Anfahrt", "beratung" } },
        { "category_then_name_without_last", filters("", "all", true, SortBy::Category),
            { "beratung", "Zubehör", "Anfahrt", "Übersetzung", "Apfel" } },
        { "nothing_found", filters("xyz"), {} },
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(CATALOGUE, filterServices(CATALOGUE, c.filters, "de")), c.expected);
    }
}

TEST(SortNames, RoundTrip)
{
    // Walking all of SORT_NAMES means that any listed name parseSort rejects, or that does not map
    // back to the same text, fails here.
    for (auto name : SORT_NAMES) {
        auto sort = parseSort(name);
        ASSERT_TRUE(sort.has_value());
        EXPECT_EQ(sortName(*sort), name);
    }
    EXPECT_FALSE(parseSort("cheapest").has_value());
}

TEST(CatalogueIndex, PreparesOnlyWhatChanged)
{
    Json services = CATALOGUE;
    CatalogueIndex index;
    index.refresh(services, "de");
    // One entry is prepared for each array element, the non-object string included, so the count
    // is 6.
    EXPECT_EQ(index.rebuiltLastRefresh(), services.size());
    index.refresh(services, "de");
    EXPECT_EQ(index.rebuiltLastRefresh(), 0u);

    // Only this record is stale now, and the filter that follows must find the new name through
    // the index.
    services[1]["name"] = "Coaching";
    index.refresh(services, "de");
    EXPECT_EQ(index.rebuiltLastRefresh(), 1u);
    EXPECT_EQ(names(services, filterServices(index, filters("coach"))), std::vector<std::string> { "Coaching" });

    // A deletion shifts the later records: their entries move with them instead of being prepared again.
    services.erase(services.begin());
    // With Übersetzung gone, the default filter leaves Anfahrt, Apfel and Coaching, and archived
    // Zubehör stays hidden.
    index.refresh(services, "de");
    EXPECT_EQ(index.rebuiltLastRefresh(), 0u);
    EXPECT_EQ(names(services, filterServices(index, filters(""))),
        (std::vector<std::string> { "Anfahrt", "Apfel", "Coaching" }));

    EXPECT_EQ(index.categories(), listCategories(services, "de"));
    // Categories are trimmed and deduplicated but stay case-sensitive, so "Beratung" and
    // "beratung" both appear. Archived Zubehör still contributes "beratung", and Apfel's empty
    // category is left out.
    EXPECT_EQ(index.categories(), (std::vector<std::string> { "Beratung", "beratung", "Sprache" }));

    // Another language orders by its own collation: everything is prepared again.
    index.refresh(services, "fr");
    EXPECT_EQ(index.rebuiltLastRefresh(), services.size());
}

struct PickerCase {
    const char* name;
    const char* query;
    std::vector<std::string> expected;
};

TEST(SearchServicesForPicker, RanksCodeBeforeName)
{
    Json services = parse(R"([
      {"id":"a","name":"A1 bracket"},
      {"id":"b","name":"Widget","code":"A10"},
      {"id":"c","name":"Gadget","code":"A1"},
      {"id":"d","name":"Big A1 set"},
      {"id":"e","name":"Cable","code":"XA1"},
      {"id":"f","name":"Mount","description":"fits A1 rails"},
      {"id":"g","name":"A1 archived","code":"A1X","archived":true}
    ])");
    // For "a1": Gadget's code equals it, Widget's code A10 starts with it, "A1 bracket" starts
    // with it by name, Cable's code XA1 contains it, "Big A1 set" contains it by name, and Mount
    // matches only by description. For "b": the name prefix comes first, then the contains matches
    // in name order.
    const PickerCase cases[] = {
        { "code_equal_code_prefix_name_prefix_code_contains_name_contains_elsewhere", "a1",
            { "Gadget", "Widget", "A1 bracket", "Cable", "Big A1 set", "Mount" } },
        { "no_query_by_name_without_archived", "",
            { "A1 bracket", "Big A1 set", "Cable", "Gadget", "Mount", "Widget" } },
        { "name_prefix_before_name_contains_then_by_name", "b", { "Big A1 set", "A1 bracket", "Cable" } },
        { "no_match", "zz", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = searchServicesForPicker(services, c.query, "en", 0);
        EXPECT_EQ(names(services, result.rows), c.expected);
        // With so few records nothing is cut, so total equals the number of rows.
        EXPECT_EQ(result.total, c.expected.size());
    }
}

TEST(SearchServicesForPicker, CutsToTheLimitAndCountsAll)
{
    Json services = Json::array();
    for (int i = 0; i < 75; ++i)
        services.push_back(Json { { "id", std::to_string(i) }, { "name", "Item " + std::to_string(100 + i) } });
    auto result = searchServicesForPicker(services, "item", "it");
    EXPECT_EQ(result.total, 75u);
    ASSERT_EQ(result.rows.size(), PICKER_MAX_ROWS);
    // The kept rows begin at the lowest name, so the cut drops the end of the name order.
    EXPECT_EQ(services[result.rows.front()]["name"], "Item 100");
    EXPECT_EQ(searchServicesForPicker(services, "", "it", 10).rows.size(), 10u);
}

// The count of invoices per service name, the slow way: every line of every invoice for each service.
std::size_t countByScan(const Json& invoices, const std::string& name)
{
    std::size_t count = 0;
    for (const auto& invoice : invoices) {
        bool used = false;
        for (const auto& line : fenira::util::field(invoice, "items")) {
            std::string description = fenira::util::str(line, "description");
            // A line counts when its description is the name alone, or the name followed by " — ",
            // so "Consulting extra" does not count for "Consulting".
            used = used || description == name || description.rfind(name + " — ", 0) == 0;
        }
        count += used ? 1 : 0;
    }
    return count;
}

TEST(UsageIndex, CountsInvoicesByNameOrNameAndDescription)
{
    Json invoices = parse(R"([
      {"items":[{"description":"Consulting"},{"description":"Consulting — March"}]},
      {"items":[{"description":"Consulting — April"}]},
      {"items":[{"description":"Consulting extra"},{"description":"consulting"}]},
      {"items":[{"description":"Web — Shop — Hosting"}]},
      {"items":[{"description":"Web — Shop"}]},
      {"items":"none"},
      "not a record",
      {"items":[{"description":12},{"qty":1}]}
    ])");
    UsageIndex usage(invoices);
    struct Case {
        const char* name;
        std::size_t expected;
    };
    // "Consulting" matches the first two invoices but not "consulting" or "Consulting extra". "Web
    // — Shop" matches both Web invoices. "Shop" and "Hosting" only ever follow a separator, so
    // they count 0. The malformed invoices add nothing.
    const Case cases[] = { { "Consulting", 2 }, { "consulting", 1 }, { "Web", 2 }, { "Web — Shop", 2 }, { "Shop", 0 },
        { "Consulting extra", 1 }, { "Hosting", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usage.count(Json { { "name", c.name } }), c.expected);
        // Comparing with the scan holds the index to the line-by-line definition in every case.
        EXPECT_EQ(usage.count(Json { { "name", c.name } }), countByScan(invoices, c.name));
    }
    EXPECT_EQ(usage.count(Json { { "name", "" } }), 0u);
    EXPECT_EQ(usage.count(Json::object()), 0u);
}

TEST(PickServiceForInvoiceLine, ProposesTheLine)
{
    State state;
    state.services = parse(R"([
      {"id":"s1","name":"Consulting","description":"  Strategy  ","code":"C-1","unitPrice":150,"vat":8.1,"unit":"h","currency":"EUR"},
      {"id":"s2","name":"Travel","description":"","unitPrice":0.7,"vat":0,"unit":"km","currency":"CHF"},
      {"id":"s3","name":"Old","unitPrice":1,"archived":true}
    ])");
    auto first = pickServiceForInvoiceLine(state, "s1");
    ASSERT_TRUE(first.has_value());
    // The line joins the name and the trimmed description with " — ", starts qty at 1, takes price
    // from unitPrice and vatRate from vat. Currency and unit are returned beside the line.
    EXPECT_EQ(first->line,
        parse(R"({"description":"Consulting — Strategy","qty":1,"price":150,"vatRate":8.1,"code":"C-1"})"));
    EXPECT_EQ(first->currency, "EUR");
    EXPECT_EQ(first->unit, "h");
    auto second = pickServiceForInvoiceLine(state, "s2");
    ASSERT_TRUE(second.has_value());
    // An empty description leaves the name on its own, and a service without a code gives a line
    // without one.
    EXPECT_EQ(second->line, parse(R"({"description":"Travel","qty":1,"price":0.7,"vatRate":0})"));
    EXPECT_FALSE(pickServiceForInvoiceLine(state, "s3").has_value()) << "archived services are not offered";
    EXPECT_FALSE(pickServiceForInvoiceLine(state, "nope").has_value());
}

}
