#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/invoicing/invoice_list.h"
#include "core/invoicing/lifecycle.h"
#include "core/model/state.h"
#include "core/util/json.h"

// Payment reminders: up to three levels per invoice (reminder, second reminder, formal notice). A reminder is a
// record on its invoice, frozen when issued; nothing here sends, renders or saves. Time comes in as a value.
namespace fenira::reminders {

using invoicing::Context;

constexpr int MAX_LEVEL = 3;

// Days as a sane whole number: null, absent, empty or blank text, booleans, lists and objects give `fallback`;
// otherwise the number rounded to a whole number, a non-finite result `fallback`, then clamped to minimum..365.
int clampDays(const Json& value, int fallback, int minimum = 1);

// The settings of a level (1..3) read from the profile `config`.
int reminderDaysFor(const Json& config, int level);
// The setting when present and a finite number, else 0, 30, 50 for levels 1, 2, 3.
double reminderFeeFor(const Json& config, int level);
// The level's own text, trimmed; nullopt when empty (the standard text applies).
std::optional<std::string> reminderTplFor(const Json& config, int level);
// reminderClosing, trimmed; nullopt when empty.
std::optional<std::string> reminderClosingTpl(const Json& config);

// A typed fee: nullopt for an empty field (the stored fee stays); not a number or negative gives 0; otherwise
// round(x × 100) ÷ 100 in binary floating point (12.345 → 12.35, 1.005 → 1).
std::optional<double> parseFeeInput(std::string_view typed);
// A typed number of days: nullopt for an empty field (the stored value stays); otherwise clampDays.
std::optional<int> parseDaysInput(std::string_view typed, int fallback, int minimum = 1);

// A field of the payment-terms section typed by the user, written into `config` (the caller saves, and refuses
// first on a synchronised device that is not the primary). Fields: "paymentDays", "reminderDays1".."3" (1..365),
// "reminderAfterDueDays", "reminderIntervalDays" (0..365), "reminderFee1".."3" (parseFeeInput),
// "reminderText1".."3", "reminderClosing" (trimmed; empty means the standard text).
enum class SettingChange {
    Saved,
    Kept, // an empty number field: the stored value stays and is shown again
    UnknownField,
};
SettingChange applyReminderSetting(Json& config, std::string_view field, std::string_view typed);

// The highest level among the invoice's reminders (0 without any).
int highestReminderLevel(const Json& invoice);
// 1, 2 or 3, or 0 when no further reminder is possible (credit note, a level-3 reminder exists).
int nextReminderLevel(const Json& invoice);

// Signed whole days from the reference date to `today` (YYYY-MM-DD, local); nullopt without a usable date.
// With an active instalment plan the reference is the oldest unpaid instalment dated before today (none late:
// nullopt); otherwise the due date. Always nullopt for a credit note.
std::optional<std::int64_t> daysSinceDue(const Json& invoice, std::string_view today);
// 0 for a paid invoice, else max(0, daysSinceDue) (0 when unknown).
std::int64_t invoiceDaysOverdue(const Json& invoice, std::string_view today);
// Whether to point the invoice out for a reminder; only a hint.
bool reminderIsDue(const Json& invoice, const Json& config, std::string_view today);
// The answers the invoice list asks of this subsystem, for the profile `config` (copied) on `today`.
invoicing::ReminderHooks reminderHooks(const Json& config, std::string_view today);
// The ids of the invoices of `state` suggested for a reminder, in collection order.
std::vector<std::string> invoicesToRemind(const model::State& state, std::string_view today);

// Why no reminder was issued.
enum class Refusal {
    None,
    NotFound, // no such invoice
    CreditNote,
    Template,
    MaxLevel, // a level-3 reminder exists
    BadDate, // the context's today is no calendar date: no dates to freeze
};

// The outcome of issuing one reminder.
struct IssueResult {
    Refusal refusal = Refusal::None;
    Json reminder = nullptr; // the record appended to the invoice's reminders; null when refused
};

// Issues one reminder on `invoice` (a record of `state.invoices`) at `context.today` and appends it. The record
// freezes the level's days, texts and fee, the invoice total (`origTotal`), what was received and credited so far
// (`received`, `credited`) and the amount claimed (`total` = the open balance + fee).
IssueResult issueReminder(model::State& state, Json& invoice, const Context& context);

// createReminder: issues on one invoice. The caller saves when `reminder` is set.
IssueResult createReminder(model::State& state, const Context& context, std::string_view invoiceId);

// createRemindersForSelected: one reminder on each selected invoice that exists and is not paid.
struct BatchResult {
    std::vector<Json> issued; // the new records, in selection order
    std::vector<std::string> invoiceIds; // the invoice of each
};
BatchResult createRemindersForSelected(
    model::State& state, const Context& context, const std::vector<std::string>& selectedIds);
// How many of the selected invoices exist, are unpaid and admit another level (the batch button's {n}).
std::size_t remindableSelectedCount(const model::State& state, const std::vector<std::string>& selectedIds);

// Removes the reminder; false when the invoice or the reminder does not exist. The caller has asked first.
bool deleteReminder(model::State& state, std::string_view invoiceId, std::string_view reminderId);

// The reminder of an invoice by id, or nullptr.
const Json* findReminder(const Json& invoice, std::string_view reminderId);
// The invoice's reminders sorted by level, then date.
std::vector<const Json*> remindersByLevel(const Json& invoice);

// The amounts a reminder asks for. Frozen records carry them; for records issued before `received` and
// `credited` were kept, those count as 0 when `total` is recorded, and everything is taken from the invoice now
// when it is not.
struct ReminderAmounts {
    double invoiceTotal = 0; // origTotal: the invoice total at issue
    double credited = 0; // credit notes issued against it, at issue
    double received = 0; // payments on account and paid instalments, at issue
    double fee = 0;
    double totalDue = 0; // what the letter and its QR-bill claim
};
ReminderAmounts reminderAmounts(const model::State& state, const Json& invoice, const Json& reminder);

// One row of the amounts table of the letter.
enum class RowKind { OriginalInvoice, InvoiceAmount, Credited, Received, Fee, TotalDue };
struct AmountRow {
    RowKind kind = RowKind::InvoiceAmount;
    std::string labelKey; // dictionary key of the label
    std::string value; // the invoice number and date, or the amount as money
    double amount = 0; // 0 for the invoice row
    bool negative = false; // an amount taken off (credited, received)
    bool emphasised = false; // the total due
};

// The placeholder values of a reminder's texts.
struct Placeholders {
    std::string name; // client name
    std::string days;
    std::string invoice; // invoice number
    std::string amount; // invoice total at issue, money
    std::string fee; // money
    std::string total; // amount claimed, money
    std::string due; // original due date, long form
    std::string newdue; // the reminder's due date, long form
};
Placeholders reminderPlaceholders(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang);
// Replaces every occurrence of each known placeholder; unknown ones stay as written.
std::string fillPlaceholders(std::string_view text, const Placeholders& values);

// The letter texts in `lang`: the reminder's frozen own text (any language) or the standard text of its level.
std::string reminderBodyText(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang);
std::string reminderClosingText(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang);

// The live preview under a level's text in the settings: the text the level would print now (own text, else the
// standard one) on a sample invoice: number prefix (default "F") + "-" + year of `today` + "-0001", amount 1000,
// due `today`, addressed to the first client, else the company, else "—".
std::string reminderPreviewText(const model::State& state, int level, std::string_view lang, std::string_view today);

// The level label key ("rem.level1"...), "" outside 1..3.
std::string levelLabelKey(int level);

// Everything the letter needs besides the profile and its layout.
struct ReminderLetter {
    int level = 0;
    std::string levelLabelKey;
    std::string date; // issue date, YYYY-MM-DD
    std::string newDueDate; // YYYY-MM-DD
    std::string invoiceDueDate; // the invoice's own due date
    int days = 10;
    std::string invoiceNumber;
    std::string invoiceDate;
    std::string currency;
    ReminderAmounts amounts;
    std::vector<AmountRow> rows;
    std::string body;
    std::string closing;
    bool legalNotice = false; // level 3
    // The QR-bill inputs: a copy of the invoice holding one line of the total due at VAT 0 and no plan, so that
    // the payment part carries exactly that amount with the invoice's reference, currency and debtor.
    Json paymentInvoice = nullptr;
    std::string referenceNumber; // invoiceRefNumber: the QR or creditor reference derives from it
};
ReminderLetter reminderLetter(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang);

// The invoice copy the reminder's payment part is built from.
Json reminderPaymentInvoice(const Json& invoice, double totalDue);

}
