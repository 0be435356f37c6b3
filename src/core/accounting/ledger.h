#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting/accounting.h"

// The books flattened for sums. Derived entries are built here without records, so the statements of a large
// business do not allocate a JSON document per invoice on every render. Views point into the records they come
// from: the state must outlive the ledger.
namespace fenira::accounting::detail {

struct Posting {
    std::string_view account;
    double debit = 0;
    double credit = 0;
};

struct LedgerEntry {
    std::string_view date;
    std::string_view anchor; // empty when the entry has none
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// One entry derived from an invoice: its emission or its payment.
struct DerivedEntry {
    const Json* invoice = nullptr;
    bool payment = false;
    bool creditNote = false;
    std::string_view date;
    std::string_view anchor;
    std::array<Posting, 4> lines {};
    std::size_t count = 0;
};

// The one derivation rule; `warnings` receives the foreign-currency skips.
void deriveEach(const Json& invoices, const Json& config, const Calc& calc, const PostingAccounts& map, Json& warnings,
    const std::function<void(const DerivedEntry&)>& sink);

class Ledger {
public:
    void addRecord(const Json& entry);
    void addRecords(const Json& entries);
    void addDerived(const DerivedEntry& entry);

    const std::vector<LedgerEntry>& entries() const { return m_entries; }
    std::span<const Posting> lines(const LedgerEntry& entry) const
    {
        return { m_postings.data() + entry.first, entry.count };
    }

private:
    std::string_view keep(std::string text);

    std::vector<LedgerEntry> m_entries;
    std::vector<Posting> m_postings;
    std::deque<std::string> m_texts; // account numbers and dates that were not stored as text
};

// Derived entries of the invoices followed by the persisted journal, unsorted; `map` must outlive the ledger.
Ledger bookLedger(const model::State& state, const Calc& calc, const PostingAccounts& map, Json& warnings);

Balances balancesOf(const Ledger& ledger, const Json& openings, std::string_view asOf);
double resultOf(const Ledger& ledger, std::string_view from, std::string_view to, const AccountsMeta& meta);

}
