/*
 * Records bank-statement credits as payments on invoice JSON records and takes them back. It also
 * recognises statement debits already booked in the journal, builds journal entries for new ones,
 * and picks the bank account and the statement for the closing-balance check. A statement line is
 * identified by its fingerprint: applyMatches appends it to an invoice's camtFps to skip
 * re-imported credits, and debitEntry stores it as camtFp so debitsBooked finds the booking.
 * applyMatches saves each touched invoice's payment fields once in the undo record, and undoApply
 * writes them back.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/banking/banking.h"
#include "core/util/access.h"
#include "core/util/text.h"

namespace fenira::banking {
namespace {

    // Five centimes: a Partial match that leaves the invoice short by more than this keeps it
    // open.
    constexpr double kTolerance = 0.05;
    // The fields applyMatches writes and undoApply restores or erases; a field written by an
    // import but missing here would survive an undo.
    constexpr std::array<std::string_view, 6> kPaymentFields
        = { "status", "paidAt", "paidVia", "paidRef", "paidAmount", "camtFps" };

    // The value date is preferred; the booking date is used only when it is empty.
    std::string lineDate(const Entry& entry) { return !entry.valueDate.empty() ? entry.valueDate : entry.date; }

    std::string twoDecimals(double value)
    {
        char buf[64];
        // Rounded before formatting so the text agrees with roundCents, e.g. 1080 gives "1080.00".
        std::snprintf(buf, sizeof buf, "%.2f", roundCents(value));
        return buf;
    }

    Json* findInvoice(Json& invoices, std::string_view id)
    {
        // Linear search in which the first object with a matching id wins; non-object elements are
        // skipped.
        for (auto& inv : invoices)
            if (inv.is_object() && util::str(inv, "id") == id)
                return &inv;
        return nullptr;
    }

}

std::string fingerprint(const Entry& entry)
{
    // The description comes first, then the payer's name, else empty text.
    std::string text = !entry.description.empty() ? entry.description : entry.payer ? entry.payer->name : "";
    std::string collapsed;
    bool space = false;
    for (char c : util::toLowerAscii(text)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = true;
            continue;
        }
        // A space is emitted only before the next non-space character and never at the start, so
        // runs of white space become one space and leading or trailing white space vanishes: "
        // Payment\t ACME " gives "payment acme".
        if (space && !collapsed.empty())
            collapsed += ' ';
        space = false;
        collapsed += c;
    }
    // Cut to 80 UTF-16 units, so two long descriptions that differ only beyond that share a
    // fingerprint when date and amount also agree.
    return lineDate(entry) + "|" + twoDecimals(entry.amount) + "|" + util::cutUtf16(collapsed, 80);
}

ApplyResult applyMatches(
    Json& invoices, const std::vector<SelectedMatch>& selected, std::string_view today, std::string_view now)
{
    ApplyResult result;
    result.undo.at = now;
    std::unordered_map<std::string, bool> recorded;
    for (const auto& row : selected) {
        if (!row.entry || row.invoiceId.empty())
            continue;
        Json* inv = findInvoice(invoices, row.invoiceId);
        // Paid invoices are skipped without counting as duplicates.
        if (!inv || util::str(*inv, "status") == "paid")
            continue;
        auto fp = fingerprint(*row.entry);
        const Json& fps = util::field(*inv, "camtFps");
        bool seen = false;
        if (fps.is_array())
            for (const auto& f : fps)
                seen = seen || (f.is_string() && f.get<std::string>() == fp);
        // The same line was already applied to this invoice by an earlier import, so it is counted
        // and not applied again.
        if (seen) {
            ++result.duplicates;
            continue;
        }
        // Only the first payment to an invoice in this call saves its fields. Undo therefore
        // returns the invoice to its state before the whole import, even when several lines hit
        // it.
        if (!recorded[row.invoiceId]) {
            recorded[row.invoiceId] = true;
            Json before = Json::object();
            before["id"] = row.invoiceId;
            for (auto key : kPaymentFields)
                if (inv->contains(key))
                    before[std::string(key)] = (*inv)[std::string(key)];
            // With "open" saved, undo writes that status back instead of erasing the field.
            if (!before.contains("status"))
                before["status"] = "open";
            result.undo.touched.push_back(std::move(before));
        }
        double received = roundCents(row.entry->amount);
        double total = roundCents(util::numOr(*inv, "paidAmount", 0) + received);
        // Only a Partial match with a known invoice amount can stay open. For example, with an
        // invoice of 100.00, an earlier 60.00 plus 30.00 now gives 90.00, and 90.05 < 100 keeps it
        // open; a further 10.00 reaches 100.00 and marks it paid. Any other confidence marks it
        // paid whatever the sum.
        bool staysPartial
            = row.confidence == Confidence::Partial && row.invoiceAmount && total + kTolerance < *row.invoiceAmount;
        (*inv)["paidAmount"] = total > 0 ? total : received;
        std::string date = lineDate(*row.entry);
        (*inv)["paidAt"] = !date.empty() ? date : std::string(today);
        (*inv)["paidVia"] = "bank_import";
        // A line without a reference sets paidRef to null instead of keeping an earlier reference.
        if (row.entry->reference)
            (*inv)["paidRef"] = *row.entry->reference;
        else
            (*inv)["paidRef"] = nullptr;
        (*inv)["status"] = staysPartial ? "open" : "paid";
        // A missing or non-array camtFps is replaced by an empty array before the fingerprint is
        // appended.
        if (!(*inv)["camtFps"].is_array())
            (*inv)["camtFps"] = Json::array();
        (*inv)["camtFps"].push_back(fp);
        ++result.applied;
    }
    result.undo.count = result.applied;
    return result;
}

void undoApply(Json& invoices, const UndoRecord& undo)
{
    // Invoices no longer present are skipped. Fields absent from the saved state are erased, so
    // values the import added disappear.
    for (const auto& before : undo.touched) {
        Json* inv = findInvoice(invoices, util::str(before, "id"));
        if (!inv)
            continue;
        for (auto key : kPaymentFields) {
            std::string k(key);
            if (before.contains(k))
                (*inv)[k] = before[k];
            else
                inv->erase(k);
        }
    }
}

std::optional<std::string> bankAccount(const Json& accounts, std::string_view postingBank)
{
    auto inChart = [&](std::string_view number) {
        if (accounts.is_array())
            for (const auto& a : accounts)
                if (util::text(a, "number") == number)
                    return true;
        return false;
    };
    // The posting map's account counts only when the chart lists it; otherwise "1020", then the
    // first four-digit number starting with "10", in chart order.
    if (!postingBank.empty() && inChart(postingBank))
        return std::string(postingBank);
    if (inChart("1020"))
        return std::string("1020");
    if (accounts.is_array())
        for (const auto& a : accounts) {
            auto n = util::text(a, "number");
            if (n.size() == 4 && n.starts_with("10") && std::isdigit(static_cast<unsigned char>(n[2]))
                && std::isdigit(static_cast<unsigned char>(n[3])))
                return n;
        }
    return std::nullopt;
}

std::vector<bool> debitsBooked(const std::vector<const Entry*>& debits, const Json& journal)
{
    std::vector<bool> out;
    std::unordered_map<std::string, int> seenRows;
    for (const auto* debit : debits) {
        auto fp = fingerprint(*debit);
        // Counts occurrences of this fingerprint among the debits so far. With two identical
        // debits and one matching journal entry, the first is reported booked (1 ≥ 1) and the
        // second is not (1 < 2), so only the second gets a new booking.
        int upToHere = ++seenRows[fp];
        int booked = 0;
        if (journal.is_array())
            for (const auto& je : journal) {
                if (util::str(je, "source") != "camt")
                    continue;
                // Entries from debitEntry carry camtFp and are compared by it alone. Camt entries
                // without one match by date and by a credit line within half a centime of the
                // amount, and each such entry counts at most once.
                if (je.contains("camtFp")) {
                    booked += util::text(je, "camtFp") == fp ? 1 : 0;
                    continue;
                }
                if (util::text(je, "date") != lineDate(*debit))
                    continue;
                const Json& lines = util::field(je, "lines");
                if (lines.is_array())
                    for (const auto& l : lines)
                        if (std::fabs(util::numOr(l, "credit", 0) - debit->amount) < 0.005) {
                            ++booked;
                            break;
                        }
            }
        out.push_back(booked >= upToHere);
    }
    return out;
}

Json debitEntry(const Entry& debit, std::string_view id, std::string_view expenseAccount, std::string_view bank,
    std::string_view today, std::string_view now)
{
    std::string date = lineDate(debit);
    // Falls back to the payer's name, then to the literal "camt.053", so the description is never
    // empty.
    std::string description = !debit.description.empty() ? debit.description
        : (debit.payer && !debit.payer->name.empty())    ? debit.payer->name
                                                         : "camt.053";
    double amount = roundCents(debit.amount);
    Json entry = Json::object();
    entry["id"] = id;
    entry["date"] = !date.empty() ? date : std::string(today);
    entry["doc"] = "";
    entry["description"] = util::cutUtf16(description, 140);
    entry["createdAt"] = now;
    entry["lines"] = Json::array({ Json { { "account", expenseAccount }, { "debit", amount }, { "credit", 0 } },
        Json { { "account", bank }, { "debit", 0 }, { "credit", amount } } });
    // source "camt" and camtFp are what debitsBooked looks for on a later import.
    entry["source"] = "camt";
    entry["camtFp"] = fingerprint(debit);
    return entry;
}

bool accountMismatch(const Statement& statement, std::string_view iban, std::string_view qrIban)
{
    std::vector<std::string> configured;
    for (auto own : { iban, qrIban })
        if (auto n = normaliseRef(own); !n.empty())
            configured.push_back(n);
    std::vector<std::string> inFile;
    for (const auto& s : statement.statements)
        if (auto n = normaliseRef(s.account.iban); !n.empty())
            inFile.push_back(n);
    // No warning when either side names no account.
    if (configured.empty() || inFile.empty())
        return false;
    for (const auto& n : inFile)
        if (std::find(configured.begin(), configured.end(), n) != configured.end())
            return false;
    return true;
}

const StatementInfo* statementForCheck(const Statement& statement, std::string_view iban, std::string_view qrIban)
{
    if (statement.statements.empty())
        return nullptr;
    if (statement.statements.size() > 1) {
        auto a = normaliseRef(iban);
        auto b = normaliseRef(qrIban);
        for (const auto& s : statement.statements) {
            auto own = normaliseRef(s.account.iban);
            // own must be non-empty, so an empty configured IBAN never selects a statement.
            if (!own.empty() && (own == a || own == b))
                return &s;
        }
    }
    return &statement.statements.front();
}

BalanceCheck checkBalance(const Balance& closing, double bookBalance)
{
    BalanceCheck check;
    check.statement = closing.amount;
    check.books = roundCents(bookBalance);
    // The book balance is rounded first; the balances agree only when the difference rounds to
    // zero centimes.
    check.difference = roundCents(closing.amount - check.books);
    check.agrees = std::fabs(check.difference) < 0.005;
    check.date = closing.date;
    return check;
}

}
