#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/i18n.h"
#include "core/model/state.h"
#include "core/util/json.h"

// How invoices and credit notes come into being, get their numbers, change payment state and go away.
// Every operation works on the application state it is given and reports what the caller must do next
// (save, toast, open a record, ask a question). Nothing here renders or touches the platform.
namespace fenira::invoicing {

// The moment and the writer of an operation; time and identity come in as values so results are repeatable.
struct Context {
    std::string today; // local calendar date, YYYY-MM-DD
    std::int64_t nowMs = 0; // milliseconds since the epoch
    std::string deviceId; // 32 hex digits, or "" while unknown
};

enum class InvoiceStatus { Open, Overdue, Paid };

// "open", "overdue" or "paid".
std::string_view statusName(InvoiceStatus status);

bool isCreditNote(const Json& invoice);
bool isTemplate(const Json& invoice);

// The derived status: stored 'paid' wins; an active instalment plan decides overdue by its unpaid instalments
// (the overall due date is then ignored); otherwise overdue when the due date lies before `today`.
InvoiceStatus getInvoiceStatus(const Json& invoice, std::string_view today);

// The reference number of a document: the number frozen at issue, else its number, else "".
std::string invoiceRefNumber(const Json& invoice);

// A document is issued when it has a frozen number, a number typed by the user, or an import origin.
bool isIssued(const Json& invoice);

// The payment-reference key of a number: its digits ('0' when none) left-padded to 26 and cut to the last 26.
// Two numbers have equal QR references exactly when their keys are equal (the check digit follows the digits).
std::string qrReferenceKey(std::string_view number);

// The next number of the series of `kind` ("invoice" or "credit_note") for the year of `dateISO` (the year of
// `today` when the date has no year from 2000 to 2999): prefix-YYYY-NNNN, at least four digits, above the highest
// number of that series and not below the profile counter when the counter applies to that year.
std::string nextInvoiceNumber(
    const model::State& state, std::string_view kind, std::string_view dateISO, std::string_view today);

// A question the caller must ask with the confirmation dialog before the operation can go on. The caller
// calls the operation again with the matching answer set in `Answers`.
enum class Question {
    None,
    DuplicateCreditNote, // cn.dup_title / cn.dup_body / cn.dup_continue (dangerous)
    UnbalancedInstallments, // inst.unbalanced_title / inst.unbalanced_body / inst.redistribute_btn
    PeriodLocked, // acc.period_locked_warn
    DeleteInvoice, // invoice.delete_confirm (dangerous)
    MarkSelectedPaid, // batch.paid_confirm
};

struct ConfirmRequest {
    Question question = Question::None;
    std::string titleKey; // "" when the dialog has no own title
    std::string bodyKey;
    i18n::Vars bodyVars;
    std::string confirmKey; // "" for the dialog's standard button
    bool danger = false;
};

// Answers given so far to the questions of one operation.
struct Answers {
    bool duplicateCreditNote = false;
    bool redistributeInstallments = false;
    bool periodLocked = false;
    bool deleteConfirmed = false;
    bool markPaidConfirmed = false;
};

// What an operation did and what the caller does next.
struct Outcome {
    enum class Kind { Done, Refused, NeedsConfirmation, NotFound };
    Kind kind = Kind::Done;
    // Persistent data changed: the caller saves the state.
    bool changed = false;
    // The draft was opened or replaced: the caller shows the invoice form.
    bool openForm = false;
    // Toast to show: key, placeholder values, error kind.
    std::string toastKey;
    i18n::Vars toastVars;
    bool toastError = false;
    // The message of an unexpected error, for the log only (it may be a library's internals).
    std::string toastDetail;
    ConfirmRequest confirm;
    // Record whose detail the caller opens; "" for none.
    std::string openInvoiceId;
    // The caller returns to the invoice list.
    bool openList = false;
};

// The first line of a new draft: description '', quantity 1, price 0, `vatRate` the profile's.
Json newLine(const model::State& state);

// Opens a new draft of `kind` as state.draftInvoice (Algorithm of the new draft: provisional number, today,
// due date from the payment term, the first client, one empty line).
Outcome newInvoice(model::State& state, const Context& context, std::string_view kind = "invoice");

// `newInvoice("invoice")` with that client, its own payment term and standard discount.
Outcome newInvoiceForClient(model::State& state, const Context& context, std::string_view clientId);

// A credit-note draft copied from invoice `invoiceId`; asks first when a credit note already refers to it.
Outcome newCreditNote(
    model::State& state, const Context& context, std::string_view invoiceId, const Answers& answers = {});

// Opens a deep copy of a saved record as the draft.
Outcome editInvoice(model::State& state, std::string_view id);

// Opens a draft copied from a saved record, without its frozen number and payment data.
Outcome duplicateInvoice(model::State& state, const Context& context, std::string_view id);

// "Save as template" on a document, "Remove template" on a template.
Outcome toggleTemplate(model::State& state, const Context& context, std::string_view id);

// A draft invoice copied from template `id`.
Outcome useTemplate(model::State& state, const Context& context, std::string_view id);

// Discards the draft; nothing is saved.
Outcome cancelInvoice(model::State& state);

// Validates and issues (new record) or updates (existing record) state.draftInvoice. Refusals and questions
// leave the draft, the records and the profile counters untouched. On success the draft is cleared and
// `openInvoiceId` names the saved record.
Outcome saveInvoice(model::State& state, const Context& context, const Answers& answers = {});

// Paid ↔ open by hand (not for credit notes). Reopening keeps a partial `paidAmount` and clears one that covered
// the whole total.
Outcome togglePaid(model::State& state, const Context& context, std::string_view id, const Answers& answers = {});

// Marks the selected unpaid invoices paid with today's timestamp and clears the selection.
Outcome markSelectedPaid(model::State& state, const Context& context, const Answers& answers = {});

// Deletes a saved record after the questions, recording a tombstone when synchronisation is on.
Outcome askDeleteInvoice(model::State& state, const Context& context, std::string_view id, const Answers& answers = {});

// True when config.accLockedUntil is set and `date` (YYYY-MM-DD, or a timestamp whose first ten characters are
// one) is not later than it.
bool accPeriodLocked(const model::State& state, std::string_view date);

// The saved record with that id, or null.
const Json* findInvoice(const model::State& state, std::string_view id);
Json* findInvoice(model::State& state, std::string_view id);

// Edits of the open draft that carry rules of their own. Each returns false when there is no draft.
// Choosing a client recomputes the due date from its own payment term (invoices only) and copies its discount.
bool setDraftClient(model::State& state, std::string_view clientId, std::string_view today);
// A new date recomputes the due date from the profile's payment term (invoices only).
bool setDraftDate(model::State& state, std::string_view date, std::string_view today);
// A typed number is no longer the proposal.
bool setDraftNumber(model::State& state, std::string_view number);
// Quantity, price, discount or rate of line `index`; numbers change the totals, so imported totals are dropped.
enum class LineNumberField { Qty, Price, DiscountPct, VatRate };
bool setDraftLineNumber(model::State& state, std::size_t index, LineNumberField field, std::string_view value);
// Description or code of line `index` (the code trimmed and cut to 40 characters; an empty code removes the key).
enum class LineTextField { Description, Code };
bool setDraftLineText(model::State& state, std::size_t index, LineTextField field, std::string_view value);
// Appends a line with the first line's rate (or the profile's); returns its index.
std::optional<std::size_t> addDraftLine(model::State& state);
bool removeDraftLine(model::State& state, std::size_t index);

}
