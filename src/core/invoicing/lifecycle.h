#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/i18n.h"
#include "core/model/records.h"
#include "core/model/state.h"
#include "core/util/json.h"

// How invoices and credit notes come into being, get their numbers, change payment state and go away.
// Every operation works on the stored data it is given (and the draft, which the caller keeps) and reports a
// typed outcome: what changed, the record it made, why it refused, or the question to ask first. The caller
// words it and decides what to show. Nothing here renders or touches the platform.
namespace fenira::invoicing {

// The moment and the writer of an operation; time and identity come in as values so results are repeatable.
struct Context {
    std::string today; // local calendar date, YYYY-MM-DD
    std::int64_t nowMs = 0; // milliseconds since the epoch
    std::string deviceId; // 32 hex digits, or "" while unknown
    // The interface language: a document issued without a language of its own is frozen in it.
    std::string lang;
};

enum class InvoiceStatus { Open, Overdue, Paid };

// "open", "overdue" or "paid".
std::string_view statusName(InvoiceStatus status);

// The record predicates (credit note, template, issued, reference number) are model's: model/records.h.
using model::invoiceRefNumber;
using model::isCreditNote;
using model::isIssued;
using model::isTemplate;

// The derived status: stored 'paid' wins; an active instalment plan decides overdue by its unpaid instalments
// (the overall due date is then ignored); otherwise overdue when the due date lies before `today`.
InvoiceStatus getInvoiceStatus(const Json& invoice, std::string_view today);

// The payment-reference key of a number: its digits ('0' when none) left-padded to 26 and cut to the last 26.
// Two numbers have equal QR references exactly when their keys are equal (the check digit follows the digits).
std::string qrReferenceKey(std::string_view number);

// The next number of the series of `kind` ("invoice" or "credit_note") for the year of `dateISO` (the year of
// `today` when the date has no year from 2000 to 2999): prefix-YYYY-NNNN, at least four digits, above the highest
// number of that series and not below the profile counter when the counter applies to that year.
std::string nextInvoiceNumber(
    const model::State& state, std::string_view kind, std::string_view dateISO, std::string_view today);

// A question the caller must ask before the operation can go on. The caller calls the operation again with the
// matching answer set in `Answers`.
enum class Question {
    None,
    DuplicateCreditNote, // a credit note already refers to the invoice; vars inv, nc
    UnbalancedInstallments, // the plan does not sum to the total, redistribute?; vars sum, total
    PeriodLocked, // a date lies in the closed accounting period; var date
    DeleteInvoice, // delete for good?
    MarkSelectedPaid, // mark the selected invoices paid?; var n
};

struct ConfirmRequest {
    Question question = Question::None;
    i18n::Vars vars; // the facts the question names, formatted
};

// Why an operation refused; nothing changed.
enum class Refusal {
    None,
    NotApplicable, // the operation does not apply to this record (no plan, no such instalment): nothing to say
    DraftMissing,
    NoClient,
    NoItems, // no line with a price and a quantity
    NegativeTotal, // an invoice (not a credit note) below zero
    NumberTaken, // the number, or its QR reference, belongs to another record
    NoneToMarkPaid, // no unpaid invoice among the selected ids
    Failed, // unexpected error; `detail` holds its message
};

// What a finished operation did, for the caller's confirmation message.
enum class Effect {
    None,
    Saved, // the draft was written as record `savedId`
    Reopened, // marked open again by hand
    MarkedPaid, // marked paid by hand
    SelectedMarkedPaid, // `count` invoices marked paid
    Deleted, // record `removedId` deleted
    TemplateSaved,
    TemplateRemoved, // the template went; `removedId` is set when its record was deleted
    Duplicated, // `draft` is a copy of a record
    FromTemplate, // `draft` is a copy of a template
    AllInstallmentsPaid, // the last instalment ticked marked the invoice paid
};

// Answers given so far to the questions of one operation.
struct Answers {
    bool duplicateCreditNote = false;
    bool redistributeInstallments = false;
    bool periodLocked = false;
    bool deleteConfirmed = false;
    bool markPaidConfirmed = false;
};

// What an operation did.
struct Outcome {
    enum class Kind { Done, Refused, NeedsConfirmation, NotFound };
    Kind kind = Kind::Done;
    // Persistent data changed: the caller saves the state.
    bool changed = false;
    Refusal refusal = Refusal::None; // set when kind is Refused
    std::string detail; // Refusal::Failed: the message of the unexpected error
    Effect effect = Effect::None;
    std::size_t count = 0; // Effect::SelectedMarkedPaid
    ConfirmRequest confirm; // set when kind is NeedsConfirmation
    // A draft the operation opened (a new, copied or edited record, not saved yet); null for none. The caller
    // keeps it and hands it to saveInvoice.
    Json draft = nullptr;
    // The record saveInvoice wrote (new or updated); "" for none.
    std::string savedId;
    // The record the operation deleted; "" for none.
    std::string removedId;
    // The record the outcome is about (the draft opened, the record saved or to be deleted) is a credit note, so
    // the caller speaks of a credit note, not of an invoice.
    bool creditNote = false;
};

// The first line of a new draft: description '', quantity 1, price 0, `vatRate` the profile's.
Json newLine(const model::State& state);

// A new draft of `kind` in `draft` of the outcome (provisional number, today, due date from the payment term, the
// first client, one empty line).
Outcome newInvoice(const model::State& state, const Context& context, std::string_view kind = "invoice");

// `newInvoice("invoice")` with that client, its own payment term and standard discount.
Outcome newInvoiceForClient(const model::State& state, const Context& context, std::string_view clientId);

// A credit-note draft copied from invoice `invoiceId`; asks first when a credit note already refers to it.
Outcome newCreditNote(
    const model::State& state, const Context& context, std::string_view invoiceId, const Answers& answers = {});

// Opens a deep copy of a saved record as the draft.
Outcome editInvoice(const model::State& state, std::string_view id);

// Opens a draft copied from a saved record, without its frozen number and payment data.
Outcome duplicateInvoice(const model::State& state, const Context& context, std::string_view id);

// "Save as template" on a document, "Remove template" on a template.
Outcome toggleTemplate(model::State& state, const Context& context, std::string_view id);

// A draft invoice copied from template `id`.
Outcome useTemplate(const model::State& state, const Context& context, std::string_view id);

// Validates and issues (new record) or updates (existing record) `draft`. Refusals and questions leave the
// records and the profile counters untouched. Saving freezes the client snapshot and the document language
// (`_issuedLang`: the invoice's choice, the client's, else the language it was issued in before, else
// `context.lang`). On success `savedId` names the saved record; the caller drops its draft.
Outcome saveInvoice(model::State& state, const Json& draft, const Context& context, const Answers& answers = {});

// Paid ↔ open by hand (not for credit notes). Reopening keeps a partial `paidAmount` and clears one that covered
// the whole total.
Outcome togglePaid(model::State& state, const Context& context, std::string_view id, const Answers& answers = {});

// Marks the unpaid invoices among `selectedIds` paid with today's timestamp; the caller clears its selection
// when it is done.
Outcome markSelectedPaid(model::State& state, const Context& context, const std::vector<std::string>& selectedIds,
    const Answers& answers = {});

// Deletes a saved record after the questions, recording a tombstone when synchronisation is on.
Outcome askDeleteInvoice(model::State& state, const Context& context, std::string_view id, const Answers& answers = {});

// True when config.accLockedUntil is set and `date` (YYYY-MM-DD, or a timestamp whose first ten characters are
// one) is not later than it.
bool accPeriodLocked(const model::State& state, std::string_view date);

// The saved record with that id, or null.
const Json* findInvoice(const model::State& state, std::string_view id);
Json* findInvoice(model::State& state, std::string_view id);

// Whether credit note `creditNote` was issued against `invoice`: it names the invoice's id, or, naming no id (a
// credit note started empty, its invoice number typed), the invoice's number. Templates never count.
bool creditNoteRefersTo(const Json& creditNote, const Json& invoice);
// The credit notes issued against `invoice`, in stored order.
std::vector<const Json*> creditNotesFor(const model::State& state, const Json& invoice);

// Edits of the draft that carry rules of their own. Each returns false when `draft` is not a record; the caller
// marks its draft changed.
// Choosing a client recomputes the due date from its own payment term (invoices only). A client with a standard
// discount of its own brings it along; otherwise the draft keeps its discount (typed, or copied with a duplicate).
struct ClientChoice {
    bool ok = false;
    // The client's standard discount replaced another discount: the caller tells the user.
    bool discountChanged = false;
    double previousDiscount = 0;
    double discount = 0;
};
ClientChoice chooseDraftClient(
    Json& draft, const model::State& state, std::string_view clientId, std::string_view today);
bool setDraftClient(Json& draft, const model::State& state, std::string_view clientId, std::string_view today);
// A new date recomputes the due date from the profile's payment term (invoices only).
bool setDraftDate(Json& draft, const model::State& state, std::string_view date, std::string_view today);
// A typed number is no longer the proposal.
bool setDraftNumber(Json& draft, std::string_view number);
// Quantity, price, discount or rate of line `index`; numbers change the totals, so imported totals are dropped.
enum class LineNumberField { Qty, Price, DiscountPct, VatRate };
bool setDraftLineNumber(Json& draft, std::size_t index, LineNumberField field, std::string_view value);
// Description or code of line `index` (the code trimmed and cut to 40 characters; an empty code removes the key).
enum class LineTextField { Description, Code };
bool setDraftLineText(Json& draft, std::size_t index, LineTextField field, std::string_view value);
// Appends a line with the first line's rate (or the profile's); returns its index.
std::optional<std::size_t> addDraftLine(Json& draft, const model::State& state);
bool removeDraftLine(Json& draft, std::size_t index);
// Puts a ready line (one copied from the service catalogue) into the draft: in place of the first line that has
// neither a description nor a price above 0, else at the end. Returns its index.
std::optional<std::size_t> insertDraftLine(Json& draft, Json line);

}
