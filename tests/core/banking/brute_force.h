/*
 * Matches bank credits to invoice candidates by checking every credit against every candidate, so
 * the indexed matcher can be compared with it. It returns one Match per credit in entry order. A
 * claimed flag per candidate is shared across the loop, so earlier entries take invoices away from
 * later ones. The order of rules is: the structured reference, then references pulled from free
 * text and the description, then amount within a date window, then the payer name. The amount rule
 * is reached only when no reference found a candidate and none was ambiguous.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "core/banking/banking.h"
#include "core/util/dates.h"
#include "core/util/text.h"

// The matching rules read literally (every credit against every candidate): the reference the indexed matcher is
// checked against.
namespace fenira::banking::reference {

inline std::vector<Match> bruteForceMatch(const std::vector<Entry>& entries, const std::vector<Candidate>& candidates)
{
    // Converts the first ten characters of a date or timestamp to a day number, so
    // "2026-03-10T08:00" counts as 2026-03-10. A string shorter than ten characters, or one that
    // fails to parse, gives nullopt, and the date window test below then fails instead of
    // throwing.
    auto day = [](const std::string& d) -> std::optional<std::int64_t> {
        auto p = d.size() >= 10 ? util::parseIsoDate(d.substr(0, 10)) : std::nullopt;
        if (!p)
            return std::nullopt;
        return util::dayNumber(*p);
    };
    // A candidate matches when the normalised reference equals its normalised main, alternative or
    // SCOR reference. Alternative and SCOR references that are absent are skipped.
    auto matches = [](const Candidate& c, const std::string& ref) {
        auto r = normaliseRef(ref);
        return r == normaliseRef(c.reference) || (c.altReference && r == normaliseRef(*c.altReference))
            || (c.scorReference && r == normaliseRef(*c.scorReference));
    };
    // A flag becomes true only on an Exact or Amount result. Fuzzy and Partial results leave the
    // candidate free, so a later credit can still reach it.
    std::vector<bool> claimed(candidates.size());
    std::vector<Match> out;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& en = entries[e];
        // Debits, reversals and non-finite amounts such as NaN produce no Match at all. The output
        // can therefore be shorter than entries, and m.entry keeps the original index.
        if (en.direction != "CRDT" || !std::isfinite(en.amount) || en.reversal)
            continue;
        Match m;
        m.entry = e;
        // A batch total whose payments are listed elsewhere gets a Match with only a reason set.
        // It never reaches the amount fallback, where the total could be paired with a single
        // invoice.
        if (en.detailsInNotification) {
            m.reason = "Batch booking — its payments are in the bank's camt.054 notification";
            out.push_back(m);
            continue;
        }
        std::vector<std::size_t> hits;
        bool ambiguous = false;
        // A free-text reference is not compared whole; it goes to the extraction step below,
        // joined with the description.
        if (en.reference && !en.referenceIsFreeText) {
            for (std::size_t i = 0; i < candidates.size(); ++i)
                if (matches(candidates[i], *en.reference))
                    hits.push_back(i);
            ambiguous = hits.size() > 1;
        }
        // Reached only with zero hits: an ambiguous structured reference stops here and goes
        // straight to the manual-review reason.
        if (hits.size() != 1 && !ambiguous) {
            hits.clear();
            std::string text = (en.reference && en.referenceIsFreeText ? *en.reference + " " : "") + en.description;
            // The break makes each extracted reference claim at most its first matching candidate,
            // so a shared reference found in text is not ambiguous. Two different references
            // naming different candidates are ambiguous, and the find keeps one candidate named
            // twice from counting twice.
            for (const auto& ref : extractStructuredRefs(text))
                for (std::size_t i = 0; i < candidates.size(); ++i)
                    if (matches(candidates[i], ref)) {
                        if (std::find(hits.begin(), hits.end(), i) == hits.end())
                            hits.push_back(i);
                        break;
                    }
            ambiguous = hits.size() > 1;
        }
        if (ambiguous) {
            m.reason = "Ambiguous references — multiple invoices match, manual review";
        } else if (hits.size() == 1) {
            auto i = hits[0];
            m.invoice = i;
            const auto& c = candidates[i];
            // An already claimed candidate is reported as a possible duplicate before currency or
            // amount are looked at.
            if (claimed[i]) {
                m.confidence = Confidence::Partial;
                m.reason = "Second payment for an already-matched invoice — possible duplicate";
            } else if (!c.currency.empty() && !en.currency.empty() && c.currency != en.currency) {
                m.confidence = Confidence::Partial;
                m.reason = "Reference match but currency differs — manual review";
            } else if (c.amount && std::fabs(*c.amount - en.amount) > 0.05) {
                m.confidence = Confidence::Partial;
                m.reason = "QR-Reference match but amount differs — possible partial payment";
            } else {
                m.confidence = Confidence::Exact;
                m.reason = "QR-Reference match";
                claimed[i] = true;
            }
        } else {
            // The value date is preferred over the booking date. If neither parses, d is nullopt
            // and no candidate can pass the window.
            auto d = day(!en.valueDate.empty() ? en.valueDate : en.date);
            std::vector<std::size_t> byAmount;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const auto& c = candidates[i];
                auto near = [&](const std::string& x) {
                    auto cd = day(x);
                    // The window is 60 days either side. A credit on 2026-03-10 is 68 days from an
                    // issue date of 2026-01-01, so it fits only through a due date such as
                    // 2026-03-02, which is 8 days away.
                    return d && cd && std::llabs(*cd - *d) <= 60;
                };
                // Unlike the reference path, the currencies must be equal here. The 1e-9 absorbs
                // floating-point error, so 99.95 against 100 still passes at a difference of 0.05.
                if (!claimed[i] && c.amount && c.currency == en.currency
                    && std::fabs(*c.amount - en.amount) <= 0.05 + 1e-9 && (near(c.issueDate) || near(c.dueDate)))
                    byAmount.push_back(i);
            }
            if (byAmount.size() == 1) {
                m.invoice = byAmount[0];
                m.confidence = Confidence::Amount;
                m.reason = "Amount + date window match";
                claimed[byAmount[0]] = true;
            } else if (byAmount.size() > 1) {
                // The payer name is trimmed and lowercased. Below three characters no fuzzy try is
                // made. Only its first eight characters are searched for in each lowercased
                // candidate name, and the earliest candidate in candidate order wins.
                std::string payer = en.payer ? util::toLowerAscii(util::trim(en.payer->name)) : "";
                if (payer.size() >= 3)
                    for (auto i : byAmount)
                        if (util::toLowerAscii(candidates[i].payerName).find(payer.substr(0, 8)) != std::string::npos) {
                            m.invoice = i;
                            break;
                        }
                // A fuzzy pick is not claimed. Without a payer hit the Match has no invoice.
                m.confidence = m.invoice ? Confidence::Fuzzy : Confidence::None;
                m.reason = m.invoice ? "Payer name partial match" : "Multiple amount matches — manual review";
            } else {
                m.reason = "No matching invoice";
            }
        }
        out.push_back(m);
    }
    return out;
}

}
