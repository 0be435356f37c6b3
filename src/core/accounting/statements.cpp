// Entries derived from the invoices, the chronological journal, and the two statements of the Code of Obligations:
// the balance sheet (art. 959a CO) and the income statement by nature (art. 959b para. 2 CO), each with the prior
// year beside it (art. 958d para. 2 CO).
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/accounting/accounting.h"
#include "core/accounting/ledger.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::accounting {

namespace {

    // The leading integer of an account number ("1020", "1020.01" → 1020); none when it starts with no digit.
    std::optional<long> leadingNumber(std::string_view text)
    {
        // Skips leading spaces and tabs, then reads at most 12 digits and stops at the first
        // non-digit. For example, " 1020.01" gives 1020, and "A100" gives none because no digit
        // follows the blanks.
        std::size_t at = 0;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        long value = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        return value;
    }

    // One inclusive span of account numbers and the balance-sheet position that every account in
    // it belongs to.
    struct Range {
        long from;
        long to;
        BilancioPosition position;
    };

    const std::vector<Range>& bilancioRanges()
    {
        // The list is searched in order and the first match wins. That is why the narrow spans
        // come before the wide ones that contain them: 1485 lands in partecipazioni rather than
        // immob_finanziarie, and 2855 in conto_privato rather than capitale_sociale. Numbers from
        // 3000 up match nothing, so income and expense accounts never reach the balance sheet
        // directly.
        static const std::vector<Range> ranges = {
            { 1000, 1099, { "attivo", "circolante", "liquidita" } },
            { 1100, 1129, { "attivo", "circolante", "crediti_ll" } },
            { 1130, 1199, { "attivo", "circolante", "altri_crediti" } },
            { 1200, 1299, { "attivo", "circolante", "scorte" } },
            { 1300, 1399, { "attivo", "circolante", "ratei_attivi" } },
            { 1480, 1489, { "attivo", "fisso", "partecipazioni" } },
            { 1400, 1499, { "attivo", "fisso", "immob_finanziarie" } },
            { 1500, 1699, { "attivo", "fisso", "immob_materiali" } },
            { 1700, 1799, { "attivo", "fisso", "immob_immateriali" } },
            { 1800, 1899, { "attivo", "fisso", "capitale_non_versato" } },
            { 1900, 1999, { "attivo", "circolante", "altri_crediti" } },
            { 2000, 2099, { "passivo", "terzi_breve", "debiti_ll" } },
            { 2100, 2199, { "passivo", "terzi_breve", "debiti_onerosi_breve" } },
            { 2200, 2299, { "passivo", "terzi_breve", "altri_debiti_breve" } },
            { 2300, 2399, { "passivo", "terzi_breve", "ratei_passivi" } },
            { 2400, 2499, { "passivo", "terzi_lungo", "debiti_onerosi_lungo" } },
            { 2500, 2599, { "passivo", "terzi_lungo", "altri_debiti_lungo" } },
            { 2600, 2699, { "passivo", "terzi_lungo", "accantonamenti" } },
            { 2850, 2859, { "passivo", "proprio", "conto_privato" } },
            { 2800, 2899, { "passivo", "proprio", "capitale_sociale" } },
            { 2900, 2949, { "passivo", "proprio", "riserva_capitale" } },
            { 2950, 2969, { "passivo", "proprio", "riserve_utili" } },
            { 2970, 2999, { "passivo", "proprio", "utile_riportato" } },
            { 2700, 2799, { "passivo", "terzi_breve", "altri_debiti_breve" } },
        };
        return ranges;
    }

    std::string dateOf(const Json& entry) { return util::str(entry, "date"); }

    // One journal line in the stored JSON shape, with both the debit and credit fields always
    // present.
    Json line(std::string_view account, double debit, double credit)
    {
        return Json { { "account", account }, { "debit", debit }, { "credit", credit } };
    }

    // The bare label when the document has no number, so the description never ends in a stray
    // space.
    std::string described(const std::string& label, const std::string& number)
    {
        return number.empty() ? label : label + " " + number;
    }

    // The collation key of a text, so a long journal sorts without a collator call per comparison.
    std::string sortKey(const icu::Collator* collator, const std::string& text)
    {
        // With no collator, the raw UTF-8 bytes serve as the key, so documents sort in byte order.
        if (!collator)
            return text;
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        // The first call passes no buffer and only returns the length the key needs. The second
        // call fills a string of exactly that size. ICU sort keys compare bytewise in collation
        // order, so `std::string` comparison on them matches the collator.
        int32_t length = collator->getSortKey(unicode, nullptr, 0);
        std::string key(static_cast<std::size_t>(std::max(length, 0)), '\0');
        if (length > 0)
            collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
        return key;
    }

    // ISO dates compare chronologically as plain text. Every date filter in this file relies on
    // that.
    std::string yearStart(int year) { return util::formatIsoDate(util::CalendarDate { year, 1, 1 }); }
    std::string yearEnd(int year) { return util::formatIsoDate(util::CalendarDate { year, 12, 31 }); }

    // Returns the name of the first account with that number, or an empty name when there is none
    // or `accounts` is not an array.
    std::string accountName(const Json& accounts, std::string_view number)
    {
        if (accounts.is_array())
            for (const auto& account : accounts)
                if (util::text(account, "number") == number)
                    return util::text(account, "name");
        return {};
    }

    // The opening date when the openings have balances and a date on or before `asOf`; else "".
    std::string openingStart(const Json& openings, std::string_view asOf)
    {
        // The comparison with `asOf` is textual. Openings dated after the year end, or without a
        // balances object, count as absent.
        std::string date = util::str(openings, "date");
        if (!util::field(openings, "balances").is_object() || date.empty() || date > asOf)
            return {};
        return date;
    }

    BilancioYear bilancioYear(
        const model::State& state, const detail::Ledger& entries, const AccountsMeta& meta, int year)
    {
        // Balances at the year end include the opening balances, so the balance sheet is
        // cumulative rather than yearly.
        std::string asOf = yearEnd(year);
        Balances balances = detail::balancesOf(entries, state.openings, asOf);
        std::string start = openingStart(state.openings, asOf);
        // Without usable openings, every entry from the earliest possible date counts toward the
        // carried result.
        if (start.empty())
            start = "0000-01-01";
        // Takes the later of the opening date and 1 January. With openings on 2023-07-01, year
        // 2023 starts at 2023-07-01, and year 2024 starts at 2024-01-01.
        std::string from = std::max(start, yearStart(year));
        double result = detail::resultOf(entries, from, asOf, meta);
        // The profit of all years before this one, from the start up to 31 December of the prior
        // year. It is added to equity below, because the income and expense accounts it comes from
        // have no balance-sheet position.
        double carried = detail::resultOf(entries, start, yearEnd(year - 1), meta);

        BilancioYear built;
        built.utileEsercizio = result;
        // Every item of the layout is created with amount 0 first. This way `itemOf` always finds
        // its target, and groups and items come out in layout order.
        for (auto* side : { &built.attivo, &built.passivo }) {
            std::string_view sideKey = side == &built.attivo ? "attivo" : "passivo";
            for (const auto& group : bilancioLayout())
                if (group.side == sideKey) {
                    BilancioGroup shaped;
                    shaped.key = group.group;
                    for (auto item : group.items)
                        shaped.items.push_back(BilancioItem { std::string(item), 0, {} });
                    side->groups.push_back(std::move(shaped));
                }
        }
        auto itemOf = [&](const BilancioPosition& position) -> BilancioItem& {
            BilancioSide& side = position.side == "attivo" ? built.attivo : built.passivo;
            for (auto& group : side.groups)
                if (group.key == position.group)
                    for (auto& item : group.items)
                        if (item.key == position.key)
                            return item;
            return side.groups.front().items.front(); // unreachable: every position is in the layout
        };
        // Balances of accounts outside all ranges, such as income and expenses, are skipped here.
        // Their effect arrives only through `carried` and `result`.
        for (const auto& [number, balance] : balances) {
            auto position = bilancioPosition(number);
            if (!position)
                continue;
            // Negated on the passivo side, so a balance of -500 on account 2000 shows as 500 in
            // debiti_ll.
            double amount = position->side == "passivo" ? -balance : balance;
            if (amount == 0)
                continue;
            BilancioItem& item = itemOf(*position);
            // Rounded after each addition, so an item's amount stays in whole cents even after
            // many accounts.
            item.amount = util::round2(item.amount + amount);
            item.accounts.push_back(StatementAccount { number, accountName(state.accounts, number), amount });
        }
        if (util::round2(carried) != 0) {
            // The carried result is added with no account listed under it, since no single account
            // holds it.
            BilancioItem& item = itemOf({ "passivo", "proprio", "utile_riportato" });
            item.amount = util::round2(item.amount + carried);
        }
        if (util::round2(result) != 0) {
            // utile_esercizio is in the layout but in no range, so this is the only way anything
            // reaches it.
            BilancioItem& item = itemOf({ "passivo", "proprio", "utile_esercizio" });
            item.amount = util::round2(item.amount + result);
        }
        for (auto* side : { &built.attivo, &built.passivo }) {
            double sideTotal = 0;
            for (auto& group : side->groups) {
                // Items that net to zero are dropped, but their group stays, possibly empty with a
                // total of 0. The totals are then summed only from what remains.
                std::erase_if(group.items, [](const BilancioItem& item) { return util::round2(item.amount) == 0; });
                double total = 0;
                for (const auto& item : group.items)
                    total += item.amount;
                group.total = util::round2(total);
                sideTotal += group.total;
            }
            side->total = util::round2(sideTotal);
        }
        built.diff = util::round2(built.attivo.total - built.passivo.total);
        // Accepts up to about one cent of difference as balanced, which absorbs rounding. The
        // exact gap is still reported in `diff`.
        built.balanced = std::abs(built.attivo.total - built.passivo.total) <= 0.011;
        return built;
    }

    // Adds the items that only the other year has (amount 0, no accounts), in legal order.
    void completeItems(BilancioYear& year, const BilancioYear& other)
    {
        // Groups are matched by index. This holds because `bilancioYear` builds the groups of both
        // years from the same `bilancioLayout` in the same order.
        for (auto* side : { &year.attivo, &year.passivo }) {
            const BilancioSide& otherSide = side == &year.attivo ? other.attivo : other.passivo;
            for (std::size_t g = 0; g < side->groups.size(); ++g) {
                BilancioGroup& group = side->groups[g];
                for (const auto& item : otherSide.groups[g].items)
                    if (std::none_of(group.items.begin(), group.items.end(),
                            [&](const BilancioItem& own) { return own.key == item.key; }))
                        group.items.push_back(BilancioItem { item.key, 0, {} });
                // Group keys are distinct across the layout, so exactly one candidate matches.
                const GroupOrder* order = nullptr;
                for (const auto& candidate : bilancioLayout())
                    if (candidate.group == group.key)
                        order = &candidate;
                auto rank = [&](const std::string& key) {
                    return std::find(order->items.begin(), order->items.end(), key) - order->items.begin();
                };
                // Added items are appended at the end. The stable sort by layout position moves
                // them into their legal place, next to the items the year already had.
                std::stable_sort(group.items.begin(), group.items.end(),
                    [&](const BilancioItem& a, const BilancioItem& b) { return rank(a.key) < rank(b.key); });
            }
        }
    }

    CeYear ceYear(const model::State& state, const detail::Ledger& entries, const AccountsMeta& meta, int year)
    {
        std::string to = yearEnd(year);
        // An absent opening gives "", which is smaller than any date, so `max` falls back to 1
        // January.
        std::string from = std::max(yearStart(year), openingStart(state.openings, to));
        struct Sums {
            bool moved = false;
            double amount = 0;
            std::map<std::string, double> accounts;
        };
        std::map<std::string_view, Sums> sums;
        for (const auto& entry : entries.entries()) {
            if (entry.date < from || entry.date > to)
                continue;
            for (const auto& item : entries.lines(entry)) {
                auto flag = meta.find(item.account);
                // Accounts missing from `meta` are classified as non-MCA2.
                auto position = cePosition(item.account, flag != meta.end() && flag->second);
                if (!position)
                    continue;
                // Revenue lines keep credit minus debit. Cost lines flip it, so a debit of 100 on
                // 5000 gives (0 − 100) × −1 = 100 in costi_personale.
                double value = (item.credit - item.debit) * ceSign(*position);
                Sums& lineSums = sums[*position];
                // Marks the line as used even when its entries net to zero, so it still appears
                // with amount 0.
                lineSums.moved = true;
                lineSums.amount += value;
                lineSums.accounts[std::string(item.account)] += value;
            }
        }
        CeYear built;
        double result = 0;
        // Lines come out in `CE_LINE_ORDER`, and a position missing from that order is never
        // shown.
        for (auto key : CE_LINE_ORDER) {
            auto found = sums.find(key);
            if (found == sums.end() || !found->second.moved)
                continue;
            CeLine shaped { std::string(key), util::round2(found->second.amount), ceSign(key), {} };
            for (const auto& [number, amount] : found->second.accounts) {
                double rounded = util::round2(amount);
                // Accounts that net to zero after rounding are not listed, though their line may
                // stay.
                if (rounded != 0)
                    shaped.accounts.push_back(
                        StatementAccount { number, accountName(state.accounts, number), rounded });
            }
            // Cost lines carry sign −1 and subtract. For example, ricavi 1000 and costi_personale
            // 100 give 1000 − 100 = 900.
            result += shaped.amount * shaped.sign;
            built.lines.push_back(std::move(shaped));
        }
        built.result = util::round2(result);
        return built;
    }

    // Adds, with amount 0 and the same sign, the lines that only the other year has. A stable sort
    // by `CE_LINE_ORDER` then restores the legal order.
    void completeLines(CeYear& year, const CeYear& other)
    {
        for (const auto& line : other.lines)
            if (std::none_of(
                    year.lines.begin(), year.lines.end(), [&](const CeLine& own) { return own.key == line.key; }))
                year.lines.push_back(CeLine { line.key, 0, line.sign, {} });
        auto rank = [](const std::string& key) {
            return std::find(CE_LINE_ORDER.begin(), CE_LINE_ORDER.end(), key) - CE_LINE_ORDER.begin();
        };
        std::stable_sort(year.lines.begin(), year.lines.end(),
            [&](const CeLine& a, const CeLine& b) { return rank(a.key) < rank(b.key); });
    }

}

Derivation deriveInvoiceEntries(const Json& invoices, const Json& config, const Calc& calc, const Labels& labels)
{
    Derivation result;
    PostingAccounts map = postingAccounts(config);
    // The callback runs once per entry that `deriveEach` derives from the invoices. Its warnings
    // are collected into the result.
    detail::deriveEach(invoices, config, calc, map, result.warnings, [&](const detail::DerivedEntry& derived) {
        std::string id = util::text(*derived.invoice, "id");
        std::string number = model::invoiceRefNumber(*derived.invoice);
        Json lines = Json::array();
        // Only the first `count` lines of the derived entry are used.
        for (std::size_t i = 0; i < derived.count; ++i)
            lines.push_back(line(derived.lines[i].account, derived.lines[i].debit, derived.lines[i].credit));
        Json entry = Json::object();
        // The prefix keeps an invoice's own entry and its payment entry under different ids, even
        // though both share the invoice id.
        entry["id"] = (derived.payment ? "drv-pay-" : "drv-inv-") + id;
        entry["date"] = derived.date;
        // Only payment entries carry `anchorDate`.
        if (derived.payment)
            entry["anchorDate"] = derived.anchor;
        entry["doc"] = number;
        const std::string& label
            = derived.payment ? labels.payment : (derived.creditNote ? labels.creditNote : labels.invoice);
        entry["description"] = described(label, number);
        entry["lines"] = std::move(lines);
        entry["source"] = derived.payment ? "payment" : "invoice";
        entry["sourceId"] = id;
        // Marks the entry as computed from an invoice rather than typed into the journal.
        entry["derived"] = true;
        result.entries.push_back(std::move(entry));
    });
    return result;
}

Derivation allEntries(const model::State& state, const Calc& calc, const Labels& labels, std::string_view collationLang)
{
    Derivation derived = deriveInvoiceEntries(state.invoices, state.config, calc, labels);
    std::vector<const Json*> all;
    // Journal items that are not objects are skipped below, so this reservation can be larger than
    // needed.
    all.reserve(derived.entries.size() + (state.journal.is_array() ? state.journal.size() : 0));
    for (const auto& entry : derived.entries)
        all.push_back(&entry);
    if (state.journal.is_array())
        for (const auto& entry : state.journal)
            if (entry.is_object())
                all.push_back(&entry);

    UErrorCode status = U_ZERO_ERROR;
    // Builds a collator for the requested language tag. If ICU reports a failure, the collator is
    // dropped and documents sort by their raw bytes.
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::forLanguageTag(std::string(collationLang), status), status));
    if (U_FAILURE(status))
        collator.reset();
    struct Keyed {
        std::string date;
        std::string doc;
        const Json* entry;
        std::size_t derivedIndex; // derived entries are moved into the result, persisted ones copied
    };
    std::vector<Keyed> keyed;
    keyed.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        keyed.push_back(Keyed { dateOf(*all[i]), sortKey(collator.get(), util::text(*all[i], "doc")), all[i],
            i < derived.entries.size() ? i : SIZE_MAX });
    // Sorts by date, then by collated document number. The sort is stable, so entries that tie
    // keep their input order: derived entries first, then the journal in stored order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.doc < b.doc;
    });
    Derivation result;
    result.warnings = std::move(derived.warnings);
    // The result array is reserved up front because every entry in `keyed` is appended.
    result.entries.get_ref<Json::array_t&>().reserve(keyed.size());
    for (const auto& item : keyed) {
        if (item.derivedIndex < derived.entries.size())
            result.entries.push_back(std::move(derived.entries[item.derivedIndex]));
        else
            result.entries.push_back(*item.entry);
    }
    return result;
}

// Maps an account number to its balance-sheet position by its leading integer. For example, "2855"
// gives conto_privato, and "X1" gives none.
std::optional<BilancioPosition> bilancioPosition(std::string_view number)
{
    auto value = leadingNumber(number);
    if (!value)
        return std::nullopt;
    for (const auto& range : bilancioRanges())
        if (*value >= range.from && *value <= range.to)
            return range.position;
    return std::nullopt;
}

// Here the order of the tests matters only for MCA2, where 3000–3099 and 3300–3399 must be checked
// before the catch-all 3000–3999. In the other plan, classes 1, 2 and 9 have no line.
std::optional<std::string_view> cePosition(std::string_view number, bool isMca2)
{
    auto parsed = leadingNumber(number);
    if (!parsed)
        return std::nullopt;
    long n = *parsed;
    auto in = [n](long from, long to) { return n >= from && n <= to; };
    if (isMca2) {
        // Harmonised public accounts: class 3 holds expenses and class 4 revenue.
        if (in(3000, 3099))
            return "costi_personale";
        if (in(3300, 3399))
            return "ammortamenti";
        if (in(3000, 3999))
            return "altri_costi";
        if (in(4000, 4999))
            return "ricavi";
        return std::nullopt;
    }
    if (in(3000, 3899)) // 3800-3899: reductions such as bad-debt losses net the revenue
        return "ricavi";
    if (in(3900, 3999))
        return "variazione_scorte";
    if (in(4000, 4999))
        return "costi_materiale";
    if (in(5000, 5999))
        return "costi_personale";
    if (in(6800, 6899))
        return "ammortamenti";
    if (in(6900, 6949))
        return "costi_finanziari";
    if (in(6950, 6999))
        return "ricavi_finanziari";
    if (in(6000, 6799))
        return "altri_costi";
    if (in(7000, 7999))
        return "risultato_accessorio";
    if (in(8900, 8999))
        return "imposte";
    if (in(8000, 8499))
        return "risultato_estraneo";
    if (in(8500, 8899))
        return "risultato_straordinario";
    return std::nullopt;
}

// The six cost lines return −1. Every other key returns +1, including keys that are not
// income-statement lines.
int ceSign(std::string_view line)
{
    static constexpr std::array<std::string_view, 6> costs
        = { "costi_materiale", "costi_personale", "altri_costi", "ammortamenti", "costi_finanziari", "imposte" };
    return std::find(costs.begin(), costs.end(), line) != costs.end() ? -1 : 1;
}

// Groups and items in legal order. `completeItems` ranks items by their position here, independent
// of the order in the ranges table.
const std::vector<GroupOrder>& bilancioLayout()
{
    static const std::vector<GroupOrder> layout = {
        { "attivo", "circolante", { "liquidita", "crediti_ll", "altri_crediti", "scorte", "ratei_attivi" } },
        { "attivo", "fisso",
            { "immob_finanziarie", "partecipazioni", "immob_materiali", "immob_immateriali", "capitale_non_versato" } },
        { "passivo", "terzi_breve", { "debiti_ll", "debiti_onerosi_breve", "altri_debiti_breve", "ratei_passivi" } },
        { "passivo", "terzi_lungo", { "debiti_onerosi_lungo", "altri_debiti_lungo", "accantonamenti" } },
        { "passivo", "proprio",
            { "capitale_sociale", "conto_privato", "riserva_capitale", "riserve_utili", "utile_riportato",
                "utile_esercizio" } },
    };
    return layout;
}

// Maps each account number to its mca2 flag. Where a number is listed more than once, the later
// flag overwrites the earlier one, and an account without a number maps under the empty key.
AccountsMeta accountsMeta(const Json& accounts)
{
    AccountsMeta meta;
    if (accounts.is_array())
        for (const auto& account : accounts)
            if (account.is_object())
                meta[util::text(account, "number")] = util::truthy(account, "mca2");
    return meta;
}

// Builds a ledger from the given records alone, so no invoice entries are derived here.
double periodResult(const Json& entries, std::string_view from, std::string_view to, const AccountsMeta& meta)
{
    detail::Ledger ledger;
    ledger.addRecords(entries);
    return detail::resultOf(ledger, from, to, meta);
}

Bilancio buildBilancio(const model::State& state, int year, const Calc& calc)
{
    PostingAccounts map = postingAccounts(state.config);
    Json warnings = Json::array();
    // Warnings from building the ledger, such as derivation problems, travel out with the
    // statement.
    detail::Ledger entries = detail::bookLedger(state, calc, map, warnings);
    AccountsMeta meta = accountsMeta(state.accounts);
    Bilancio bilancio;
    bilancio.year = year;
    bilancio.current = bilancioYear(state, entries, meta, year);
    bilancio.previous = bilancioYear(state, entries, meta, year - 1);
    // A copy of the current year, so the previous year is completed against the current year's own
    // items rather than the already completed set.
    BilancioYear current = bilancio.current;
    completeItems(bilancio.current, bilancio.previous);
    completeItems(bilancio.previous, current);
    bilancio.warnings = std::move(warnings);
    return bilancio;
}

ContoEconomico buildContoEconomico(const model::State& state, int year, const Calc& calc)
{
    PostingAccounts map = postingAccounts(state.config);
    Json warnings = Json::array();
    // The ledger is built once and shared by both years.
    detail::Ledger entries = detail::bookLedger(state, calc, map, warnings);
    AccountsMeta meta = accountsMeta(state.accounts);
    ContoEconomico conto;
    conto.year = year;
    conto.current = ceYear(state, entries, meta, year);
    conto.previous = ceYear(state, entries, meta, year - 1);
    CeYear current = conto.current;
    completeLines(conto.current, conto.previous);
    completeLines(conto.previous, current);
    conto.warnings = std::move(warnings);
    return conto;
}

// Every year with an entry, plus the opening year, newest first. With no data at all, only
// `currentYear` is returned.
std::vector<int> availableYears(const model::State& state, int currentYear, const Calc& calc)
{
    PostingAccounts map = postingAccounts(state.config);
    Json warnings = Json::array();
    detail::Ledger ledger = detail::bookLedger(state, calc, map, warnings);
    std::set<int, std::greater<>> years;
    for (const auto& entry : ledger.entries())
        if (auto year = leadingNumber(entry.date))
            years.insert(static_cast<int>(*year));
    if (auto year = leadingNumber(util::str(state.openings, "date")))
        years.insert(static_cast<int>(*year));
    if (years.empty())
        years.insert(currentYear);
    return { years.begin(), years.end() };
}

}
