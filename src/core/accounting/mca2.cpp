// The MCA2 statement of accounts: sections, balances, flows, the summary of Annex 1 of SEL Directive P2/2015 and
// the prospetti of the consuntivo.
#include "core/accounting/mca2.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::accounting {

namespace {

    // Returns the account number up to its first '.', or all of it: "3000.01" gives "3000".
    // Sections, groups and prefix sums all read this base.
    std::string_view baseCode(std::string_view number)
    {
        std::size_t point = number.find('.');
        return point == std::string_view::npos ? number : number.substr(0, point);
    }

    // The first digit of the base code read as an integer (" 0123" reads as 123); 0 when there are no digits.
    int classDigit(std::string_view number)
    {
        std::string_view base = baseCode(number);
        std::size_t at = 0;
        while (at < base.size() && (base[at] == ' ' || base[at] == '\t'))
            ++at;
        while (at < base.size() && base[at] == '0')
            ++at;
        // Only spaces and tabs are skipped before the zeros, so a leading letter or sign gives 0,
        // which belongs to no section.
        if (at < base.size() && base[at] >= '1' && base[at] <= '9')
            return base[at] - '0';
        return 0;
    }

    double amountOf(const Json& value)
    {
        if (value.is_number())
            return value.get<double>();
        double number = util::jsNumber(value);
        return std::isfinite(number) ? number : 0;
    }

    // A string account is used untrimmed as the key; any other type goes through util::text.
    std::string accountOf(const Json& line)
    {
        const Json& account = util::field(line, "account");
        return account.is_string() ? account.get<std::string>() : util::text(account);
    }

    bool inPeriod(std::string_view date, std::string_view from, std::string_view to)
    {
        // Both bounds are inclusive and an empty one is open; dates compare as strings.
        return (from.empty() || date >= from) && (to.empty() || date <= to);
    }

    std::string yearStart(int year) { return util::formatIsoDate(util::CalendarDate { year, 1, 1 }); }
    std::string yearEnd(int year) { return util::formatIsoDate(util::CalendarDate { year, 12, 31 }); }

    // Whether the openings apply at `asOf`: they have balances, and no date or a date on or before it.
    bool openingsApply(const Json& openings, std::string_view asOf)
    {
        if (!util::field(openings, "balances").is_object())
            return false;
        std::string date = util::str(openings, "date");
        return asOf.empty() || date.empty() || date <= asOf;
    }

    // Adds the values whose base code starts with one of `prefixes` and with none of `excluded`.
    // With {"5"} and {"59"}, "5000" counts and "5900.1" does not. The sum is rounded once at the
    // end.
    double sumOf(const Balances& flow, std::initializer_list<std::string_view> prefixes,
        std::initializer_list<std::string_view> excluded = {})
    {
        double sum = 0;
        for (const auto& [account, value] : flow) {
            std::string_view base = baseCode(account);
            auto begins = [&](std::string_view prefix) { return base.starts_with(prefix); };
            if (std::any_of(prefixes.begin(), prefixes.end(), begins)
                && std::none_of(excluded.begin(), excluded.end(), begins))
                sum += value;
        }
        return util::round2(sum);
    }

}

std::vector<Mca2Account> mca2Accounts()
{
    std::vector<Mca2Account> accounts;
    for (const auto& row : mca2Piano())
        if (row.level == "conto")
            accounts.push_back({ std::string(row.code), std::string(row.name), std::string(row.sec) });
    return accounts;
}

std::vector<ChartRow> mca2ChartRows()
{
    std::vector<ChartRow> rows;
    for (const auto& account : mca2Accounts())
        rows.push_back({ account.number, account.name });
    return rows;
}

std::optional<std::string_view> mca2Section(std::string_view number)
{
    // Class digits 1 and 2 give the first section, 3 and 4 the second, 5 and 6 the third, and 9
    // the fourth. Digits 0, 7 and 8 give none, and such accounts stay out of the prospetto's extra
    // lines and out of the balances copied into the values.
    switch (classDigit(number)) {
    case 1:
    case 2:
        return MCA2_SECTIONS[0];
    case 3:
    case 4:
        return MCA2_SECTIONS[1];
    case 5:
    case 6:
        return MCA2_SECTIONS[2];
    case 9:
        return MCA2_SECTIONS[3];
    default:
        return std::nullopt;
    }
}

// Returns the first `digits` characters of the base code: "3001.5" with 2 gives "30". A shorter
// base gives nullopt rather than a partial group.
std::optional<std::string> groupAt(std::string_view number, std::size_t digits)
{
    std::string_view base = baseCode(number);
    if (base.size() < digits)
        return std::nullopt;
    return std::string(base.substr(0, digits));
}

// Computes cumulative debit-minus-credit balances straight from the JSON entries, up to `to`.
// Openings apply as seen from `to` and are added even when zero. The lower cutoff is the opening
// date when openings apply and carry one, and `from` otherwise. An entry with an anchorDate is
// measured by it rather than by its date.
Balances mca2Balances(const Json& entries, const Json& openings, std::string_view from, std::string_view to)
{
    std::map<std::string, double> sums;
    bool apply = openingsApply(openings, to);
    std::string openingDate = util::str(openings, "date");
    if (apply) {
        const Json& opening = util::field(openings, "balances");
        for (auto item = opening.begin(); item != opening.end(); ++item)
            sums[item.key()] += amountOf(item.value());
    }
    std::string cutoff = apply && !openingDate.empty() ? openingDate : std::string(from);
    if (entries.is_array())
        for (const auto& entry : entries) {
            std::string date = util::str(entry, "date");
            if (!to.empty() && date > to)
                continue;
            std::string anchor = util::str(entry, "anchorDate");
            if (!cutoff.empty() && (anchor.empty() ? date : anchor) < cutoff)
                continue;
            const Json& lines = util::field(entry, "lines");
            if (lines.is_array())
                for (const auto& line : lines)
                    sums[accountOf(line)]
                        += amountOf(util::field(line, "debit")) - amountOf(util::field(line, "credit"));
        }
    Balances balances;
    for (const auto& [account, sum] : sums)
        balances.emplace_hint(balances.end(), account, util::round2(sum));
    return balances;
}

// Computes the period movement of classes 3 to 6, filtered by booking date alone, with no openings
// and no anchor. Classes 3 and 5 take debit minus credit, and 4 and 6 take credit minus debit: a
// debit of 100 on "3000" gives +100, and a credit of 100 on "4000" gives +100. Each account is
// rounded after every line.
Balances flowByGroup(const Json& entries, std::string_view from, std::string_view to)
{
    Balances flow;
    if (!entries.is_array())
        return flow;
    for (const auto& entry : entries) {
        if (!inPeriod(util::str(entry, "date"), from, to))
            continue;
        const Json& lines = util::field(entry, "lines");
        if (!lines.is_array())
            continue;
        for (const auto& line : lines) {
            std::string account = accountOf(line);
            int digit = classDigit(account);
            if (digit < 3 || digit > 6)
                continue;
            double debit = amountOf(util::field(line, "debit"));
            double credit = amountOf(util::field(line, "credit"));
            double natural = digit == 3 || digit == 5 ? debit - credit : credit - debit;
            double& value = flow[account];
            value = util::round2(value + natural);
        }
    }
    return flow;
}

// Each figure is a prefix sum over the flow, and each result is built from the figures above it
// and rounded at every step. Example: speseOperative 800 and ricaviOperativi 1000 give
// risultatoOperativo 200; with no financial or straordinario amounts, risultatoEsercizio is 200
// too.
Riassunto riassunto(const Balances& flow)
{
    Riassunto r;
    r.speseOperative = sumOf(flow, { "30", "31", "33", "35", "36", "37" });
    r.ricaviOperativi = sumOf(flow, { "40", "41", "42", "43", "45", "46", "47" });
    r.risultatoOperativo = util::round2(r.ricaviOperativi - r.speseOperative);
    r.speseFinanziarie = sumOf(flow, { "34" });
    r.ricaviFinanziari = sumOf(flow, { "44" });
    r.risultatoFinanziario = util::round2(r.ricaviFinanziari - r.speseFinanziarie);
    r.risultatoOrdinario = util::round2(r.risultatoOperativo + r.risultatoFinanziario);
    r.speseStraordinarie = sumOf(flow, { "38" });
    r.ricaviStraordinari = sumOf(flow, { "48" });
    r.risultatoStraordinario = util::round2(r.ricaviStraordinari - r.speseStraordinarie);
    r.risultatoEsercizio = util::round2(r.risultatoOrdinario + r.risultatoStraordinario);
    // Classes 5 and 6 are summed without groups 59 and 69, and investimentiNetti is their
    // difference.
    r.usciteInvestimenti = sumOf(flow, { "5" }, { "59" });
    r.entrateInvestimenti = sumOf(flow, { "6" }, { "69" });
    r.investimentiNetti = util::round2(r.usciteInvestimenti - r.entrateInvestimenti);
    // Prefix 33 lies inside speseOperative, and 383, 385 and 389 lie inside group 38, so these
    // amounts have already lowered risultatoEsercizio. autofinanziamento adds them back to it, and
    // risultatoTotale is investimentiNetti minus autofinanziamento.
    r.ammortamentiOrdinari = sumOf(flow, { "33", "365", "366" });
    r.ammortamentiStraordinari = sumOf(flow, { "383", "385", "389" });
    r.autofinanziamento = util::round2(r.ammortamentiOrdinari + r.ammortamentiStraordinari + r.risultatoEsercizio);
    r.risultatoTotale = util::round2(r.investimentiNetti - r.autofinanziamento);
    return r;
}

Json Riassunto::toJson() const
{
    return Json { { "speseOperative", speseOperative }, { "ricaviOperativi", ricaviOperativi },
        { "risultatoOperativo", risultatoOperativo }, { "speseFinanziarie", speseFinanziarie },
        { "ricaviFinanziari", ricaviFinanziari }, { "risultatoFinanziario", risultatoFinanziario },
        { "risultatoOrdinario", risultatoOrdinario }, { "speseStraordinarie", speseStraordinarie },
        { "ricaviStraordinari", ricaviStraordinari }, { "risultatoStraordinario", risultatoStraordinario },
        { "risultatoEsercizio", risultatoEsercizio }, { "usciteInvestimenti", usciteInvestimenti },
        { "entrateInvestimenti", entrateInvestimenti }, { "investimentiNetti", investimentiNetti },
        { "ammortamentiOrdinari", ammortamentiOrdinari }, { "ammortamentiStraordinari", ammortamentiStraordinari },
        { "autofinanziamento", autofinanziamento }, { "risultatoTotale", risultatoTotale } };
}

// Builds the lines of one statement over the wanted sections, one per plan row. A "conto" row
// shows its own three values, and any other row shows the sum of every collected posting whose
// base code starts with the row's code. Accounts in use that lie outside the plan follow as
// fuoriPiano lines. A line whose three values are all zero is left out.
std::vector<ProspettoLine> prospetto(std::span<const Mca2Row> piano, const std::vector<std::string_view>& sections,
    const AccountValue& valuesOf, const AccountValue& prevOf, const AccountValue& budgetOf,
    const std::vector<std::string>& accountsInUse)
{
    auto wanted = [&](std::string_view section) {
        return std::find(sections.begin(), sections.end(), section) != sections.end();
    };
    // Only posting rows count as in the chart: an amount booked on a head's code (an import may do that) must still
    // reach the heads, or the prospetto would differ from the summary.
    std::unordered_set<std::string_view> inChart;
    for (const auto& row : piano)
        if (row.level == "conto")
            inChart.insert(row.code);

    struct Posting {
        std::string code;
        double cons, prev, budget;
    };
    // Plan accounts come first, in plan order and under the same filter as the walk below, which
    // reads them by a running index. Changing one filter without the other would pair rows with
    // the wrong values.
    std::vector<Posting> postings;
    for (const auto& row : piano)
        if (row.level == "conto" && wanted(row.sec))
            postings.push_back({ std::string(row.code), valuesOf(row.code), prevOf(row.code), budgetOf(row.code) });
    std::size_t outsideFrom = postings.size();
    std::set<std::string, std::less<>> seen;
    for (const auto& account : accountsInUse) {
        auto section = mca2Section(account);
        // Skips accounts that are in the plan, have no section, belong to a section not wanted, or
        // were already added.
        if (inChart.count(account) || !section || !wanted(*section) || !seen.insert(account).second)
            continue;
        postings.push_back({ account, valuesOf(account), prevOf(account), budgetOf(account) });
    }

    std::vector<ProspettoLine> lines;
    auto keep = [&](ProspettoLine line) {
        if (line.cons != 0 || line.prev != 0 || line.budget != 0)
            lines.push_back(std::move(line));
    };
    std::size_t chartAccount = 0;
    for (const auto& row : piano) {
        if (!wanted(row.sec))
            continue;
        ProspettoLine line { std::string(row.code), row.level,
            static_cast<int>(std::min<std::size_t>(row.code.size(), 4)), row.sec, std::string(row.name) };
        if (row.level == "conto") {
            const Posting& posting = postings[chartAccount++];
            line.cons = posting.cons;
            line.prev = posting.prev;
            line.budget = posting.budget;
        } else {
            double cons = 0, prev = 0, budget = 0;
            for (const auto& posting : postings)
                if (baseCode(posting.code).starts_with(row.code)) {
                    cons += posting.cons;
                    prev += posting.prev;
                    budget += posting.budget;
                }
            line.cons = util::round2(cons);
            line.prev = util::round2(prev);
            line.budget = util::round2(budget);
        }
        keep(std::move(line));
    }
    for (std::size_t i = outsideFrom; i < postings.size(); ++i) {
        const Posting& posting = postings[i];
        // The section is present because accounts without one were dropped above. The name stays
        // empty, as there is no plan row.
        ProspettoLine line { posting.code, "conto", 4, *mca2Section(posting.code), "" };
        line.cons = posting.cons;
        line.prev = posting.prev;
        line.budget = posting.budget;
        line.fuoriPiano = true;
        keep(std::move(line));
    }
    return lines;
}

// Collects the accounts of the journal lines, then the opening keys, each once in first-seen
// order; empty ones are skipped.
std::vector<std::string> mca2AccountsInUse(const Json& entries, const Json& openings)
{
    std::vector<std::string> used;
    std::set<std::string, std::less<>> seen;
    auto add = [&](std::string account) {
        if (!account.empty() && seen.insert(account).second)
            used.push_back(std::move(account));
    };
    if (entries.is_array())
        for (const auto& entry : entries) {
            const Json& lines = util::field(entry, "lines");
            if (lines.is_array())
                for (const auto& line : lines)
                    add(accountOf(line));
        }
    const Json& balances = util::field(openings, "balances");
    if (balances.is_object())
        for (auto item = balances.begin(); item != balances.end(); ++item)
            add(item.key());
    return used;
}

double ConsuntivoValues::valueOf(std::string_view account) const
{
    auto found = values.find(std::string(account));
    return found == values.end() ? 0 : found->second;
}

// Returns the combined result of every year before `year`, taken as flows up to the end of year -
// 1. The flows start at the opening date, with no lower bound when openings do not apply at the
// end of `year` or carry no date. When the opening date falls after that end, those years are
// inside the openings and give 0.
double mcaPriorResults(const model::State& state, const Json& entries, int year)
{
    std::string end = yearEnd(year - 1);
    std::string start;
    if (openingsApply(state.openings, yearEnd(year)))
        start = util::str(state.openings, "date");
    // Years before the opening date are inside the openings already.
    if (!start.empty() && start > end)
        return 0;
    return util::roundCents(riassunto(flowByGroup(entries, start, end)).risultatoEsercizio);
}

// Gathers the figures for one year: flows from the later of the year's start and the opening date,
// balances through the year's end, the summary and the earlier results. values holds first-section
// balances with class 2 negated, so credit balances read positive, plus the flows of classes 3 to
// 6, with the two results added on top.
ConsuntivoValues mcaConsuntivoValues(const model::State& state, const Json& entries, int year)
{
    ConsuntivoValues result;
    result.year = year;
    result.to = yearEnd(year);
    result.from = yearStart(year);
    if (openingsApply(state.openings, result.to)) {
        std::string date = util::str(state.openings, "date");
        // An opening date inside the year moves `from` to it, so the part of the year already
        // inside the openings is not counted again.
        if (date > result.from)
            result.from = date;
    }
    result.flows = flowByGroup(entries, result.from, result.to);
    // Balances take no `from`, so only the opening date can cut entries off.
    result.balances = mca2Balances(entries, state.openings, {}, result.to);
    result.summary = riassunto(result.flows);
    result.priorResults = mcaPriorResults(state, entries, year);

    for (const auto& [account, balance] : result.balances)
        if (mca2Section(account) == MCA2_SECTIONS[0])
            result.values[account] = classDigit(account) == 2 ? -balance : balance;
    for (const auto& [account, flow] : result.flows)
        result.values[account] = flow;
    // No closing entries are posted: the year's result and those of the earlier years are placed into equity here,
    // on top of anything booked on those accounts by hand.
    result.values["2990"] = util::roundCents(result.valueOf("2990") + result.summary.risultatoEsercizio);
    result.values["2999"] = util::roundCents(result.valueOf("2999") + result.priorResults);
    return result;
}

ConsuntivoValues mcaConsuntivoValues(const model::State& state, int year, const Calc& calc)
{
    return mcaConsuntivoValues(state, allEntries(state, calc).entries, year);
}

double mca2Budget(const model::State& state, int year, std::string_view account)
{
    // The budget is looked up by the year as decimal text, then by account.
    const Json& ofYear = util::field(state.budget, std::to_string(year));
    double amount = amountOf(util::field(ofYear, account));
    return amount;
}

Consuntivo mcaConsuntivo(const model::State& state, int year, const Calc& calc)
{
    // The entries are built once and shared by the current and the previous year; the previous
    // year's values fill the prev column.
    Json entries = allEntries(state, calc).entries;
    ConsuntivoValues current = mcaConsuntivoValues(state, entries, year);
    ConsuntivoValues previous = mcaConsuntivoValues(state, entries, year - 1);
    std::vector<std::string> inUse = mca2AccountsInUse(entries, state.openings);
    auto cons = [&](std::string_view account) { return current.valueOf(account); };
    auto prev = [&](std::string_view account) { return previous.valueOf(account); };
    auto budget = [&](std::string_view account) { return mca2Budget(state, year, account); };
    auto none = [](std::string_view) { return 0.0; };

    Consuntivo built;
    built.year = year;
    built.summary = current.summary;
    // The balance sheet has no budget column, so its budget reads 0.
    built.bilancio = prospetto(mca2Piano(), { "bilancio" }, cons, prev, none, inUse);
    built.contoEconomico = prospetto(mca2Piano(), { "ce" }, cons, prev, budget, inUse);
    built.investimenti = prospetto(mca2Piano(), { "investimenti" }, cons, prev, budget, inUse);
    double assets = 0, liabilities = 0;
    // Head lines "1" and "2" give the two totals, and unbalanced is their difference. A head
    // dropped for being all zero counts as 0.
    for (const auto& line : built.bilancio) {
        if (line.code == "1")
            assets = line.cons;
        else if (line.code == "2")
            liabilities = line.cons;
    }
    built.unbalanced = util::round2(assets - liabilities);
    return built;
}

}
