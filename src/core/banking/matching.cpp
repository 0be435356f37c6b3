/*
 * Matches statement credits to open invoices, turns invoice records into matching candidates and
 * detects candidates that share a reference. matchEntriesToInvoices indexes candidates by
 * normalised reference and by currency plus amount in centimes, then walks the credits in order.
 * For each credit it tries a structured reference, then references found in free text, then an
 * amount within five centimes and a 60-day date window, with the payer name as tie-break. The
 * vector `claimed` persists across the walk: an invoice taken by an exact or amount match is not
 * offered by amount again, and a second reference hit on it becomes Partial.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/banking/banking.h"
#include "core/invoicing/lifecycle.h"
#include "core/invoicing/schedule.h"
#include "core/model/records.h"
#include "core/qrbill/reference.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/text.h"

namespace fenira::banking {
namespace {

    constexpr double kTolerance = 0.05;
    // Largest distance in days between the line date and an invoice's issue or due date for an
    // amount match to count.
    constexpr std::int64_t kDateWindowDays = 60;

    std::optional<std::int64_t> dayOf(std::string_view date)
    {
        // Only the first ten characters are parsed, so a time after the date is ignored; shorter
        // or invalid text gives no day.
        if (date.size() < 10)
            return std::nullopt;
        auto parsed = util::parseIsoDate(date.substr(0, 10));
        if (!parsed)
            return std::nullopt;
        return util::dayNumber(*parsed);
    }

    // Rounded to the nearest centime count, e.g. 1080.5 gives 108050.
    std::int64_t cents(double amount) { return std::llround(amount * 100.0); }

    // Beyond any invoice: kept out of the centime index, whose keys must not overflow.
    bool indexable(double amount) { return std::isfinite(amount) && std::fabs(amount) < 1e13; }

    std::string lineDate(const Entry& entry) { return !entry.valueDate.empty() ? entry.valueDate : entry.date; }

    struct AmountKey {
        std::string currency;
        std::int64_t cents = 0;
        bool operator==(const AmountKey&) const = default;
    };
    struct AmountKeyHash {
        std::size_t operator()(const AmountKey& k) const
        {
            return std::hash<std::string>()(k.currency) ^ (std::hash<std::int64_t>()(k.cents) * 31);
        }
    };

    // Candidate indices under each normalised reference, in candidate order, each index once.
    using RefIndex = std::unordered_map<std::string, std::vector<std::size_t>>;

    RefIndex indexReferences(const std::vector<Candidate>& candidates)
    {
        RefIndex index;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& c = candidates[i];
            auto put = [&](const std::string& ref) {
                auto key = normaliseRef(ref);
                if (key.empty())
                    return;
                auto& list = index[key];
                // Candidates are visited in order, so checking only the list's last element keeps
                // a candidate whose references normalise to the same key from appearing twice.
                // Distinct candidates under one key give a list of two or more, which is later
                // read as ambiguous.
                if (list.empty() || list.back() != i)
                    list.push_back(i);
            };
            put(c.reference);
            if (c.altReference)
                put(*c.altReference);
            if (c.scorReference)
                put(*c.scorReference);
        }
        return index;
    }

}

std::string_view confidenceName(Confidence confidence)
{
    switch (confidence) {
    case Confidence::Exact:
        return "exact";
    case Confidence::Amount:
        return "amount";
    case Confidence::Fuzzy:
        return "fuzzy";
    case Confidence::Partial:
        return "partial";
    case Confidence::None:
        return "none";
    }
    // Reached only for a value outside the listed enumerators.
    return "none";
}

// Half-centimes round away from zero; e.g. 10.004 gives 10.00.
double roundCents(double value) { return std::round(value * 100.0) / 100.0; }

std::vector<Match> matchEntriesToInvoices(const std::vector<Entry>& entries, const std::vector<Candidate>& candidates)
{
    auto refs = indexReferences(candidates);
    std::unordered_map<AmountKey, std::vector<std::size_t>, AmountKeyHash> byAmount;
    std::vector<std::optional<std::int64_t>> issueDays(candidates.size());
    std::vector<std::optional<std::int64_t>> dueDays(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        issueDays[i] = dayOf(c.issueDate);
        dueDays[i] = dayOf(c.dueDate);
        if (c.amount && indexable(*c.amount))
            byAmount[{ c.currency, cents(*c.amount) }].push_back(i);
    }
    // Set only by Exact and Amount matches; Partial and Fuzzy leave the invoice available to later
    // lines.
    std::vector<bool> claimed(candidates.size(), false);
    std::vector<Match> matches;

    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& entry = entries[e];
        // Debits, non-finite amounts and reversals produce no Match at all, so the result can be
        // shorter than the entries.
        if (entry.direction != "CRDT" || !std::isfinite(entry.amount) || entry.reversal)
            continue;
        Match match;
        match.entry = e;
        // A batch total stands for several payments: matching it to one invoice by amount would be wrong.
        if (entry.detailsInNotification) {
            match.reason = "Batch booking — its payments are in the bank's camt.054 notification";
            matches.push_back(std::move(match));
            continue;
        }
        bool ambiguous = false;
        std::optional<std::size_t> found;
        if (entry.reference && !entry.referenceIsFreeText) {
            auto it = refs.find(normaliseRef(*entry.reference));
            if (it != refs.end()) {
                if (it->second.size() > 1)
                    ambiguous = true;
                else
                    found = it->second.front();
            }
        }
        // Also runs when a structured reference is present but unknown, so the free text still
        // gets a chance.
        if (!found && !ambiguous) {
            std::string text;
            if (entry.reference && entry.referenceIsFreeText)
                text = *entry.reference + " ";
            text += entry.description;
            std::vector<std::size_t> hits;
            for (const auto& ref : extractStructuredRefs(text)) {
                auto it = refs.find(ref);
                if (it == refs.end())
                    continue;
                // Each reference found contributes the first candidate under it, and each
                // candidate is added once; two different candidates make the line ambiguous.
                if (std::find(hits.begin(), hits.end(), it->second.front()) == hits.end())
                    hits.push_back(it->second.front());
            }
            if (hits.size() == 1)
                found = hits.front();
            else if (hits.size() > 1)
                ambiguous = true;
        }
        if (ambiguous) {
            match.reason = "Ambiguous references — multiple invoices match, manual review";
            matches.push_back(std::move(match));
            continue;
        }
        if (found) {
            const auto& c = candidates[*found];
            match.invoice = found;
            // The checks run in order: already claimed, then a currency mismatch (only when both
            // sides name a currency), then an amount more than five centimes off. For an invoice
            // of 100.00, a credit of 99.96 is Exact and one of 99.90 is Partial. Only Exact claims
            // the candidate.
            if (claimed[*found]) {
                match.confidence = Confidence::Partial;
                match.reason = "Second payment for an already-matched invoice — possible duplicate";
            } else if (!c.currency.empty() && !entry.currency.empty() && c.currency != entry.currency) {
                match.confidence = Confidence::Partial;
                match.reason = "Reference match but currency differs — manual review";
            } else if (c.amount && std::fabs(*c.amount - entry.amount) > kTolerance) {
                match.confidence = Confidence::Partial;
                match.reason = "QR-Reference match but amount differs — possible partial payment";
            } else {
                match.confidence = Confidence::Exact;
                match.reason = "QR-Reference match";
                claimed[*found] = true;
            }
            matches.push_back(std::move(match));
            continue;
        }

        auto day = dayOf(lineDate(entry));
        auto near = [&](const std::optional<std::int64_t>& d) {
            return day && d && std::llabs(*d - *day) <= kDateWindowDays;
        };
        std::vector<std::size_t> byValue;
        // Looks at the eleven centime keys from centre−5 to centre+5, which covers the
        // five-centime tolerance. The loop condition skips the search when the amount is not
        // indexable, so a centre of 0 is never used.
        std::int64_t centre = indexable(entry.amount) ? cents(entry.amount) : 0;
        for (std::int64_t k = centre - 5; indexable(entry.amount) && k <= centre + 5; ++k) {
            auto it = byAmount.find({ entry.currency, k });
            if (it == byAmount.end())
                continue;
            for (auto i : it->second)
                if (!claimed[i] && std::fabs(*candidates[i].amount - entry.amount) <= kTolerance + 1e-9
                    && (near(issueDays[i]) || near(dueDays[i])))
                    byValue.push_back(i);
        }
        // Buckets are walked in amount order; sorting restores candidate order, which decides
        // which candidate the payer-name search tries first.
        std::sort(byValue.begin(), byValue.end());
        if (byValue.size() == 1) {
            match.invoice = byValue.front();
            match.confidence = Confidence::Amount;
            match.reason = "Amount + date window match";
            claimed[byValue.front()] = true;
        } else if (byValue.size() > 1) {
            std::string payer = entry.payer ? util::toLowerAscii(util::trim(entry.payer->name)) : std::string();
            // Needs at least three bytes of trimmed payer name. Its first eight code points must
            // occur in the lowercased customer name, and the first such candidate wins. A Fuzzy
            // match does not claim the invoice.
            if (payer.size() >= 3) {
                auto head = util::cutCodePoints(payer, 8);
                for (auto i : byValue)
                    if (util::toLowerAscii(candidates[i].payerName).find(head) != std::string::npos) {
                        match.invoice = i;
                        break;
                    }
            }
            if (match.invoice) {
                match.confidence = Confidence::Fuzzy;
                match.reason = "Payer name partial match";
            } else {
                match.reason = "Multiple amount matches — manual review";
            }
        } else {
            match.reason = "No matching invoice";
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

std::vector<Candidate> buildCandidates(
    const std::vector<CandidateSource>& invoices, std::string_view configCurrency, std::string_view today)
{
    std::vector<Candidate> out;
    for (const auto& source : invoices) {
        // source.invoice is dereferenced without a check, so every source must point at an
        // invoice.
        const Json& inv = *source.invoice;
        if (model::isTemplate(inv) || model::isCreditNote(inv) || invoicing::hasActivePlan(inv))
            continue;
        if (invoicing::getInvoiceStatus(inv, today) == invoicing::InvoiceStatus::Paid)
            continue;
        Candidate c;
        c.id = util::str(inv, "id");
        c.number = util::str(inv, "number");
        std::string issued = util::str(inv, "_issuedNumber");
        // References come from _issuedNumber when set, otherwise from number.
        std::string number = !issued.empty() ? issued : c.number;
        c.reference = qrbill::generateQRRReference(number);
        if (auto ext = util::str(inv, "externalRef"); !ext.empty())
            c.altReference = ext;
        c.scorReference = qrbill::generateScorReference(number);
        c.amount = source.total;
        c.currency = util::str(inv, "currency");
        // Falls back to the configured currency, then "CHF", so every candidate built here has a
        // currency; an amount match needs the credit's currency to be identical.
        if (c.currency.empty())
            c.currency = !configCurrency.empty() ? std::string(configCurrency) : "CHF";
        c.issueDate = util::str(inv, "date");
        c.dueDate = util::str(inv, "dueDate");
        c.payerName = source.customerName;
        out.push_back(std::move(c));
    }
    return out;
}

bool candidatesShareReference(const std::vector<Candidate>& candidates)
{
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Only QR and creditor references are compared; altReference is not.
        std::vector<std::string> refs { normaliseRef(candidates[i].reference) };
        if (candidates[i].scorReference)
            refs.push_back(normaliseRef(*candidates[i].scorReference));
        for (const auto& r : refs) {
            if (r.empty())
                continue;
            auto [it, inserted] = seen.emplace(r, i);
            // The map keeps the first candidate for each reference. A repeat from the same
            // candidate, such as its two references normalising alike, is not a clash.
            if (!inserted && it->second != i)
                return true;
        }
    }
    return false;
}

}
