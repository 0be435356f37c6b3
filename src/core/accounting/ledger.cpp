// The flattened books: the derivation rule, and balances and results over it.
#include <cmath>

#include "core/accounting/ledger.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::accounting::detail {

namespace {

    // Non-numbers go through util::jsNumber, and a non-finite result becomes 0 so that it cannot
    // spread into every sum it joins.
    double amountOf(const Json& value)
    {
        if (value.is_number())
            return value.get<double>();
        double number = util::jsNumber(value);
        return std::isfinite(number) ? number : 0;
    }

    // The view points into the JSON string itself, so it stays valid only as long as that value
    // does; a non-string gives an empty view.
    std::string_view textView(const Json& value)
    {
        return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
    }

}

// Walks the invoices in order and passes each entry to `sink` as soon as it is built. A dated
// invoice that is not a template, is in the book currency and has a non-zero gross first gets its
// emission. Unless it is a credit note, it then gets a payment when its status is "paid" or its
// paidAmount is positive. The entries live on the stack, so the sink must copy whatever it keeps
// beyond the call.
void deriveEach(const Json& invoices, const Json& config, const Calc& calc, const PostingAccounts& map, Json& warnings,
    const std::function<void(const DerivedEntry&)>& sink)
{
    if (!invoices.is_array())
        return;
    std::string bookCurrency = util::trim(util::text(config, "currency"));
    if (bookCurrency.empty())
        bookCurrency = "CHF";
    for (const auto& invoice : invoices) {
        if (!invoice.is_object() || model::isTemplate(invoice))
            continue;
        std::string_view date = textView(util::field(invoice, "date"));
        // Without a date string the invoice books nothing, neither its emission nor its payment.
        if (date.empty())
            continue;
        const Json& currencyValue = util::field(invoice, "currency");
        std::string currency = currencyValue.is_string() ? util::trim(currencyValue.get_ref<const std::string&>())
                                                         : util::trim(util::text(currencyValue));
        if (currency.empty())
            currency = bookCurrency;
        // A foreign-currency invoice is only reported in `warnings` and produces no entry at all,
        // not even its payment.
        if (currency != bookCurrency) {
            warnings.push_back(Json { { "type", "foreign_currency_skipped" },
                { "invoice", model::invoiceRefNumber(invoice) }, { "currency", currency } });
            continue;
        }
        invoicing::Totals totals = calc(invoice, config);
        double gross = util::round2(totals.total);
        double net = util::round2(totals.sub);
        // VAT is gross minus net, never the separately rounded VAT, so the entry balances to the centime.
        double vat = util::round2(gross - net);
        if (gross == 0)
            continue;
        double rounding = 0;
        const Json& imported = util::field(invoice, "importedTotals");
        if (imported.is_object()) {
            // Keep the source system's declared revenue and VAT; the difference goes to the rounding account.
            double importedVat = util::jsNumber(util::field(imported, "vat"));
            vat = util::round2(std::isfinite(importedVat) ? importedVat : 0);
            // Example: gross 107.70, net 100.00 and imported VAT 7.69 give rounding 0.01, credited
            // on an invoice, so debits of 107.70 equal credits of 100.00 + 7.69 + 0.01.
            rounding = util::round2(gross - net - vat);
        }
        bool credit = model::isCreditNote(invoice);

        DerivedEntry emission;
        emission.invoice = &invoice;
        emission.creditNote = credit;
        emission.date = date;
        // Appends to the fixed four-slot array. An entry gets at most receivables, revenue, VAT
        // and rounding, so count never exceeds 4.
        auto add = [](DerivedEntry& entry, std::string_view account, double debit, double creditAmount) {
            entry.lines[entry.count++] = Posting { account, debit, creditAmount };
        };
        // An invoice debits receivables with the gross and credits revenue and VAT, and a credit
        // note mirrors each line. The rounding line goes on whichever side keeps debits equal to
        // credits.
        if (!credit) {
            add(emission, map.receivables, gross, 0);
            add(emission, map.revenue, 0, net);
            if (vat != 0)
                add(emission, map.vatDue, 0, vat);
            if (rounding > 0)
                add(emission, map.rounding, 0, rounding);
            else if (rounding < 0)
                add(emission, map.rounding, -rounding, 0);
        } else {
            add(emission, map.revenue, net, 0);
            if (vat != 0)
                add(emission, map.vatDue, vat, 0);
            if (rounding > 0)
                add(emission, map.rounding, rounding, 0);
            else if (rounding < 0)
                add(emission, map.rounding, 0, -rounding);
            add(emission, map.receivables, 0, gross);
        }
        sink(emission);

        if (credit)
            continue;
        double partial = util::jsNumber(util::field(invoice, "paidAmount"));
        bool hasPartial = std::isfinite(partial) && partial > 0;
        bool paid = textView(util::field(invoice, "status")) == "paid";
        if (!paid && !hasPartial)
            continue;
        // Example with gross 500: paidAmount 200 with a status other than "paid" books 200 and
        // leaves 300 in receivables. The same with status "paid" books 500, and paidAmount 520
        // with "paid" books 520.
        double amount = hasPartial ? util::round2(partial) : gross;
        // A paid invoice is settled in full: a partial amount recorded before it was marked paid must not leave the
        // rest in receivables for ever. A recorded overpayment stays what the bank received.
        if (paid && amount < gross)
            amount = gross;
        if (!(amount > 0))
            continue;
        std::string_view paidAt = textView(util::field(invoice, "paidAt"));
        DerivedEntry payment;
        payment.invoice = &invoice;
        payment.payment = true;
        // The payment is dated by the first ten characters of paidAt, or by the invoice date when
        // paidAt is empty. The anchor keeps the invoice date, which balancesOf compares with the
        // opening date.
        payment.date = paidAt.empty() ? date : paidAt.substr(0, 10);
        payment.anchor = date;
        add(payment, map.bank, amount, 0);
        add(payment, map.receivables, 0, amount);
        sink(payment);
    }
}

// Stores converted text so a view can point at it. A deque keeps earlier strings in place when
// more are appended, which a vector's reallocation would not.
std::string_view Ledger::keep(std::string text)
{
    m_texts.push_back(std::move(text));
    return m_texts.back();
}

// Flattens one journal record by appending its lines to the shared posting vector; the entry keeps
// the first index and the count, so lines() returns a span without a per-entry allocation. String
// dates and accounts are viewed in place, while other types are converted and kept.
void Ledger::addRecord(const Json& entry)
{
    if (!entry.is_object())
        return;
    LedgerEntry flat;
    const Json& date = util::field(entry, "date");
    flat.date = date.is_string() ? textView(date) : keep(util::text(date));
    flat.anchor = textView(util::field(entry, "anchorDate"));
    // The first index must be taken before any line is appended. count is then the growth of
    // m_postings, which is 0 when lines is not an array.
    flat.first = static_cast<std::uint32_t>(m_postings.size());
    const Json& lines = util::field(entry, "lines");
    if (lines.is_array())
        for (const auto& line : lines) {
            const Json& account = util::field(line, "account");
            std::string_view number = account.is_string() ? textView(account) : keep(util::text(account));
            m_postings.push_back(
                Posting { number, amountOf(util::field(line, "debit")), amountOf(util::field(line, "credit")) });
        }
    flat.count = static_cast<std::uint32_t>(m_postings.size() - flat.first);
    m_entries.push_back(flat);
}

void Ledger::addRecords(const Json& entries)
{
    if (!entries.is_array())
        return;
    m_entries.reserve(m_entries.size() + entries.size());
    for (const auto& entry : entries)
        addRecord(entry);
}

void Ledger::addDerived(const DerivedEntry& entry)
{
    LedgerEntry flat { entry.date, entry.anchor, static_cast<std::uint32_t>(m_postings.size()),
        static_cast<std::uint32_t>(entry.count) };
    m_postings.insert(m_postings.end(), entry.lines.begin(), entry.lines.begin() + entry.count);
    m_entries.push_back(flat);
}

Ledger bookLedger(const model::State& state, const Calc& calc, const PostingAccounts& map, Json& warnings)
{
    Ledger ledger;
    // Derived entries go first and the journal after, in no date order. The sums below filter by
    // date and do not rely on the order.
    deriveEach(state.invoices, state.config, calc, map, warnings,
        [&](const DerivedEntry& entry) { ledger.addDerived(entry); });
    ledger.addRecords(state.journal);
    return ledger;
}

// Sums debit minus credit per account up to asOf, starting from the opening balances when they
// apply; an empty asOf means no limit. Dates are compared as strings, so they must all share one
// sortable format.
Balances balancesOf(const Ledger& ledger, const Json& openings, std::string_view asOf)
{
    // Keyed by views into the records; the openings come first so every sum adds in the same order as the books.
    std::map<std::string_view, double> sums;
    const Json& opening = util::field(openings, "balances");
    std::string openingDate = util::str(openings, "date");
    bool apply = opening.is_object() && (asOf.empty() || openingDate.empty() || openingDate <= asOf);
    if (apply)
        for (auto item = opening.begin(); item != opening.end(); ++item) {
            double value = amountOf(item.value());
            if (value != 0)
                sums[std::string_view(item.key())] += value;
        }
    // Entries whose reference date (the invoice date for payments) lies before the opening date are inside the
    // openings already; the upper bound always uses the booking date.
    std::string_view cutoff = apply ? std::string_view(openingDate) : std::string_view();
    for (const auto& entry : ledger.entries()) {
        if (!asOf.empty() && entry.date > asOf)
            continue;
        // Example: with openings dated D, a payment booked after D whose invoice is dated before D
        // is skipped. A payment whose invoice is dated on or after D still counts.
        if (!cutoff.empty() && (entry.anchor.empty() ? entry.date : entry.anchor) < cutoff)
            continue;
        for (const auto& line : ledger.lines(entry)) {
            // The slot is created before the movement is checked, so every account on a counted
            // line appears in the result, even when its balance is zero.
            double& balance = sums[line.account];
            double movement = line.debit - line.credit;
            if (movement != 0)
                balance += movement;
        }
    }
    Balances balances;
    for (const auto& [number, sum] : sums)
        balances.emplace_hint(balances.end(), std::string(number), util::round2(sum));
    return balances;
}

// Adds credit minus debit for every line dated within from and to (both inclusive) whose account
// cePosition places; a positive result means credits exceed debits there. Each account's position
// is looked up once per call and cached in isResult, with the account's meta flag passed on as
// mca2.
double resultOf(const Ledger& ledger, std::string_view from, std::string_view to, const AccountsMeta& meta)
{
    std::map<std::string_view, bool> isResult;
    double result = 0;
    for (const auto& entry : ledger.entries()) {
        if ((!from.empty() && entry.date < from) || (!to.empty() && entry.date > to))
            continue;
        for (const auto& line : ledger.lines(entry)) {
            auto known = isResult.find(line.account);
            if (known == isResult.end()) {
                auto flag = meta.find(line.account);
                bool mca2 = flag != meta.end() && flag->second;
                known = isResult.emplace(line.account, cePosition(line.account, mca2).has_value()).first;
            }
            if (known->second)
                result += line.credit - line.debit;
        }
    }
    return util::round2(result);
}

}
