// The catalogue as the screens list it: the kept index, filtering and sorting, the picker's ranking, usage counts
// and the invoice line a picked service becomes.
#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

#include "core/services/services.h"
#include "core/util/util.h"

namespace fenira::services {

namespace {

    // Collation ignoring case and accents ("ä" sorts with "a"), in the interface language's order.
    std::unique_ptr<icu::Collator> primaryCollator(std::string_view lang)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(
            icu::Collator::createInstance(icu::Locale::forLanguageTag(std::string(lang), status), status));
        // A failed locale lookup or collator creation gives null; the catalogue still sorts then,
        // because collationKey falls back to the folded text for every key.
        if (U_FAILURE(status) || !collator)
            return nullptr;
        // Primary strength compares base letters only, so "Äpfel", "apfel" and "APFEL" get equal
        // keys and a stable sort keeps their array order.
        collator->setStrength(icu::Collator::PRIMARY);
        return collator;
    }

    // A sort key compared as bytes: sorting many names then never calls the collator.
    std::string collationKey(icu::Collator* collator, const std::string& text)
    {
        // Without a collator the key is the search-folded text, so names still sort, only by bytes
        // of the folded form.
        if (!collator)
            return util::foldForSearch(text);
        icu::CollationKey key;
        UErrorCode status = U_ZERO_ERROR;
        collator->getCollationKey(icu::UnicodeString::fromUTF8(text), key, status);
        if (U_FAILURE(status))
            return util::foldForSearch(text);
        // std::string compares as unsigned bytes, which matches the byte order of ICU sort keys;
        // the max guards the size_t conversion against a negative length.
        int32_t length = 0;
        const uint8_t* bytes = key.getByteArray(length);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0)));
    }

    bool contains(const std::string& folded, const std::string& needle)
    {
        return folded.find(needle) != std::string::npos;
    }

    bool startsWith(const std::string& folded, const std::string& needle)
    {
        // A folded text shorter than the needle compares unequal, so this is false; an empty
        // needle is a prefix of everything.
        return folded.compare(0, needle.size(), needle) == 0;
    }

    bool matchesQuery(const CatalogueIndex::Entry& entry, const std::string& needle)
    {
        // Both sides are folded (the needle in filterServices, the fields in prepare), so case and
        // accents never block a match; an empty query keeps every entry.
        return needle.empty() || contains(entry.name, needle) || contains(entry.code, needle)
            || contains(entry.description, needle) || contains(entry.categoryFolded, needle);
    }

    bool keptByFilters(const CatalogueIndex::Entry& entry, const Filters& filters, const std::string& needle)
    {
        // Non-object records still get an entry so positions match the services array, but they
        // are never listed.
        if (!entry.object)
            return false;
        if (entry.archived && !filters.includeArchived)
            return false;
        // CATEGORY_NONE keeps only uncategorised entries, CATEGORY_ALL keeps any, and any other
        // value needs the trimmed category to match exactly, without folding.
        if (filters.category == CATEGORY_NONE) {
            if (!entry.category.empty())
                return false;
        } else if (filters.category != CATEGORY_ALL && entry.category != filters.category) {
            return false;
        }
        return matchesQuery(entry, needle);
    }

    CatalogueIndex::Entry prepare(const Json& record, icu::Collator* collator)
    {
        CatalogueIndex::Entry entry;
        if (!record.is_object())
            return entry;
        entry.object = true;
        entry.archived = util::truthy(record, "archived");
        std::string name = util::text(record, "name");
        entry.category = util::trim(util::text(record, "category"));
        double price = util::num(record, "unitPrice");
        // A non-finite price becomes 0 so the price comparators never see NaN, which would break
        // the ordering stable_sort relies on.
        entry.price = std::isfinite(price) ? price : 0;
        entry.createdAt = util::text(record, "createdAt");
        entry.name = util::foldForSearch(name);
        entry.code = util::foldForSearch(util::text(record, "code"));
        entry.description = util::foldForSearch(util::text(record, "description"));
        entry.categoryFolded = util::foldForSearch(entry.category);
        // The collation key is built from the raw name, while `name` holds the folded form used
        // only for searching.
        entry.nameKey = collationKey(collator, name);
        entry.categoryKey = collationKey(collator, entry.category);
        return entry;
    }

}

// SORT_NAMES is indexed by the enum's value; parseSort is the inverse and gives nullopt for an
// unknown name.
std::string_view sortName(SortBy sort) { return SORT_NAMES[static_cast<std::size_t>(sort)]; }

std::optional<SortBy> parseSort(std::string_view name)
{
    for (std::size_t i = 0; i < SORT_NAMES.size(); ++i)
        if (SORT_NAMES[i] == name)
            return static_cast<SortBy>(i);
    return std::nullopt;
}

void CatalogueIndex::refresh(const Json& services, std::string_view lang)
{
    // m_rebuilt ends as the number of entries prepared anew in this call; zero when everything was
    // reused.
    m_rebuilt = 0;
    bool languageChanged = lang != m_lang;
    m_lang = std::string(lang);
    std::size_t count = services.is_array() ? services.size() : 0;
    std::vector<std::uint64_t> stamps(count);
    // The size check comes first, so m_entries[i] below is read only while the sizes are equal;
    // when every stamp matches in place, m_byName and m_categories are still valid and the call
    // returns early.
    bool allKept = !languageChanged && count == m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        stamps[i] = util::hashJson(services[i]);
        allKept = allKept && m_entries[i].stamp == stamps[i];
    }
    if (allKept)
        return;

    // Entries are kept by content, not by position: a deletion shifts every later record by one place.
    std::unordered_multimap<std::uint64_t, std::size_t> previous;
    // After a language change the map stays empty, because old collation keys belong to the old
    // language; every entry is then rebuilt.
    if (!languageChanged)
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            previous.emplace(m_entries[i].stamp, i);
    std::unique_ptr<icu::Collator> collator;
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Matching by content hash means a deletion costs no rebuild: old [A, B, C] and new [A, C]
        // reuse A and C. Erasing the match lets each old entry move only once, so two identical
        // records take two different old entries.
        auto found = previous.find(stamps[i]);
        if (found != previous.end()) {
            entries[i] = std::move(m_entries[found->second]);
            previous.erase(found);
            continue;
        }
        // The collator is created lazily, only when at least one record needs preparing.
        if (!collator)
            collator = primaryCollator(lang);
        entries[i] = prepare(services[i], collator.get());
        entries[i].stamp = stamps[i];
        ++m_rebuilt;
    }
    m_entries = std::move(entries);

    m_byName.clear();
    for (std::size_t i = 0; i < count; ++i)
        if (m_entries[i].object)
            m_byName.push_back(i);
    // Only object entries are listed; the stable sort keeps array order among names whose keys are
    // equal.
    std::stable_sort(m_byName.begin(), m_byName.end(),
        [this](std::size_t left, std::size_t right) { return m_entries[left].nameKey < m_entries[right].nameKey; });

    // Distinct categories in order of first use, then sorted by their keys: equal keys keep that order.
    std::vector<const Entry*> firsts;
    // The views and pointers refer to strings inside m_entries, which stays unchanged until the
    // categories are copied out below.
    std::unordered_set<std::string_view> seen;
    for (const auto& entry : m_entries)
        if (entry.object && !entry.category.empty() && seen.insert(entry.category).second)
            firsts.push_back(&entry);
    std::stable_sort(firsts.begin(), firsts.end(),
        [](const Entry* left, const Entry* right) { return left->categoryKey < right->categoryKey; });
    m_categories.clear();
    for (const Entry* entry : firsts)
        m_categories.push_back(entry->category);
}

std::vector<std::size_t> filterServices(const CatalogueIndex& index, const Filters& filters)
{
    const auto& entries = index.entries();
    // The query is trimmed and folded the same way prepare folds the entry fields.
    std::string needle = util::foldForSearch(util::trim(filters.query));
    std::vector<std::size_t> rows;
    // Name order reuses the precomputed m_byName, so this path never sorts.
    if (filters.sortBy == SortBy::Name) {
        for (std::size_t at : index.byName())
            if (keptByFilters(entries[at], filters, needle))
                rows.push_back(at);
        return rows;
    }
    for (std::size_t at = 0; at < entries.size(); ++at)
        if (keptByFilters(entries[at], filters, needle))
            rows.push_back(at);
    // A stable sort keeps array order among ties in every mode.
    auto order = [&](auto less) { std::stable_sort(rows.begin(), rows.end(), less); };
    switch (filters.sortBy) {
    case SortBy::PriceAsc:
        order([&](std::size_t l, std::size_t r) { return entries[l].price < entries[r].price; });
        break;
    case SortBy::PriceDesc:
        order([&](std::size_t l, std::size_t r) { return entries[l].price > entries[r].price; });
        break;
    case SortBy::Recent:
        // createdAt is compared as text, greater first; an empty createdAt is the smallest text
        // and so comes last.
        order([&](std::size_t l, std::size_t r) { return entries[l].createdAt > entries[r].createdAt; });
        break;
    case SortBy::Category:
        order([&](std::size_t l, std::size_t r) {
            const auto& left = entries[l];
            const auto& right = entries[r];
            // Uncategorised entries go after categorised ones: the comparison is true only when
            // the left entry has a category and the right one has none. Ties are then broken by
            // category key, then by name key.
            if (left.category.empty() != right.category.empty())
                return right.category.empty();
            if (left.categoryKey != right.categoryKey)
                return left.categoryKey < right.categoryKey;
            return left.nameKey < right.nameKey;
        });
        break;
    case SortBy::Name:
        break;
    }
    return rows;
}

std::vector<std::size_t> filterServices(const Json& services, const Filters& filters, std::string_view lang)
{
    // The index lives only for this call, so every record is prepared and collated anew.
    CatalogueIndex index;
    index.refresh(services, lang);
    return filterServices(index, filters);
}

PickerRows searchServicesForPicker(const CatalogueIndex& index, std::string_view query, std::size_t limit)
{
    Filters filters;
    filters.query = std::string(query);
    std::vector<std::size_t> matches = filterServices(index, filters);
    std::string needle = util::foldForSearch(util::trim(query));
    if (!needle.empty()) {
        const auto& entries = index.entries();
        // For the needle "ab": code "ab" ranks 0, code "ab12" ranks 1, name "abacus" ranks 2, code
        // "x-ab" ranks 3, name "the ab" ranks 4, and a match found only in the description or
        // category ranks 5.
        auto rank = [&](std::size_t at) {
            const auto& entry = entries[at];
            if (!entry.code.empty() && entry.code == needle)
                return 0;
            if (startsWith(entry.code, needle))
                return 1;
            if (startsWith(entry.name, needle))
                return 2;
            if (contains(entry.code, needle))
                return 3;
            if (contains(entry.name, needle))
                return 4;
            return 5;
        };
        std::vector<std::pair<int, std::size_t>> ranked;
        ranked.reserve(matches.size());
        for (std::size_t at : matches)
            ranked.emplace_back(rank(at), at);
        // The matches are in name order already; a stable sort by rank keeps it within each rank.
        std::stable_sort(
            ranked.begin(), ranked.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
        for (std::size_t i = 0; i < ranked.size(); ++i)
            matches[i] = ranked[i].second;
    }
    PickerRows result;
    // total counts every match before the cut, so the picker can show how many were hidden; a
    // limit of 0 keeps all rows.
    result.total = matches.size();
    if (limit != 0 && matches.size() > limit)
        matches.resize(limit);
    result.rows = std::move(matches);
    return result;
}

PickerRows searchServicesForPicker(
    const Json& services, std::string_view query, std::string_view lang, std::size_t limit)
{
    CatalogueIndex index;
    index.refresh(services, lang);
    return searchServicesForPicker(index, query, limit);
}

UsageIndex::UsageIndex(const Json& invoices)
{
    if (!invoices.is_array())
        return;
    // The views point into the invoice JSON, which outlives each pass; the set is cleared per
    // invoice so that a name used on several lines of one invoice counts once.
    std::unordered_set<std::string_view> names;
    for (const auto& invoice : invoices) {
        const Json& items = util::field(invoice, "items");
        if (!items.is_array())
            continue;
        // Every name a line can stand for: the whole description, and each part before a " — ", since a
        // service's own name may hold the separator too. Counted once per invoice.
        names.clear();
        for (const auto& line : items) {
            const Json& description = util::field(line, "description");
            if (!description.is_string())
                continue;
            std::string_view text = description.get_ref<const std::string&>();
            names.insert(text);
            // For "A — B — detail" this inserts "A" and "A — B" beside the whole text, so a
            // service named "A — B" is counted as well; searching from at + 1 finds the next
            // separator.
            for (auto at = text.find(LINE_SEPARATOR); at != std::string_view::npos;
                 at = text.find(LINE_SEPARATOR, at + 1))
                names.insert(text.substr(0, at));
        }
        for (auto name : names)
            ++m_counts[std::string(name)];
    }
}

std::size_t UsageIndex::count(const Json& service) const
{
    const Json& name = util::field(service, "name");
    // A missing, non-string or empty name counts 0, even if some line had an empty description.
    if (!name.is_string() || name.get_ref<const std::string&>().empty())
        return 0;
    auto found = m_counts.find(name.get_ref<const std::string&>());
    return found == m_counts.end() ? 0 : found->second;
}

std::optional<PickedLine> pickServiceForInvoiceLine(const model::State& state, std::string_view id)
{
    const Json* service = getService(state, id);
    // A missing or archived service cannot be picked.
    if (!service || util::truthy(*service, "archived"))
        return std::nullopt;
    std::string name = util::text(*service, "name");
    std::string description = util::trim(util::text(*service, "description"));
    double price = util::num(*service, "unitPrice");
    double vat = util::num(*service, "vat");
    PickedLine picked;
    picked.line = Json::object();
    // The name and the description are joined with the same LINE_SEPARATOR that UsageIndex splits
    // on, so a picked line counts toward the service's name.
    picked.line["description"] = description.empty() ? name : name + std::string(LINE_SEPARATOR) + description;
    picked.line["qty"] = 1;
    picked.line["price"] = std::isfinite(price) ? price : 0.0;
    // A non-finite VAT falls back to DEFAULT_VAT, whereas a non-finite price falls back to 0.
    picked.line["vatRate"] = std::isfinite(vat) ? vat : DEFAULT_VAT;
    std::string code = util::trim(util::text(*service, "code"));
    // The code goes onto the line only when it is non-empty after trimming.
    if (!code.empty())
        picked.line["code"] = code;
    picked.unit = util::text(*service, "unit");
    if (picked.unit.empty())
        picked.unit = std::string(DEFAULT_UNIT);
    picked.currency = util::text(*service, "currency");
    if (picked.currency.empty())
        picked.currency = std::string(DEFAULT_CURRENCY);
    return picked;
}

}
