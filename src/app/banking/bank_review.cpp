/*
 * Turns a read bank statement into a review the user edits before anything is recorded, then
 * applies it. buildReview pairs every invoice object with its computed total and client name,
 * matches the statement's entries against them, preselects the confident matches and lists the
 * bookable debits. setSelected and chooseInvoice keep one rule through placeRow: a blocked or
 * unmatched row is never selected. applyReview, undoBankImport and bookDebit are the calls that
 * change the state. bookDebit then calls refreshBooks so the booked flags and the balance check
 * follow the journal.
 */
#include "app/banking/bank_review.h"

#include <algorithm>
#include <cmath>

#include "core/accounting/accounting.h"
#include "core/invoicing/invoicing.h"
#include "core/util/util.h"

namespace fenira::app::bankscreens {

namespace {

    // A gap above this counts as a partial payment. For an invoice of 100.00, a credit of 99.90
    // differs by 0.10 and is Partial, while 99.97 differs by 0.03 and is Exact.
    constexpr double kTolerance = 0.05;

    std::string lineDate(const banking::Entry& entry)
    {
        // The value date wins over the booking date. The result is empty only when both are.
        return !entry.valueDate.empty() ? entry.valueDate : entry.date;
    }

    bool sameCurrency(const banking::Entry& entry, const banking::Candidate& candidate)
    {
        // A missing currency on either side counts as a match, so a file or invoice without one
        // never blocks a row.
        return entry.currency.empty() || candidate.currency.empty() || entry.currency == candidate.currency;
    }

    // The confidence of an invoice the user picked: its amount says whether it is paid in full.
    banking::Confidence chosenConfidence(const banking::Entry& entry, const banking::Candidate& candidate)
    {
        // A candidate without an amount is always Exact.
        if (candidate.amount && std::fabs(*candidate.amount - entry.amount) > kTolerance)
            return banking::Confidence::Partial;
        return banking::Confidence::Exact;
    }

    // Recomputes the block from scratch, so an earlier block never lingers. Batch is checked
    // first: a batch total with a foreign candidate shows as Batch.
    void placeRow(const Review& review, Row& row)
    {
        const auto& entry = review.statement.entries[row.entry];
        row.block = Block::None;
        if (entry.detailsInNotification)
            row.block = Block::Batch;
        else if (row.candidate && !sameCurrency(entry, review.candidates[*row.candidate]))
            row.block = Block::Foreign;
        // This only ever clears the tick and never sets it, so the caller's choice stands for a
        // row that can be applied.
        if (row.block != Block::None || !row.candidate)
            row.selected = false;
    }

    std::string stripBom(std::string_view text)
    {
        // Drops a leading three-byte BOM before trimming, so the '<' test below sees the real
        // first character.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        return std::string(util::trim(text));
    }

}

// Tests go from cheapest to dearest. The size is checked on the whole text, the root on the first
// 4096 bytes only, and the containers on the whole text again.
LoadFailure classifyFailure(std::string_view text)
{
    if (text.size() > banking::kMaxCamtBytes)
        return LoadFailure::TooLarge;
    std::string head = stripBom(text.substr(0, 4096));
    if (head.empty() || head.front() != '<')
        return LoadFailure::NotCamt;
    // The root's namespace names the message; a camt file of another kind (camt.052) holds no statement.
    bool statementOrNotice = head.find("camt.053") != std::string::npos || head.find("camt.054") != std::string::npos;
    // A file starting with '<' that names camt.052 gives NoStatements. A page that names no camt
    // message at all gives NotCamt.
    if (!statementOrNotice)
        return head.find("camt.0") != std::string::npos ? LoadFailure::NoStatements : LoadFailure::NotCamt;
    // The tags are looked for both with a namespace prefix (":Stmt>") and without ("<Stmt>"). A
    // camt.053 or camt.054 file holding one still failed to read, so it is Unreadable.
    bool hasContainer = text.find(":Stmt>") != std::string_view::npos || text.find("<Stmt>") != std::string_view::npos
        || text.find(":Ntfctn>") != std::string_view::npos || text.find("<Ntfctn>") != std::string_view::npos;
    return hasContainer ? LoadFailure::Unreadable : LoadFailure::NoStatements;
}

std::string loadFailureKey(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::TooLarge:
        return "bank.error_too_large";
    case LoadFailure::NotCamt:
        return "bank.error_format";
    case LoadFailure::NoStatements:
        return "bank.error_no_statements";
    case LoadFailure::Unreadable:
        // Unreadable falls through to the generic parse message, as does any value outside the
        // enum.
        break;
    }
    return "bank.error_parse";
}

// The review takes the statement by value, so its rows and debits index into the review's own copy
// of the entries.
Review buildReview(
    const model::State& state, banking::Statement statement, std::string fileName, std::string_view today)
{
    Review review;
    review.fileName = std::move(fileName);
    review.statement = std::move(statement);
    std::vector<banking::CandidateSource> sources;
    if (state.invoices.is_array())
        for (const auto& inv : state.invoices) {
            // Entries that are not objects are skipped. A non-finite total leaves source.total
            // unset rather than passing NaN on.
            if (!inv.is_object())
                continue;
            banking::CandidateSource source;
            source.invoice = &inv;
            double total = invoicing::calcInvoice(inv, state.config).total;
            if (std::isfinite(total))
                source.total = total;
            source.customerName = util::str(model::invoiceClient(state, inv), "name");
            sources.push_back(std::move(source));
        }
    review.candidates = banking::buildCandidates(sources, util::str(state.config, "currency"), today);
    review.sharedReferences = banking::candidatesShareReference(review.candidates);
    review.accountMismatch = banking::accountMismatch(
        review.statement, util::str(state.config, "iban"), util::str(state.config, "qrIban"));
    for (const auto& match : banking::matchEntriesToInvoices(review.statement.entries, review.candidates)) {
        Row row;
        row.entry = match.entry;
        row.candidate = match.invoice;
        row.confidence = match.confidence;
        row.reason = match.reason;
        // Only Exact and Amount matches start ticked; weaker ones wait for the user. placeRow may
        // still clear the tick.
        row.selected = match.invoice
            && (match.confidence == banking::Confidence::Exact || match.confidence == banking::Confidence::Amount);
        placeRow(review, row);
        review.rows.push_back(std::move(row));
    }
    auto postingBank = accounting::postingAccounts(state.config).bank;
    review.bankAccount = banking::bankAccount(state.accounts, postingBank);
    // Without a resolved bank account there is no debit section at all, which matches what
    // refreshBooks assumes.
    if (review.bankAccount)
        for (std::size_t i = 0; i < review.statement.entries.size(); ++i) {
            const auto& entry = review.statement.entries[i];
            // A debit is listed only when it is an outgoing, finite, non-reversed entry.
            if (entry.direction == "DBIT" && std::isfinite(entry.amount) && !entry.reversal) {
                DebitRow debit;
                debit.entry = i;
                // An empty entry currency is not foreign. booksCurrency falls back to CHF, so a
                // USD debit in books with no currency set is foreign.
                debit.foreign = !entry.currency.empty() && entry.currency != booksCurrency(state);
                review.debits.push_back(std::move(debit));
            }
        }
    refreshBooks(state, review);
    return review;
}

// debitsBooked answers per pointer in order, so booked[i] belongs to review.debits[i].
void refreshBooks(const model::State& state, Review& review)
{
    std::vector<const banking::Entry*> debits;
    for (const auto& d : review.debits)
        debits.push_back(&review.statement.entries[d.entry]);
    auto booked = banking::debitsBooked(debits, state.journal);
    for (std::size_t i = 0; i < review.debits.size(); ++i)
        review.debits[i].booked = booked[i];
    // Cleared first so a check from before a booking never survives a return below.
    review.balance.reset();
    if (!review.bankAccount)
        return;
    const auto* info = banking::statementForCheck(
        review.statement, util::str(state.config, "iban"), util::str(state.config, "qrIban"));
    if (!info || !info->closingBalance)
        return;
    auto entries = accounting::allEntries(state).entries;
    // The balances are taken as of the closing balance's own date. A bank account with no
    // movements counts as 0.0.
    auto balances = accounting::accountBalances(entries, state.openings, info->closingBalance->date);
    auto found = balances.find(*review.bankAccount);
    review.balance = banking::checkBalance(*info->closingBalance, found == balances.end() ? 0.0 : found->second);
}

// The review is unused; a row is selectable when it has a candidate and nothing blocks it.
bool selectable(const Review& review, const Row& row)
{
    (void)review;
    return row.candidate.has_value() && row.block == Block::None;
}

std::size_t selectedCount(const Review& review)
{
    return static_cast<std::size_t>(std::count_if(
        review.rows.begin(), review.rows.end(), [&](const Row& r) { return r.selected && selectable(review, r); }));
}

std::size_t matchedCount(const Review& review)
{
    return static_cast<std::size_t>(
        std::count_if(review.rows.begin(), review.rows.end(), [](const Row& r) { return r.candidate.has_value(); }));
}

bool setSelected(Review& review, std::size_t row, bool selected)
{
    if (row >= review.rows.size())
        return false;
    auto& r = review.rows[row];
    // Unticking is always allowed for a valid index. Ticking needs a selectable row.
    if (selected && !selectable(review, r))
        return false;
    r.selected = selected;
    return true;
}

std::vector<std::size_t> choicesFor(const Review& review, std::size_t row)
{
    std::vector<std::size_t> out;
    if (row >= review.rows.size())
        return out;
    const auto& entry = review.statement.entries[review.rows[row].entry];
    // A batch total gets no choices, so chooseInvoice can only refuse its proposal.
    if (entry.detailsInNotification)
        return out;
    for (std::size_t i = 0; i < review.candidates.size(); ++i)
        if (sameCurrency(entry, review.candidates[i]))
            out.push_back(i);
    return out;
}

bool chooseInvoice(Review& review, std::size_t row, std::string_view id)
{
    if (row >= review.rows.size())
        return false;
    auto& r = review.rows[row];
    // Refusing clears the candidate and the tick. chosenByUser marks the row so the refusal is
    // told apart from "no match found".
    if (id.empty()) {
        r.candidate.reset();
        r.confidence = banking::Confidence::None;
        r.reason = "Refused by the user";
        r.selected = false;
        r.chosenByUser = true;
        placeRow(review, r);
        return true;
    }
    // An id outside the same-currency choices returns false and leaves the row as it was.
    for (auto i : choicesFor(review, row))
        if (review.candidates[i].id == id) {
            const auto& entry = review.statement.entries[r.entry];
            r.candidate = i;
            r.confidence = chosenConfidence(entry, review.candidates[i]);
            r.reason = "Chosen by the user";
            r.chosenByUser = true;
            // Set before placeRow, which clears it again if a block applies.
            r.selected = true;
            placeRow(review, r);
            return true;
        }
    return false;
}

std::size_t partialSelectedCount(const Review& review)
{
    return static_cast<std::size_t>(std::count_if(review.rows.begin(), review.rows.end(), [&](const Row& r) {
        return r.selected && selectable(review, r) && r.confidence == banking::Confidence::Partial;
    }));
}

// Rows are checked in row order, so the date returned is that of the first locked row, not the
// earliest date. Rows without a date are skipped.
std::optional<std::string> firstLockedDate(const model::State& state, const Review& review)
{
    for (const auto& r : review.rows) {
        if (!r.selected || !selectable(review, r))
            continue;
        auto date = lineDate(review.statement.entries[r.entry]);
        if (!date.empty() && accounting::isDateLocked(state, date))
            return date;
    }
    return std::nullopt;
}

ApplyOutcome applyReview(model::State& state, const Review& review, std::string_view today, std::string_view now)
{
    // SelectedMatch holds pointers into review.statement, so the review must stay alive for the
    // applyMatches call.
    std::vector<banking::SelectedMatch> selected;
    for (const auto& r : review.rows) {
        // Checked again here: a row in another currency must never reach the invoice's paid amount.
        if (!r.selected || !selectable(review, r))
            continue;
        const auto& candidate = review.candidates[*r.candidate];
        const auto& entry = review.statement.entries[r.entry];
        if (!sameCurrency(entry, candidate))
            continue;
        selected.push_back({ &entry, candidate.id, r.confidence, candidate.amount });
    }
    ApplyOutcome outcome;
    // With no invoice array the outcome is all zero with an empty undo record.
    if (!state.invoices.is_array())
        return outcome;
    auto result = banking::applyMatches(state.invoices, selected, today, now);
    outcome.applied = result.applied;
    outcome.duplicates = result.duplicates;
    outcome.undo = std::move(result.undo);
    return outcome;
}

void undoBankImport(model::State& state, const banking::UndoRecord& undo)
{
    if (state.invoices.is_array())
        banking::undoApply(state.invoices, undo);
}

std::vector<std::pair<std::string, std::string>> expenseAccounts(const model::State& state)
{
    // In this mode expenses are the accounts starting with 3. Otherwise they start with 4, 5 or 6,
    // so "4200" is listed normally and left out here.
    bool publicEntity = util::str(state.config, "accountingMode") == "patriziato";
    std::vector<std::pair<std::string, std::string>> out;
    if (!state.accounts.is_array())
        return out;
    for (const auto& a : state.accounts) {
        auto number = util::text(a, "number");
        // Accounts without a number are never offered.
        if (number.empty())
            continue;
        char c = number.front();
        bool expense = publicEntity ? c == '3' : (c == '4' || c == '5' || c == '6');
        if (expense)
            out.emplace_back(number, util::text(a, "name"));
    }
    return out;
}

std::string booksCurrency(const model::State& state)
{
    std::string currency = util::str(state.config, "currency");
    return currency.empty() ? "CHF" : currency;
}

std::string debitDate(const Review& review, std::size_t debit, std::string_view today)
{
    auto date = lineDate(review.statement.entries[review.debits[debit].entry]);
    // A debit with no date is booked on today's date.
    return !date.empty() ? date : std::string(today);
}

std::optional<BookedDebit> bookDebit(model::State& state, Review& review, std::size_t debit, std::string_view deviceId,
    std::int64_t nowMs, std::string_view today)
{
    // Refused without change for a bad index or no bank account. A foreign debit, or one already
    // in the journal or booked in this dialog, is refused too, so it is never booked twice.
    if (debit >= review.debits.size() || !review.bankAccount)
        return std::nullopt;
    auto& row = review.debits[debit];
    if (row.foreign || row.booked || row.bookedHere)
        return std::nullopt;
    const auto choices = expenseAccounts(state);
    bool known = std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.first == row.account; });
    // Set before returning so the screen can flag the choice. An empty account is never in the
    // list and is flagged too.
    row.accountInvalid = !known;
    if (!known)
        return std::nullopt;
    // The books are ensured before the id and the check, so the validation sees the chart that the
    // entry is checked against.
    accounting::ensureBooks(state);
    accounting::Clock clock { std::string(deviceId), nowMs, std::string(today) };
    auto id = accounting::jeId(clock);
    Json entry = banking::debitEntry(
        review.statement.entries[row.entry], id, row.account, *review.bankAccount, today, util::isoTimestamp(nowMs));
    if (!accounting::validateEntry(entry, &state.accounts).ok) {
        row.accountInvalid = true;
        return std::nullopt;
    }
    // The registration number is drawn only after validation, so a refused entry uses none.
    auto n = accounting::nextRegNumber(state);
    entry["n"] = n;
    state.journal.push_back(std::move(entry));
    row.bookedHere = true;
    // The row is already marked bookedHere. Refreshing also lets debitsBooked and the balance
    // check see the new journal line.
    refreshBooks(state, review);
    return BookedDebit { id, n };
}

// Each invoice the apply touched keeps its pre-apply value of six payment fields under their prev*
// names, with null where the field was absent. undo.count becomes appliedCount.
Json camtUndoRecord(const banking::UndoRecord& undo, std::string_view fileName, std::int64_t nowMs)
{
    Json applied = Json::array();
    for (const auto& before : undo.touched) {
        Json entry = Json::object();
        entry["id"] = util::str(before, "id");
        for (auto [field, previous] :
            { std::pair { "status", "prevStatus" }, { "paidAt", "prevPaidAt" }, { "paidVia", "prevPaidVia" },
                { "paidRef", "prevPaidRef" }, { "paidAmount", "prevPaidAmount" }, { "camtFps", "prevCamtFps" } })
            entry[previous] = before.contains(field) ? before.at(field) : Json(nullptr);
        applied.push_back(std::move(entry));
    }
    Json record = Json::object();
    record["timestamp"] = nowMs;
    record["fileName"] = std::string(fileName);
    record["format"] = "camt";
    record["applied"] = std::move(applied);
    record["appliedCount"] = undo.count;
    return record;
}

}
