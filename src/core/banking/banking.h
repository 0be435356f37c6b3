#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"
#include "core/util/result.h"

// Bank-to-customer files (ISO 20022 camt.053 statements and camt.054 notifications) read into one normalised
// statement, and the matching of their credits to open invoices.
namespace fenira::banking {

struct Account {
    std::string iban;
    std::string owner;
    std::string currency;
};

struct Period {
    std::string from;
    std::string to;
};

struct Balance {
    double amount = 0; // negative for a debit balance
    std::string currency;
    std::string date;
};

struct Payer {
    std::string name;
    std::optional<std::string> iban;
};

struct Entry {
    std::string date;
    std::string valueDate;
    double amount = 0; // absolute value
    std::string currency;
    std::string direction; // "CRDT", "DBIT" or empty
    std::optional<std::string> reference;
    bool referenceIsFreeText = false;
    std::string description;
    std::optional<Payer> payer;
    std::string acctIban;
    // A batch booking whose single payments are not in this file: the bank's camt.054 holds them.
    bool detailsInNotification = false;
    // Number of payments the bank says the batch holds (0 when not given).
    int batchCount = 0;
    // The bank takes back an earlier booking (RvslInd): never a customer's payment.
    bool reversal = false;
};

struct StatementInfo {
    Account account;
    Period period;
    std::optional<Balance> closingBalance;
};

enum class FileKind { Statement, Notification };

struct Statement {
    FileKind kind = FileKind::Statement;
    Account account;
    Period period;
    std::optional<Balance> closingBalance;
    std::vector<StatementInfo> statements;
    int skippedInvalid = 0;
    // Batch entries without their single payments (read them from the camt.054 of the same day).
    int batchesWithoutDetails = 0;
    std::vector<Entry> entries;
};

// Largest file accepted: a year of daily statements of a busy account stays far below.
inline constexpr std::size_t kMaxCamtBytes = 64u * 1024u * 1024u;

// Reads a camt.053 statement or a camt.054 notification. Fails with CamtUnreadable (not XML, too large, a
// parse error, a foreign document, no statement or notification); the detail says which, for the log.
Result<Statement> parseCamt(std::string_view xmlText);

bool isValidQrr(std::string_view ref);
bool isValidScor(std::string_view ref);
std::optional<std::string> scorReferenceFor(std::string_view documentNumber);
// Valid references found in free text: creditor references (longest cut first), then QR references.
std::vector<std::string> extractStructuredRefs(std::string_view text);

// Upper case without white space: the form references are compared in.
std::string normaliseRef(std::string_view ref);

// ---- Matching ----

struct Candidate {
    std::string id;
    std::string number;
    std::string reference; // QRR of the number the customer received
    std::optional<std::string> altReference; // reference of the system the invoice was migrated from
    std::optional<std::string> scorReference; // RF reference of the same number
    std::optional<double> amount; // full total
    std::string currency;
    std::string issueDate;
    std::string dueDate;
    std::string payerName;
};

enum class Confidence { Exact, Amount, Fuzzy, Partial, None };
std::string_view confidenceName(Confidence confidence);

struct Match {
    std::size_t entry = 0; // index into the entries
    std::optional<std::size_t> invoice; // index into the candidates
    Confidence confidence = Confidence::None;
    std::string reason;
};

// One match per credit with a finite amount, in statement order. Indexed by reference and by amount.
std::vector<Match> matchEntriesToInvoices(const std::vector<Entry>& entries, const std::vector<Candidate>& candidates);

// Candidates from the invoices of the state: open or overdue, not templates nor credit notes, no instalment plan.
// `total` is the invoice total of the invoice calculator.
struct CandidateSource {
    const Json* invoice = nullptr;
    std::optional<double> total;
    std::string customerName;
};
std::vector<Candidate> buildCandidates(
    const std::vector<CandidateSource>& invoices, std::string_view configCurrency, std::string_view today);
// True when two candidates share a QR or creditor reference.
bool candidatesShareReference(const std::vector<Candidate>& candidates);

// True when the file names accounts, the profile names its IBAN or QR-IBAN, and none of the file's is among them
// (a warning only: the user may have picked another account's statement).
bool accountMismatch(const Statement& statement, std::string_view iban, std::string_view qrIban);

// "2026-03-01|1080.00|payment acme": identifies a statement line across re-imports.
std::string fingerprint(const Entry& entry);

// The undo record of "undo last import": the fields a bank import changes, as they were.
struct UndoRecord {
    std::string at;
    Json touched = Json::array(); // [{ id, status, paidAt, paidVia, paidRef, paidAmount, camtFps }]
    int count = 0;
};

struct SelectedMatch {
    const Entry* entry = nullptr;
    std::string invoiceId;
    Confidence confidence = Confidence::None;
    std::optional<double> invoiceAmount;
};

struct ApplyResult {
    int applied = 0;
    int duplicates = 0;
    UndoRecord undo;
};

// Records the payments on `invoices` (an array of invoice records). `today` is the UTC date used when a line has
// no date, `now` the time stamp of the undo record.
ApplyResult applyMatches(
    Json& invoices, const std::vector<SelectedMatch>& selected, std::string_view today, std::string_view now);
// Puts back exactly the recorded fields of the recorded invoices; invoices deleted meanwhile are ignored.
void undoApply(Json& invoices, const UndoRecord& undo);

// ---- Debits and the balance ----

// The bank account of the chart: the posting map's when in the chart, else "1020", else the first "10xx".
std::optional<std::string> bankAccount(const Json& accounts, std::string_view postingBank);

// Per debit (in order): whether the journal already holds its booking.
std::vector<bool> debitsBooked(const std::vector<const Entry*>& debits, const Json& journal);

// The journal entry of a debit: debit `expenseAccount`, credit `bank`.
Json debitEntry(const Entry& debit, std::string_view id, std::string_view expenseAccount, std::string_view bank,
    std::string_view today, std::string_view now);

struct BalanceCheck {
    double statement = 0;
    double books = 0;
    double difference = 0;
    bool agrees = false;
    std::string date; // the closing balance's date (empty: all entries)
};

// The statement compared: the one of the configured IBAN or QR-IBAN when several, else the first.
const StatementInfo* statementForCheck(const Statement& statement, std::string_view iban, std::string_view qrIban);
// `bookBalance` is the bank account's balance in the books at the closing balance's date.
BalanceCheck checkBalance(const Balance& closing, double bookBalance);

// Plain rounding to the centime, without the epsilon of invoice arithmetic.
double roundCents(double value);

}
