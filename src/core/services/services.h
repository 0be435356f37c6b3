#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/model.h"
#include "core/util/json.h"

// The service catalogue: the services and articles a business bills often, each with a price, unit, VAT rate
// and currency. Records live in `state.services` as JSON; this module validates and changes them, filters and
// ranks them for the catalogue screen and the invoice editor's picker, and counts how often invoices use them.
// Operations change `state.services` in place and never save; the caller does.
namespace fenira::services {

// ---- record rules -------------------------------------------------------------------------------------------

// The units the catalogue offers (stored as these codes in every language).
inline constexpr std::array<std::string_view, 10> SERVICE_UNITS
    = { "h", "pz", "gg", "mese", "forfait", "km", "m", "kg", "l", "%" };
// The Swiss VAT rates in force (percent).
inline constexpr std::array<double, 4> SERVICE_VAT_RATES = { 0, 2.6, 3.8, 8.1 };
inline constexpr std::array<std::string_view, 2> SERVICE_CURRENCIES = { "CHF", "EUR" };

inline constexpr std::string_view DEFAULT_UNIT = "h";
inline constexpr double DEFAULT_VAT = 8.1;
inline constexpr std::string_view DEFAULT_CURRENCY = "CHF";

// Lengths in UTF-16 code units, as the page counts them.
inline constexpr std::size_t NAME_MAX_LENGTH = 120;
inline constexpr std::size_t CODE_MAX_LENGTH = 40;
inline constexpr std::size_t DESCRIPTION_MAX_LENGTH = 500;
inline constexpr std::size_t CATEGORY_MAX_LENGTH = 40;
// Unit price in currency units.
inline constexpr double PRICE_MAX = 1'000'000;

// The fields of a service as a form or an import sends them.
inline constexpr std::array<std::string_view, 8> SERVICE_FIELDS
    = { "name", "code", "description", "category", "unitPrice", "unit", "vat", "currency" };

bool isServiceUnit(std::string_view unit);
bool isServiceVatRate(double rate);

// Why a field was refused. The first failing rule of a field is reported, in this order per field:
//   name: Required, TooLong, ControlCharacters, AlreadyExists     description: TooLong
//   unitPrice: NotANumber, Negative, AboveMaximum, TooManyDecimals
//   unit: UnknownUnit   vat: UnknownVatRate   currency: UnknownCurrency
//   category: TooLong, ControlCharacters      code: TooLong, ControlCharacters, AlreadyExists
enum class Rule {
    Required,
    TooLong,
    ControlCharacters,
    AlreadyExists,
    NotANumber,
    Negative,
    AboveMaximum,
    TooManyDecimals,
    UnknownUnit,
    UnknownVatRate,
    UnknownCurrency,
};

struct FieldProblem {
    std::string field; // one of SERVICE_FIELDS
    Rule rule = Rule::Required;
    bool operator==(const FieldProblem&) const = default;
};

// The dictionary key of a rule's words ("svc.err_required"); TooLong and AboveMaximum take {n}.
std::string_view ruleKey(Rule rule);
// The limit a TooLong refusal of `field` is about (0 for fields without one).
std::size_t fieldMaxLength(std::string_view field);

// A draft checked: `value` is the cleaned record (trimmed texts, numbers, defaults; no id, no timestamps) when
// `problems` is empty.
struct Validation {
    Json value = nullptr;
    std::vector<FieldProblem> problems; // at most one per field, in the order the fields are checked
    bool ok() const { return problems.empty(); }
};

// Checks a draft (fields as text or numbers; a missing unit, VAT rate or currency takes its default). Does not
// look at other services: AlreadyExists comes from createService and updateService.
Validation validateService(const Json& draft);

// The identity of a service: "c:" + its code in lower case when it has one, else "n:" + its name in lower case.
// No two services share one; two articles with one name and different codes are two services.
std::string serviceKey(const Json& service);

// The keys of every service in the catalogue, for many creations in a row (an import).
using KeyIndex = std::unordered_set<std::string>;
KeyIndex catalogueKeys(const Json& services);

// Makes service ids: "svc_", the time in base 36, a sequence number in base 36 (1..999999, then again from 1)
// and 4 random base-36 characters, so many services made in one millisecond still get distinct ids.
class ServiceIds {
public:
    std::string next(std::int64_t nowMs);

private:
    std::uint32_t m_sequence = 0;
};

// What a change of the catalogue did.
struct Change {
    enum class Kind { Saved, Refused, NotFound };
    Kind kind = Kind::Saved;
    std::vector<FieldProblem> problems; // Refused: why, per field
    std::string id; // Saved: the service created or changed
};

// Validates the draft, refuses a key already used (AlreadyExists on the code when the draft has one, else on the
// name), and appends the record with a new id, `createdAt` and `updatedAt` (`nowMs` as ISO time). `keys`, when
// given, must hold the keys of the catalogue and gets the new key: creations in a row then stay linear.
Change createService(
    model::State& state, const Json& draft, ServiceIds& ids, std::int64_t nowMs, KeyIndex* keys = nullptr);

// Replaces the fields of service `id` with the draft's (a draft without `archived` keeps the current value; the
// record's other members, such as `_sync`, stay) and sets `updatedAt`. Refuses a key that another service uses.
Change updateService(model::State& state, std::string_view id, const Json& draft, std::int64_t nowMs);

// Archives or restores service `id` and sets `updatedAt`. Only the flag changes, so a record stored before
// today's rules (a longer category) can still be put away or brought back. False when there is none.
bool setServiceArchived(model::State& state, std::string_view id, bool archived, std::int64_t nowMs);

// Removes service `id`; false when there is none. Recording the deletion for synchronisation is the caller's.
bool deleteService(model::State& state, std::string_view id);

const Json* getService(const model::State& state, std::string_view id);

// The distinct non-empty trimmed categories in use, sorted ignoring case and accents (collation of `lang`).
std::vector<std::string> listCategories(const Json& services, std::string_view lang);

// ---- filtering and ranking ------------------------------------------------------------------------------------

enum class SortBy { Name, PriceAsc, PriceDesc, Category, Recent };
inline constexpr std::array<std::string_view, 5> SORT_NAMES
    = { "name", "price-asc", "price-desc", "category", "recent" };
std::string_view sortName(SortBy sort);
std::optional<SortBy> parseSort(std::string_view name);

// The category filter's two special values.
inline constexpr std::string_view CATEGORY_ALL = "all";
inline constexpr std::string_view CATEGORY_NONE = "__uncat__";

struct Filters {
    std::string query;
    std::string category = std::string(CATEGORY_ALL);
    bool includeArchived = false;
    SortBy sortBy = SortBy::Name;
    bool operator==(const Filters&) const = default;
};

// What filtering and ranking need of each service, prepared once and kept between keystrokes: folded texts for
// the search, collation keys for the name and category order. refresh() prepares again only the entries whose
// record changed (a hash of each record), so edits, imports and merges are followed at the next use.
class CatalogueIndex {
public:
    struct Entry {
        std::uint64_t stamp = 0;
        bool object = false; // false: not a record, never listed
        bool archived = false;
        std::string category; // trimmed, as stored
        double price = 0; // unitPrice; missing or not a number counts 0
        std::string createdAt;
        // Folded (util::foldForSearch) for the search.
        std::string name, code, description, categoryFolded;
        // Collation keys ignoring case and accents.
        std::string nameKey, categoryKey;
    };

    // Brings the entries in step with `services` (same positions), ordered by the collation of `lang`.
    void refresh(const Json& services, std::string_view lang);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Positions of the records sorted by name (equal names keep the catalogue order).
    const std::vector<std::size_t>& byName() const { return m_byName; }
    // The categories in use, as listCategories gives them, kept with the entries.
    const std::vector<std::string>& categories() const { return m_categories; }
    // Entries prepared again by the last refresh.
    std::size_t rebuiltLastRefresh() const { return m_rebuilt; }

private:
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_byName;
    std::vector<std::string> m_categories;
    std::string m_lang;
    std::size_t m_rebuilt = 0;
};

// Positions in `services` of the services the filters keep, in the chosen order. Archived services only with
// `includeArchived`; the category, CATEGORY_NONE for services without one; the trimmed query found (ignoring case
// and accents) in name, code, description or category. Sorted by name, price (missing = 0) up or down, newest
// `createdAt` first, or by category (without category last) then name; equal keys keep the catalogue order.
std::vector<std::size_t> filterServices(const CatalogueIndex& index, const Filters& filters);
// The same on a freshly built index.
std::vector<std::size_t> filterServices(const Json& services, const Filters& filters, std::string_view lang);

inline constexpr std::size_t PICKER_MAX_ROWS = 60;

struct PickerRows {
    std::size_t total = 0; // every match
    std::vector<std::size_t> rows; // positions in `services`, at most the limit
};

// The picker's list: the services that are not archived, filtered by the query. Without a query sorted by name.
// With one, ranked: 0 code equals the query, 1 code begins with it, 2 name begins with it, 3 code contains it,
// 4 name contains it, 5 found elsewhere (description, category); then by name. `limit` 0: every row.
PickerRows searchServicesForPicker(
    const CatalogueIndex& index, std::string_view query, std::size_t limit = PICKER_MAX_ROWS);
PickerRows searchServicesForPicker(
    const Json& services, std::string_view query, std::string_view lang, std::size_t limit = PICKER_MAX_ROWS);

// ---- usage ------------------------------------------------------------------------------------------------------

// How many invoices use each service: an invoice uses a service when one of its lines has the service's name as
// description, or begins with the name followed by " — " (the form in which the picker copies services). Built
// once from every record of `state.invoices` and then asked per service, so a catalogue of any size costs one
// pass over the invoice lines.
class UsageIndex {
public:
    explicit UsageIndex(const Json& invoices);
    std::size_t count(const Json& service) const;

private:
    std::unordered_map<std::string, std::size_t> m_counts;
};

// The separator between a service's name and its description in an invoice line.
inline constexpr std::string_view LINE_SEPARATOR = " — ";

// ---- picking ------------------------------------------------------------------------------------------------------

// The invoice line proposed for a service: `line` holds what goes into the invoice (description = name, or name
// + " — " + the trimmed description; qty 1; price = unitPrice; vatRate = vat; code when the service has one);
// unit and currency are the service's, for the caller to show or compare.
struct PickedLine {
    Json line;
    std::string unit;
    std::string currency;
};
// Nothing for an unknown or archived service.
std::optional<PickedLine> pickServiceForInvoiceLine(const model::State& state, std::string_view id);

}
