#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/banking/banking.h"
#include "core/model/model.h"

// The review of a bank file before anything is recorded: one row per credit with its proposed invoice, the debits
// that can be booked, the balance check. Pure: built from the state and the read file, changed by the user's
// choices, applied in one step that returns its undo record. The screens (bank_screens.cpp) only draw and dispatch.
namespace fenira::app::bankscreens {

// Why a picked file was refused, in the words the user gets.
enum class LoadFailure { TooLarge, NotCamt, NoStatements, Unreadable };
// The reader refuses with one code; which of these it was is told by a look at the text, for the wording only.
LoadFailure classifyFailure(std::string_view text);
std::string loadFailureKey(LoadFailure failure);

// Why a credit cannot be applied whatever the user chooses.
enum class Block {
    None,
    Batch, // a batch total: its single payments are in the bank's camt.054
    Foreign, // paid in another currency than the invoice: recording the figure would be a wrong amount
};

struct Row {
    std::size_t entry = 0; // index into the statement's entries
    std::optional<std::size_t> candidate; // the invoice proposed or chosen
    banking::Confidence confidence = banking::Confidence::None;
    std::string reason; // for the log
    bool selected = false;
    bool chosenByUser = false;
    Block block = Block::None;
};

struct DebitRow {
    std::size_t entry = 0;
    bool booked = false; // the journal already holds it
    bool bookedHere = false; // booked in this dialog
    std::string account; // the expense account chosen
    bool accountInvalid = false;
    // Paid in another currency than the books': booking the figure as it is would be a wrong amount.
    bool foreign = false;
};

struct Review {
    std::string fileName;
    banking::Statement statement;
    std::vector<banking::Candidate> candidates;
    std::vector<Row> rows;
    std::optional<std::string> bankAccount; // absent: no debit section, no balance check
    std::vector<DebitRow> debits;
    std::optional<banking::BalanceCheck> balance;
    bool accountMismatch = false;
    bool sharedReferences = false;
};

// The invoice total and customer of every invoice, then candidates, matches and preselection.
Review buildReview(
    const model::State& state, banking::Statement statement, std::string fileName, std::string_view today);

// The rows the user can still tick: an invoice, and nothing that blocks it.
bool selectable(const Review& review, const Row& row);
std::size_t selectedCount(const Review& review);
std::size_t matchedCount(const Review& review);
// Ticks or unticks a row; refused (false) for a row that cannot be applied.
bool setSelected(Review& review, std::size_t row, bool selected);
// Another invoice for a row (an id of the candidates), or none (`id` empty): the user refuses the proposal. An
// invoice in another currency than the credit is refused (false).
bool chooseInvoice(Review& review, std::size_t row, std::string_view id);
// Candidates that row may be given: same currency as the credit.
std::vector<std::size_t> choicesFor(const Review& review, std::size_t row);

// What applying would ask first.
std::size_t partialSelectedCount(const Review& review);
std::optional<std::string> firstLockedDate(const model::State& state, const Review& review);

struct ApplyOutcome {
    int applied = 0;
    int duplicates = 0;
    banking::UndoRecord undo;
};
// Records the selected rows on the invoices (one step; the undo record puts back exactly what it changed).
ApplyOutcome applyReview(model::State& state, const Review& review, std::string_view today, std::string_view now);
void undoBankImport(model::State& state, const banking::UndoRecord& undo);
// The last-import undo record of a bank import: format "camt" and, per invoice it changed, the payment fields as
// they were (`prevStatus`, `prevPaidAt`, ...; null where the field was absent).
Json camtUndoRecord(const banking::UndoRecord& undo, std::string_view fileName, std::int64_t nowMs);

// The accounts a debit may be booked to: class 3 for public entities, classes 4 to 6 otherwise.
std::vector<std::pair<std::string, std::string>> expenseAccounts(const model::State& state);

// The currency the books are kept in.
std::string booksCurrency(const model::State& state);

// Books one debit row into the journal. Refused when its account is not in the chart or it is in another currency.
struct BookedDebit {
    std::string id;
    std::int64_t n = 0;
};
std::optional<BookedDebit> bookDebit(model::State& state, Review& review, std::size_t debit, std::string_view deviceId,
    std::int64_t nowMs, std::string_view today);
// The date a debit row would be booked on.
std::string debitDate(const Review& review, std::size_t debit, std::string_view today);

// Recomputes which debits the journal holds and the balance against the books (after a booking).
void refreshBooks(const model::State& state, Review& review);

}
