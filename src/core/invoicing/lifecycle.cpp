/*
 * Creates, edits, numbers, saves, marks paid and deletes invoice and credit-note records held as
 * JSON in model::State. Each entry point returns an Outcome: a draft to open, a change made, a
 * refusal, NotFound, or a ConfirmRequest question that the caller answers by calling again with
 * the matching Answers flag set. Drafts from newInvoice, newCreditNote, editInvoice,
 * duplicateInvoice and useTemplate are copies, changed through the setDraft* and line helpers, and
 * reach state.invoices only through saveInvoice. saveInvoice normalises lines, checks totals,
 * instalments, locked periods and number clashes, then assigns the final number with
 * nextInvoiceNumber and advances the profile counters. Templates are records flagged isTemplate
 * with an empty number.
 */
#include "core/invoicing/lifecycle.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/invoicing/calc.h"
#include "core/invoicing/schedule.h"
#include "core/model/identifiers.h"
#include "core/model/records.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/format.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::invoicing {

namespace {

    // The two values written to a record's "kind" field; kindOf maps any record back to one of
    // them through isCreditNote.
    constexpr std::string_view KIND_INVOICE = "invoice";
    constexpr std::string_view KIND_CREDIT_NOTE = "credit_note";
    // Upper bound on bumpCandidate tries in saveInvoice; once reached, the last candidate is taken
    // as it is.
    constexpr int MAX_NUMBER_ATTEMPTS = 100000;

    // Parses the caller's today; when it is not a valid ISO date the device's local date is used,
    // so year and due-date arithmetic always has a date to work from.
    util::CalendarDate todayDate(std::string_view today)
    {
        if (auto parsed = util::parseIsoDate(today))
            return *parsed;
        return util::localToday();
    }

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // An empty string is not all digits, so an empty year or sequence never passes as one.
    bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isDigit); }

    // A profile text setting, or its default when absent or blank.
    std::string configText(const model::State& state, std::string_view key, std::string_view fallback)
    {
        // A value of only spaces counts as absent; a non-blank value is returned untrimmed.
        std::string value = util::str(state.config, key);
        return util::trim(value).empty() ? std::string(fallback) : value;
    }

    // Credit notes and invoices are numbered in separate series, each with its own profile prefix
    // ("NC" and "F" when unset).
    std::string prefixFor(const model::State& state, std::string_view kind)
    {
        return kind == KIND_CREDIT_NOTE ? configText(state, "creditPrefix", "NC")
                                        : configText(state, "invoicePrefix", "F");
    }

    // The profile's payment term in whole days; 30 when missing or not above 0.
    std::int64_t profilePaymentDays(const model::State& state)
    {
        // The negated test also catches NaN. Example: 14.6 rounds to 15 days; 0 or -5 give 30.
        double days = util::numOr(state.config, "paymentDays", 0);
        if (!(days > 0))
            return 30;
        return static_cast<std::int64_t>(util::jsRound(days));
    }

    // Used for new lines and new documents when the profile stores no VAT rate.
    double profileVatRate(const model::State& state) { return util::numOr(state.config, "vatRate", 8.1); }

    // Left-pads with zeros to at least four characters: "7" becomes "0007", while "12345" stays as
    // it is.
    std::string pad4(std::string digits)
    {
        while (digits.size() < 4)
            digits.insert(digits.begin(), '0');
        return digits;
    }

    // Decimal increment of a digit string; keeps the width unless it overflows (9999 → 10000).
    std::string incrementDigits(std::string digits)
    {
        // Carries from the last digit leftwards: "0099" becomes "0100". When every digit was 9 all
        // are zeroed and a 1 is put in front; an empty string gives "1".
        for (std::size_t i = digits.size(); i-- > 0;) {
            if (digits[i] < '9') {
                ++digits[i];
                return digits;
            }
            digits[i] = '0';
        }
        return "1" + digits;
    }

    // The sequence of `number` when it is exactly prefix-year-digits.
    std::optional<std::string> seriesSequence(std::string_view number, std::string_view prefix, std::string_view year)
    {
        // For prefix F the head is "F-<year>-". A number equal to the head alone, or followed by
        // anything but digits (say "12a"), gives nullopt.
        std::string head = std::string(prefix) + "-" + std::string(year) + "-";
        if (number.size() <= head.size() || number.substr(0, head.size()) != head)
            return std::nullopt;
        std::string_view digits = number.substr(head.size());
        if (!allDigits(digits))
            return std::nullopt;
        return std::string(digits);
    }

    // Compares two digit strings as numbers.
    bool digitsLess(std::string_view a, std::string_view b)
    {
        // Leading zeros are dropped but one character always remains, so "000" becomes "0". After
        // that a longer string is larger and equal lengths compare as text, which matches numeric
        // order: "0042" vs "100" compares "42" with "100", so 42 is less.
        auto stripLeading = [](std::string_view s) {
            std::size_t i = 0;
            while (i + 1 < s.size() && s[i] == '0')
                ++i;
            return s.substr(i);
        };
        a = stripLeading(a);
        b = stripLeading(b);
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    }

    // Normalises the kind to one of the two constants, whatever text the record stored.
    std::string kindOf(const Json& record)
    {
        return isCreditNote(record) ? std::string(KIND_CREDIT_NOTE) : std::string(KIND_INVOICE);
    }

    // The copy drops the sync bookkeeping keys, so a duplicate or template does not inherit the
    // source record's sync data.
    Json copyWithoutSyncData(const Json& record)
    {
        Json copy = record;
        if (copy.is_object()) {
            copy.erase("_sync");
            copy.erase("_renumberedFrom");
            copy.erase("_sealStale");
        }
        return copy;
    }

    // Removes the frozen number and every trace of a payment from a copy.
    void dropIssueAndPaymentData(Json& copy)
    {
        // Instalment amounts and dates stay; only their paid ticks and dates are reset below.
        for (const char* key : { "_issuedNumber", "_issuedLang", "paidAt", "paidVia", "paidRef", "paidAmount",
                 "camtFps", "importSource", "externalRef" })
            copy.erase(key);
        // operator[] on an object inserts a null "paymentSchedule" when it was absent; the erase
        // at the end removes it again, so copies without a plan gain no key.
        Json& plan = copy["paymentSchedule"];
        if (plan.is_object() && plan["installments"].is_array())
            for (Json& installment : plan["installments"])
                if (installment.is_object()) {
                    installment["paid"] = false;
                    installment["paidAt"] = nullptr;
                }
        if (plan.is_null())
            copy.erase("paymentSchedule");
    }

    // The lock date from the profile travels to the question as the "date" variable, formatted for
    // display.
    ConfirmRequest periodLockedQuestion(const model::State& state)
    {
        ConfirmRequest request;
        request.question = Question::PeriodLocked;
        request.vars = { { "date", util::fmtDateNumeric(util::str(state.config, "accLockedUntil")) } };
        return request;
    }

    // needs, refused and notFound each set only their own fields; everything else keeps Outcome's
    // defaults.
    Outcome needs(ConfirmRequest request)
    {
        Outcome outcome;
        outcome.kind = Outcome::Kind::NeedsConfirmation;
        outcome.confirm = std::move(request);
        return outcome;
    }

    Outcome refused(Refusal why)
    {
        Outcome outcome;
        outcome.kind = Outcome::Kind::Refused;
        outcome.refusal = why;
        return outcome;
    }

    Outcome notFound()
    {
        Outcome outcome;
        outcome.kind = Outcome::Kind::NotFound;
        return outcome;
    }

    // The creditNote flag is derived from the draft itself so the caller can open the matching
    // form; the kind stays at Outcome's default.
    Outcome openedDraft(Json draft, Effect effect = Effect::None)
    {
        Outcome outcome;
        outcome.creditNote = isCreditNote(draft);
        outcome.draft = std::move(draft);
        outcome.effect = effect;
        return outcome;
    }

    // True when any of the dates falls on or before the lock date; empty dates never lock, since
    // accPeriodLocked needs at least ten characters.
    bool anyLocked(const model::State& state, std::initializer_list<std::string> dates)
    {
        return std::any_of(dates.begin(), dates.end(), [&](const std::string& d) { return accPeriodLocked(state, d); });
    }

    // Another saved record (not `selfId`, never a template) that `number` would clash with. A credit note never
    // carries a QR-bill, so only numbers of two non-credit-notes clash through their QR reference.
    bool numberClashes(
        const model::State& state, std::string_view selfId, std::string_view number, bool selfIsCreditNote)
    {
        if (!state.invoices.is_array())
            return false;
        // The QR key of the candidate is computed once for the whole scan.
        std::string key = qrReferenceKey(number);
        for (const Json& other : state.invoices) {
            if (!other.is_object() || util::str(other, "id") == selfId || isTemplate(other))
                continue;
            if (util::text(other, "number") == number)
                return true;
            // The QR key keeps only digits, so "A-12" and "B-0012" clash here even though their
            // texts differ. The other record is keyed on invoiceRefNumber, not on its visible
            // number.
            if (!selfIsCreditNote && !isCreditNote(other) && qrReferenceKey(invoiceRefNumber(other)) == key)
                return true;
        }
        return false;
    }

    // The next candidate after a clash: the trailing digit group plus one, keeping its width.
    std::string bumpCandidate(const std::string& candidate, int attempt)
    {
        // Example: "X-0042" gives "X-0043" and "X-0099" gives "X-0100". With no trailing digits
        // the attempt is appended ("DRAFT" gives "DRAFT-1"), and since the result now ends in
        // digits, later attempts increment it ("DRAFT-2").
        std::size_t end = candidate.size();
        std::size_t start = end;
        while (start > 0 && isDigit(candidate[start - 1]))
            --start;
        if (start == end)
            return candidate + "-" + std::to_string(attempt);
        return candidate.substr(0, start) + incrementDigits(candidate.substr(start));
    }

    // Lines the user left empty go; what remains gets numeric quantities, prices and rates.
    void normaliseLines(Json& draft)
    {
        Json kept = Json::array();
        if (draft["items"].is_array()) {
            for (const Json& line : draft["items"]) {
                if (!line.is_object())
                    continue;
                // A line survives with a non-blank description or a positive price; a line with
                // only a quantity is dropped.
                bool hasText = !util::trim(util::text(line, "description")).empty();
                bool hasPrice = util::num(line, "price") > 0;
                if (hasText || hasPrice)
                    kept.push_back(line);
            }
        }
        for (Json& line : kept) {
            double qty = util::num(line, "qty");
            double price = util::num(line, "price");
            // Non-finite quantities and prices, from text that does not parse, are stored as 0.
            line["qty"] = std::isfinite(qty) ? qty : 0.0;
            line["price"] = std::isfinite(price) ? price : 0.0;
            const Json& rate = util::field(line, "vatRate");
            // A null or empty-string rate is left untouched; any other value is converted with JS
            // number rules and removed when it does not convert.
            if (!rate.is_null() && !(rate.is_string() && rate.get_ref<const std::string&>().empty())) {
                double value = util::jsNumber(rate);
                if (std::isfinite(value))
                    line["vatRate"] = value;
                else
                    line.erase("vatRate");
            }
            // The discount is stored only when positive; zero, negative or unparsable discounts
            // remove the key.
            double discount = lineDiscountPct(line);
            if (discount > 0)
                line["discountPct"] = discount;
            else
                line.erase("discountPct");
        }
        draft["items"] = std::move(kept);
    }

    // Needs one line with both a positive price and a positive quantity; a text-only line or one
    // with quantity 0 does not count.
    bool hasBillableLine(const Json& draft)
    {
        for (const Json& line : util::field(draft, "items"))
            if (util::num(line, "price") > 0 && util::num(line, "qty") > 0)
                return true;
        return false;
    }

    // The record's own currency first, then the profile's, then "CHF".
    std::string docCurrency(const model::State& state, const Json& invoice)
    {
        std::string currency = util::str(invoice, "currency");
        if (!currency.empty())
            return currency;
        return configText(state, "currency", "CHF");
    }

}

// Text form of a status; Open and any value outside the enum give "open".
std::string_view statusName(InvoiceStatus status)
{
    switch (status) {
    case InvoiceStatus::Paid:
        return "paid";
    case InvoiceStatus::Overdue:
        return "overdue";
    case InvoiceStatus::Open:
        break;
    }
    return "open";
}

// A stored "paid" status always wins. Dates compare as YYYY-MM-DD text, so a date before today is
// strictly earlier. Missing or empty dates never make a record overdue.
InvoiceStatus getInvoiceStatus(const Json& invoice, std::string_view today)
{
    if (util::str(invoice, "status") == "paid")
        return InvoiceStatus::Paid;
    // With an active plan only the instalments count: one unpaid instalment dated before today
    // makes the invoice overdue, and the document's dueDate is ignored.
    if (hasActivePlan(invoice)) {
        for (const Json& installment : util::field(util::field(invoice, "paymentSchedule"), "installments")) {
            std::string date = util::str(installment, "date");
            if (!util::truthy(installment, "paid") && !date.empty() && date < today)
                return InvoiceStatus::Overdue;
        }
        return InvoiceStatus::Open;
    }
    std::string due = util::str(invoice, "dueDate");
    if (!due.empty() && due < today)
        return InvoiceStatus::Overdue;
    return InvoiceStatus::Open;
}

// Keeps only the digits, uses "0" when there are none, keeps the last 26 and left-pads to 26.
// Example: "A-12" gives 24 zeros followed by "12", so any two numbers with the same digits share a
// key.
std::string qrReferenceKey(std::string_view number)
{
    std::string digits;
    for (char c : number)
        if (isDigit(c))
            digits.push_back(c);
    if (digits.empty())
        digits = "0";
    if (digits.size() > 26)
        digits = digits.substr(digits.size() - 26);
    return std::string(26 - digits.size(), '0') + digits;
}

std::string nextInvoiceNumber(
    const model::State& state, std::string_view kind, std::string_view dateISO, std::string_view today)
{
    std::string currentYear = std::to_string(todayDate(today).year);
    std::string year = currentYear;
    // The year comes from the document date when its first four characters form a number from 2000
    // to 2999; otherwise the current year is used.
    if (dateISO.size() >= 4 && allDigits(dateISO.substr(0, 4))) {
        int value = std::stoi(std::string(dateISO.substr(0, 4)));
        if (value >= 2000 && value <= 2999)
            year = std::string(dateISO.substr(0, 4));
    }
    bool credit = kind == KIND_CREDIT_NOTE;
    std::string prefix = prefixFor(state, kind);

    // Finds the highest sequence among same-kind records whose number is exactly
    // prefix-year-digits; other prefixes, other years and empty template numbers are skipped.
    std::string highest = "0";
    if (state.invoices.is_array())
        for (const Json& record : state.invoices) {
            if (!record.is_object() || isCreditNote(record) != credit)
                continue;
            if (auto sequence = seriesSequence(util::text(record, "number"), prefix, year))
                if (digitsLess(highest, *sequence))
                    highest = *sequence;
        }
    std::string next = incrementDigits(highest);

    // A stored counter year makes the counter apply only to that year. Without one (the counter
    // year reads as non-finite), the counter applies only to the current year.
    double counterYear = util::num(state.config, credit ? "nextCreditNumberYear" : "nextNumberYear");
    bool applies = std::isfinite(counterYear) ? util::toFixed(counterYear, 0) == year : year == currentYear;
    if (applies) {
        double counter = util::numOr(state.config, credit ? "nextCreditNumber" : "nextNumber", 1);
        // Only a counter above 1 raises the floor. Example: highest existing "0041" gives "0042";
        // with counter 100 the floor "100" is larger, so the result is "<prefix>-<year>-0100".
        if (counter > 1 && counter < 1e15) {
            std::string floor = std::to_string(static_cast<std::int64_t>(std::floor(counter)));
            if (digitsLess(next, floor))
                next = floor;
        }
    }
    // Strip leading zeros of the sequence before padding so a stored 00042 continues as 0043.
    std::size_t firstSignificant = next.find_first_not_of('0');
    next = firstSignificant == std::string::npos ? "0" : next.substr(firstSignificant);
    return prefix + "-" + year + "-" + pad4(next);
}

// The first ten characters are compared as text, so the lock date itself is locked. An empty lock
// setting, or a date shorter than ten characters such as an empty paidAt, never locks.
bool accPeriodLocked(const model::State& state, std::string_view date)
{
    std::string lockedUntil = util::str(state.config, "accLockedUntil");
    if (lockedUntil.empty() || date.size() < 10)
        return false;
    return date.substr(0, 10) <= std::string_view(lockedUntil).substr(0, std::min<std::size_t>(10, lockedUntil.size()));
}

// Returns the first object whose id matches; an empty id or a non-array list gives nullptr.
const Json* findInvoice(const model::State& state, std::string_view id)
{
    if (!state.invoices.is_array() || id.empty())
        return nullptr;
    for (const Json& record : state.invoices)
        if (record.is_object() && util::str(record, "id") == id)
            return &record;
    return nullptr;
}

// The mutable overload reuses the const search and hands back the same element for writing.
Json* findInvoice(model::State& state, std::string_view id)
{
    return const_cast<Json*>(findInvoice(static_cast<const model::State&>(state), id));
}

// Only a non-template credit note pointing at a non-template invoice counts. A set
// relatedInvoiceId decides alone: when it names another id, a matching number does not make a
// link.
bool creditNoteRefersTo(const Json& creditNote, const Json& invoice)
{
    if (!isCreditNote(creditNote) || isTemplate(creditNote) || isCreditNote(invoice) || isTemplate(invoice))
        return false;
    std::string relatedId = util::str(creditNote, "relatedInvoiceId");
    if (!relatedId.empty())
        return relatedId == util::str(invoice, "id");
    std::string relatedNumber = util::text(creditNote, "relatedInvoiceNumber");
    return !relatedNumber.empty() && relatedNumber == util::text(invoice, "number");
}

// Pointers to every credit note linked to the invoice, in list order.
std::vector<const Json*> creditNotesFor(const model::State& state, const Json& invoice)
{
    std::vector<const Json*> out;
    if (state.invoices.is_array())
        for (const Json& record : state.invoices)
            if (record.is_object() && creditNoteRefersTo(record, invoice))
                out.push_back(&record);
    return out;
}

// Quantity 1, price 0 and the profile VAT rate; normaliseLines drops it at save unless it has been
// filled in.
Json newLine(const model::State& state)
{
    return Json { { "description", "" }, { "qty", 1 }, { "price", 0 }, { "vatRate", profileVatRate(state) } };
}

Outcome newInvoice(const model::State& state, const Context& context, std::string_view kind)
{
    bool credit = kind == KIND_CREDIT_NOTE;
    std::string firstClient;
    // The first client in the list is preselected; with no clients the id stays empty and
    // saveInvoice refuses with NoClient.
    if (state.clients.is_array() && !state.clients.empty())
        firstClient = util::str(state.clients.front(), "id");
    // The number is only a proposal marked provisional. A credit note gets no due date and is
    // stored as paid; an invoice is due today plus the profile's payment days.
    Json draft = {
        { "id", model::uid2(context.deviceId, context.nowMs) },
        { "kind", credit ? KIND_CREDIT_NOTE : KIND_INVOICE },
        { "number", nextInvoiceNumber(state, credit ? KIND_CREDIT_NOTE : KIND_INVOICE, context.today, context.today) },
        { "_numberProvisional", true },
        { "relatedInvoiceId", nullptr },
        { "date", context.today },
        { "dueDate",
            credit ? std::string()
                   : util::addDays(context.today, profilePaymentDays(state), todayDate(context.today)) },
        { "clientId", firstClient },
        { "items", Json::array({ newLine(state) }) },
        { "notes", "" },
        { "vatRate", profileVatRate(state) },
        { "vatIncluded", false },
        { "status", credit ? "paid" : "open" },
        { "createdAt", util::isoTimestamp(context.nowMs) },
    };
    return openedDraft(std::move(draft));
}

Outcome newInvoiceForClient(const model::State& state, const Context& context, std::string_view clientId)
{
    // setDraftClient also applies the client's payment days and standard discount to the new
    // draft.
    Outcome outcome = newInvoice(state, context, KIND_INVOICE);
    setDraftClient(outcome.draft, state, clientId, context.today);
    return outcome;
}

Outcome newCreditNote(
    const model::State& state, const Context& context, std::string_view invoiceId, const Answers& answers)
{
    const Json* invoice = findInvoice(state, invoiceId);
    if (!invoice)
        return notFound();
    std::string number = util::text(*invoice, "number");
    // Unless already answered, the first existing credit note linked by id or by number triggers a
    // DuplicateCreditNote question naming both numbers.
    if (!answers.duplicateCreditNote) {
        for (const Json& other : state.invoices) {
            if (!isCreditNote(other))
                continue;
            std::string relatedNumber = util::text(other, "relatedInvoiceNumber");
            if (util::str(other, "relatedInvoiceId") == invoiceId
                || (!relatedNumber.empty() && relatedNumber == number)) {
                ConfirmRequest request;
                request.question = Question::DuplicateCreditNote;
                request.vars = { { "inv", number }, { "nc", util::text(other, "number") } };
                return needs(std::move(request));
            }
        }
    }
    // Lines, client and, below, discount, imported totals, currency, VAT rate and VAT mode are
    // taken over from the invoice.
    Json draft = {
        { "id", model::uid2(context.deviceId, context.nowMs) },
        { "kind", KIND_CREDIT_NOTE },
        { "number", nextInvoiceNumber(state, KIND_CREDIT_NOTE, context.today, context.today) },
        { "_numberProvisional", true },
        { "relatedInvoiceId", std::string(invoiceId) },
        { "relatedInvoiceNumber", number },
        { "date", context.today },
        { "dueDate", "" },
        { "clientId", util::str(*invoice, "clientId") },
        { "items", util::isArray(*invoice, "items") ? util::field(*invoice, "items") : Json::array() },
    };
    if (util::has(*invoice, "discountPct"))
        draft["discountPct"] = util::field(*invoice, "discountPct");
    // A credit note credits exactly what was charged: the imported totals and their VAT split come along.
    if (util::isObject(*invoice, "importedTotals"))
        draft["importedTotals"] = util::field(*invoice, "importedTotals");
    if (util::isObject(*invoice, "importedNetByRate"))
        draft["importedNetByRate"] = util::field(*invoice, "importedNetByRate");
    // Crediting in another currency than the invoice's would credit a wrong amount.
    if (!util::str(*invoice, "currency").empty())
        draft["currency"] = util::str(*invoice, "currency");
    draft["notes"] = i18n::t(state.lang, "cn.refers_to") + " " + number;
    // The invoice's VAT rate when it has one, otherwise the profile's.
    draft["vatRate"] = util::has(*invoice, "vatRate") ? util::field(*invoice, "vatRate") : Json(profileVatRate(state));
    draft["vatIncluded"] = util::truthy(*invoice, "vatIncluded");
    draft["status"] = "paid";
    draft["createdAt"] = util::isoTimestamp(context.nowMs);
    return openedDraft(std::move(draft));
}

Outcome editInvoice(const model::State& state, std::string_view id)
{
    // openedDraft takes its argument by value, so the opened draft is a copy and the stored record
    // changes only through saveInvoice.
    const Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    return openedDraft(*record);
}

Outcome duplicateInvoice(const model::State& state, const Context& context, std::string_view id)
{
    const Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    bool credit = isCreditNote(*record);
    // The copy loses sync data, the frozen number, payment traces and paid instalment ticks before
    // the new identity is set below.
    Json copy = copyWithoutSyncData(*record);
    dropIssueAndPaymentData(copy);
    copy["id"] = model::uid2(context.deviceId, context.nowMs);
    // The kind is normalised and a fresh provisional number is taken from the same series.
    copy["kind"] = kindOf(*record);
    copy["number"] = nextInvoiceNumber(state, kindOf(*record), context.today, context.today);
    copy["_numberProvisional"] = true;
    copy["date"] = context.today;
    copy["dueDate"]
        = credit ? std::string() : util::addDays(context.today, profilePaymentDays(state), todayDate(context.today));
    copy["status"] = credit ? "paid" : "open";
    // A duplicated credit note is no longer linked to any invoice, and the copy starts without
    // reminders.
    copy["relatedInvoiceId"] = nullptr;
    copy["relatedInvoiceNumber"] = nullptr;
    copy["reminders"] = Json::array();
    copy["isTemplate"] = false;
    copy["createdAt"] = util::isoTimestamp(context.nowMs);
    return openedDraft(std::move(copy), Effect::Duplicated);
}

Outcome toggleTemplate(model::State& state, const Context& context, std::string_view id)
{
    // A template is removed, or turned back into a normal record; any other record gets a template
    // copy added next to it.
    Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    Outcome outcome;
    outcome.changed = true;
    if (isTemplate(*record)) {
        if (util::text(*record, "number").empty()) {
            // Records a tombstone for the id, then removes every record with that id; removeId
            // keeps its own copy of the id for outcome.removedId.
            model::recordTombstone(state, id, "invoices", context.deviceId, context.nowMs);
            std::string removeId(id);
            auto& list = state.invoices;
            list.erase(std::remove_if(list.begin(), list.end(),
                           [&](const Json& r) { return r.is_object() && util::str(r, "id") == removeId; }),
                list.end());
            outcome.removedId = removeId;
        } else {
            // An older template that still has a number becomes a normal record again.
            (*record)["isTemplate"] = false;
        }
        outcome.effect = Effect::TemplateRemoved;
        return outcome;
    }
    // The template copy gets a new id, an empty number, status open, no reminders and no plan, and
    // is stored at once without going through saveInvoice.
    Json copy = copyWithoutSyncData(*record);
    dropIssueAndPaymentData(copy);
    copy["id"] = model::uid2(context.deviceId, context.nowMs);
    copy["isTemplate"] = true;
    copy["number"] = "";
    copy["status"] = "open";
    copy["reminders"] = Json::array();
    copy["paymentSchedule"] = nullptr;
    copy.erase("_numberProvisional");
    copy["createdAt"] = util::isoTimestamp(context.nowMs);
    state.invoices.push_back(std::move(copy));
    outcome.effect = Effect::TemplateSaved;
    return outcome;
}

// Always yields an invoice, even from a credit-note template, with a fresh provisional number,
// today's date and the profile due date.
Outcome useTemplate(const model::State& state, const Context& context, std::string_view id)
{
    const Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    Json copy = copyWithoutSyncData(*record);
    dropIssueAndPaymentData(copy);
    copy["id"] = model::uid2(context.deviceId, context.nowMs);
    copy["isTemplate"] = false;
    copy["kind"] = KIND_INVOICE;
    copy["number"] = nextInvoiceNumber(state, KIND_INVOICE, context.today, context.today);
    copy["_numberProvisional"] = true;
    copy["date"] = context.today;
    copy["dueDate"] = util::addDays(context.today, profilePaymentDays(state), todayDate(context.today));
    copy["status"] = "open";
    copy["reminders"] = Json::array();
    copy["createdAt"] = util::isoTimestamp(context.nowMs);
    return openedDraft(std::move(copy), Effect::FromTemplate);
}

Outcome saveInvoice(model::State& state, const Json& userDraft, const Context& context, const Answers& answers)
{
    try {
        // A draft that is not an object is refused before any copy is made.
        if (!userDraft.is_object())
            return refused(Refusal::DraftMissing);
        // Everything below works on a copy: refusals and questions leave the draft as the user left it.
        Json draft = userDraft;
        if (util::trim(util::text(draft, "clientId")).empty())
            return refused(Refusal::NoClient);
        normaliseLines(draft);
        // After normalising, a draft without lines, or without a line having both a positive price
        // and a positive quantity, is refused.
        if (draft["items"].empty() || !hasBillableLine(draft))
            return refused(Refusal::NoItems);

        bool credit = isCreditNote(draft);
        // Negative totals are refused for invoices only; credit notes may carry them.
        Totals totals = calcInvoice(draft, state.config);
        if (!credit && totals.total < 0)
            return refused(Refusal::NegativeTotal);

        if (!credit && hasActivePlan(draft)) {
            Json& installments = draft["paymentSchedule"]["installments"];
            // When the instalments do not add up to the total, the user is asked first, with both
            // sums formatted in the document currency.
            if (!installmentsMatchTotal(installments, totals.total)) {
                if (!answers.redistributeInstallments) {
                    std::string currency = docCurrency(state, draft);
                    ConfirmRequest request;
                    request.question = Question::UnbalancedInstallments;
                    request.vars
                        = { { "sum", util::fmtMoney(util::roundCents(installmentsSum(installments)), currency) },
                              { "total", util::fmtMoney(totals.total, currency) } };
                    return needs(std::move(request));
                }
                // Only the amounts and dates are redistributed: ticks of instalments already received and the
                // user's labels stay.
                installments = redistributeKeepingRows(
                    draft["paymentSchedule"], totals.total, static_cast<double>(installments.size()), context.today);
            }
        }

        // A live client is copied into the snapshot at every save; when the client no longer
        // exists the earlier snapshot stays.
        if (const Json* client = model::findClient(state, util::str(draft, "clientId")))
            draft["clientSnapshot"] = *client;
        // The document language is frozen with the snapshot: an issued document never changes language because
        // the interface did. Re-saving keeps the interface language it was issued in unless the invoice or the
        // client now name one.
        std::string interfaceLang = context.lang;
        if (const Json* before = findInvoice(state, util::str(draft, "id"))) {
            auto issued = i18n::documentLanguage(*before, util::field(*before, "clientSnapshot"), {});
            if (issued.source == i18n::PrintLangSource::Issue)
                interfaceLang = issued.lang;
        }
        // Erased first so resolvePrintLang sees the draft without its old frozen value;
        // interfaceLang carries the issued language when it came from issue.
        draft.erase("_issuedLang");
        draft["_issuedLang"] = i18n::resolvePrintLang(draft, util::field(draft, "clientSnapshot"), interfaceLang);

        std::string id = util::str(draft, "id");
        Json* existing = findInvoice(state, id);
        std::string draftPaidAt = util::text(draft, "paidAt");
        if (existing) {
            // Both the stored and the new date and paidAt are checked, so moving a record into or
            // out of a locked period asks the question.
            if (!answers.periodLocked
                && anyLocked(state,
                    { util::text(*existing, "date"), util::text(*existing, "paidAt"), util::text(draft, "date"),
                        draftPaidAt }))
                return needs(periodLockedQuestion(state));
            // Templates skip clash checks. Passing true limits numberClashes to exact number
            // matches; the QR check below compares the draft's reference with other invoices only
            // when the draft is itself an invoice.
            if (!isTemplate(draft)) {
                std::string number = util::text(draft, "number");
                // On an existing record a clashing number is refused with NumberTaken, never
                // replaced.
                if (numberClashes(state, id, number, true))
                    return refused(Refusal::NumberTaken);
                if (!credit) {
                    std::string key = qrReferenceKey(invoiceRefNumber(draft));
                    for (const Json& other : state.invoices)
                        if (other.is_object() && util::str(other, "id") != id && !isTemplate(other)
                            && !isCreditNote(other) && qrReferenceKey(invoiceRefNumber(other)) == key)
                            return refused(Refusal::NumberTaken);
                }
            }
            // The frozen number stays as it was: a new visible number never changes the QR reference.
            *existing = std::move(draft);
        } else {
            if (!answers.periodLocked && anyLocked(state, { util::text(draft, "date"), draftPaidAt }))
                return needs(periodLockedQuestion(state));
            std::string kind = kindOf(draft);
            std::string typed = util::text(draft, "number");
            const Json& provisional = util::field(draft, "_numberProvisional");
            // A typed number counts only when setDraftNumber marked it non-provisional and it is
            // not blank. A typed number that clashes falls back to a generated one without a
            // question.
            bool userTyped = provisional.is_boolean() && !provisional.get<bool>() && !util::trim(typed).empty();
            std::string number;
            if (userTyped && !numberClashes(state, id, typed, credit)) {
                number = typed;
            } else {
                // The proposal shown in the form is never trusted: the number comes from the date at save.
                std::string candidate = nextInvoiceNumber(state, kind, util::text(draft, "date"), context.today);
                // Each clash bumps the candidate's trailing digits until a free number is found or
                // the attempts run out.
                for (int attempt = 1; attempt <= MAX_NUMBER_ATTEMPTS && numberClashes(state, id, candidate, credit);
                     ++attempt)
                    candidate = bumpCandidate(candidate, attempt);
                number = candidate;
                std::string prefix = prefixFor(state, kind);
                std::string head = prefix + "-";
                // Only a number shaped prefix-YYYY-digits updates the profile counters. Example:
                // "F-<year>-0042" stores nextNumber 43 with that year. Sequences of 16 digits or
                // more are skipped, so stod stays exact.
                if (number.size() > head.size() + 5 && number.compare(0, head.size(), head) == 0) {
                    std::string year = number.substr(head.size(), 4);
                    if (allDigits(year) && number[head.size() + 4] == '-') {
                        if (auto sequence = seriesSequence(number, prefix, year); sequence && sequence->size() < 16) {
                            if (!state.config.is_object())
                                state.config = Json::object();
                            double next = std::stod(*sequence) + 1;
                            state.config[credit ? "nextCreditNumber" : "nextNumber"] = next;
                            state.config[credit ? "nextCreditNumberYear" : "nextNumberYear"] = std::stoi(year);
                        }
                    }
                }
            }
            draft["number"] = number;
            draft.erase("_numberProvisional");
            // A frozen number already on the draft is kept; otherwise the final number is frozen
            // here.
            if (util::text(draft, "_issuedNumber").empty())
                draft["_issuedNumber"] = number;
            if (!state.invoices.is_array())
                state.invoices = Json::array();
            // New records are appended at the end of the list.
            state.invoices.push_back(std::move(draft));
        }

        Outcome outcome;
        outcome.changed = true;
        outcome.effect = Effect::Saved;
        outcome.savedId = id;
        outcome.creditNote = credit;
        return outcome;
    } catch (const std::exception& error) {
        Outcome outcome = refused(Refusal::Failed);
        outcome.detail = error.what();
        return outcome;
    }
}

Outcome togglePaid(model::State& state, const Context& context, std::string_view id, const Answers& answers)
{
    Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    // Credit notes are stored as paid and cannot be toggled; an empty Outcome reports no change.
    if (isCreditNote(*record))
        return Outcome {};
    // The lock is checked against the stored paidAt only: reopening a payment dated in a locked
    // period asks, while marking paid without a paidAt does not.
    if (!answers.periodLocked && accPeriodLocked(state, util::text(*record, "paidAt")))
        return needs(periodLockedQuestion(state));
    Outcome outcome;
    outcome.changed = true;
    if (util::str(*record, "status") == "paid") {
        (*record)["status"] = "open";
        (*record)["paidAt"] = nullptr;
        (*record)["paidVia"] = nullptr;
        (*record)["paidRef"] = nullptr;
        // A payment on account really came in and stays recorded; one that covered the whole total goes.
        double paidAmount = util::numOr(*record, "paidAmount", 0);
        double total = util::roundCents(calcInvoice(*record, state.config).total);
        // Half a cent of tolerance: with a total of 100.00, a paidAmount of 99.996 is cleared,
        // while 40 is kept as a payment on account.
        if (util::has(*record, "paidAmount") && paidAmount + 0.005 >= total)
            (*record)["paidAmount"] = 0;
        outcome.effect = Effect::Reopened;
    } else {
        (*record)["status"] = "paid";
        (*record)["paidAt"] = util::isoTimestamp(context.nowMs);
        // 'manual' so that the instalment tracker never reverts it.
        (*record)["paidVia"] = "manual";
        outcome.effect = Effect::MarkedPaid;
    }
    return outcome;
}

Outcome markSelectedPaid(
    model::State& state, const Context& context, const std::vector<std::string>& selectedIds, const Answers& answers)
{
    std::vector<Json*> targets;
    for (const std::string& id : selectedIds) {
        // Unknown ids, credit notes, templates and already paid records are left out.
        Json* record = findInvoice(state, id);
        if (record && !isCreditNote(*record) && !isTemplate(*record) && util::str(*record, "status") != "paid")
            targets.push_back(record);
    }
    if (targets.empty())
        return refused(Refusal::NoneToMarkPaid);
    std::string n = std::to_string(targets.size());
    // When today lies in a locked period the lock question stands in for the plain confirmation;
    // otherwise MarkSelectedPaid is asked with the count n.
    if (accPeriodLocked(state, context.today)) {
        if (!answers.periodLocked)
            return needs(periodLockedQuestion(state));
    } else if (!answers.markPaidConfirmed) {
        ConfirmRequest request;
        request.question = Question::MarkSelectedPaid;
        request.vars = { { "n", n } };
        return needs(std::move(request));
    }
    // One timestamp is shared by every record marked in this batch.
    std::string paidAt = util::isoTimestamp(context.nowMs);
    for (Json* record : targets) {
        (*record)["status"] = "paid";
        (*record)["paidAt"] = paidAt;
        (*record)["paidVia"] = "manual";
    }
    Outcome outcome;
    outcome.changed = true;
    outcome.effect = Effect::SelectedMarkedPaid;
    outcome.count = targets.size();
    return outcome;
}

Outcome askDeleteInvoice(model::State& state, const Context& context, std::string_view id, const Answers& answers)
{
    const Json* record = findInvoice(state, id);
    if (!record)
        return notFound();
    // Deleting is two steps: the lock question when a date or paidAt is locked, then the
    // DeleteInvoice confirmation, flagged as credit note so the caller can word it.
    if (!answers.periodLocked && anyLocked(state, { util::text(*record, "date"), util::text(*record, "paidAt") }))
        return needs(periodLockedQuestion(state));
    bool credit = isCreditNote(*record);
    if (!answers.deleteConfirmed) {
        ConfirmRequest request;
        request.question = Question::DeleteInvoice;
        Outcome outcome = needs(std::move(request));
        outcome.creditNote = credit;
        return outcome;
    }
    std::string removeId(id);
    // The tombstone is recorded first, then every record with the id is removed.
    model::recordTombstone(state, removeId, "invoices", context.deviceId, context.nowMs);
    auto& list = state.invoices;
    list.erase(std::remove_if(list.begin(), list.end(),
                   [&](const Json& r) { return r.is_object() && util::str(r, "id") == removeId; }),
        list.end());
    Outcome outcome;
    outcome.changed = true;
    outcome.effect = Effect::Deleted;
    outcome.removedId = removeId;
    outcome.creditNote = credit;
    return outcome;
}

ClientChoice chooseDraftClient(
    Json& draft, const model::State& state, std::string_view clientId, std::string_view today)
{
    ClientChoice choice;
    // Only a non-object draft fails; an unknown client id is still set and gives ok.
    if (!draft.is_object())
        return choice;
    choice.ok = true;
    draft["clientId"] = std::string(clientId);
    const Json* client = model::findClient(state, clientId);
    // The client's own payment days, when positive, set the due date from the draft's date; credit
    // notes keep no due date.
    if (client && !isCreditNote(draft)) {
        double days = util::num(*client, "paymentDays");
        if (std::isfinite(days) && days > 0)
            draft["dueDate"] = util::addDays(
                util::str(draft, "date"), static_cast<std::int64_t>(util::jsRound(days)), todayDate(today));
    }
    // The draft's discount before the change; missing, non-finite or negative values count as 0.
    double current = util::numOr(draft, "discountPct", 0);
    if (!std::isfinite(current) || current < 0)
        current = 0;
    choice.previousDiscount = choice.discount = current;
    // Only a standard discount of the client's own replaces the draft's: a client without one must not wipe a
    // discount the user typed or a duplicate brought along.
    double standard = client ? util::numOr(*client, "discount", 0) : 0;
    if (std::isfinite(standard) && standard > 0) {
        // Capped at 100. Example: a draft at 5 with a client standard of 10 becomes 10 and reports
        // discountChanged; with a client standard of 0 the 5 stays.
        standard = std::min(standard, 100.0);
        draft["discountPct"] = standard;
        choice.discount = standard;
        choice.discountChanged = standard != current;
    } else if (!util::has(draft, "discountPct")) {
        draft["discountPct"] = 0;
    }
    return choice;
}

bool setDraftClient(Json& draft, const model::State& state, std::string_view clientId, std::string_view today)
{
    // Same as chooseDraftClient, keeping only whether it applied.
    return chooseDraftClient(draft, state, clientId, today).ok;
}

bool setDraftDate(Json& draft, const model::State& state, std::string_view date, std::string_view today)
{
    if (!draft.is_object())
        return false;
    draft["date"] = std::string(date);
    // The due date comes from the profile's payment days, not the client's, even when
    // chooseDraftClient set it from the client.
    if (!isCreditNote(draft))
        draft["dueDate"] = util::addDays(date, profilePaymentDays(state), todayDate(today));
    return true;
}

bool setDraftNumber(Json& draft, std::string_view number)
{
    if (!draft.is_object())
        return false;
    draft["number"] = std::string(number);
    // Marking the number non-provisional is what lets saveInvoice keep a typed number.
    draft["_numberProvisional"] = false;
    return true;
}

static Json* draftLine(Json& draft, std::size_t index)
{
    // nullptr for a non-object draft, an index out of range, or a line that is not an object.
    if (!draft.is_object() || !draft["items"].is_array() || index >= draft["items"].size())
        return nullptr;
    Json& line = draft["items"][index];
    return line.is_object() ? &line : nullptr;
}

// Called by every edit that changes line figures or the set of lines; text edits in
// setDraftLineText keep the imported totals.
static void dropImportedTotals(Json& draft)
{
    draft.erase("importedTotals");
    draft.erase("importedNetByRate");
}

bool setDraftLineNumber(Json& draft, std::size_t index, LineNumberField field, std::string_view value)
{
    Json* line = draftLine(draft, index);
    if (!line)
        return false;
    // Text that does not parse gives a non-finite number: quantity and price then become 0 and the
    // VAT rate keeps its old value.
    double number = util::jsNumberFromText(value);
    switch (field) {
    case LineNumberField::Qty:
        (*line)["qty"] = std::isfinite(number) ? number : 0.0;
        break;
    case LineNumberField::Price:
        (*line)["price"] = std::isfinite(number) ? number : 0.0;
        break;
    case LineNumberField::DiscountPct:
        // A blank, unparsable, zero or negative discount removes it; larger values are capped at
        // 100.
        if (util::trim(value).empty() || !std::isfinite(number) || number <= 0)
            line->erase("discountPct");
        else
            (*line)["discountPct"] = std::min(number, 100.0);
        break;
    case LineNumberField::VatRate:
        if (std::isfinite(number))
            (*line)["vatRate"] = number;
        break;
    }
    dropImportedTotals(draft);
    return true;
}

bool setDraftLineText(Json& draft, std::size_t index, LineTextField field, std::string_view value)
{
    Json* line = draftLine(draft, index);
    if (!line)
        return false;
    if (field == LineTextField::Description) {
        (*line)["description"] = std::string(value);
    } else {
        // The code is trimmed and cut to 40 by cutUtf16; an empty result removes the key.
        std::string code = util::cutUtf16(util::trim(value), 40);
        if (code.empty())
            line->erase("code");
        else
            (*line)["code"] = code;
    }
    return true;
}

std::optional<std::size_t> addDraftLine(Json& draft, const model::State& state)
{
    if (!draft.is_object())
        return std::nullopt;
    Json& items = draft["items"];
    if (!items.is_array())
        items = Json::array();
    Json line = newLine(state);
    // The new line takes the first line's VAT rate when it has one, otherwise the profile rate;
    // the index of the new line is returned.
    if (!items.empty() && util::has(items.front(), "vatRate"))
        line["vatRate"] = util::field(items.front(), "vatRate");
    items.push_back(std::move(line));
    dropImportedTotals(draft);
    return items.size() - 1;
}

std::optional<std::size_t> insertDraftLine(Json& draft, Json line)
{
    if (!draft.is_object())
        return std::nullopt;
    Json& items = draft["items"];
    if (!items.is_array())
        items = Json::array();
    dropImportedTotals(draft);
    // The first blank line (no description text and no positive price) is replaced; otherwise the
    // line is appended. Example: items [filled, blank] put the new line at index 1.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& existing = items[i];
        double price = util::num(existing, "price");
        bool blank = util::trim(util::text(existing, "description")).empty() && !(price > 0);
        if (blank) {
            items[i] = std::move(line);
            return i;
        }
    }
    items.push_back(std::move(line));
    return items.size() - 1;
}

bool removeDraftLine(Json& draft, std::size_t index)
{
    // Any element in range can be removed, even one that is not an object; only a bad draft or an
    // index out of range gives false.
    if (!draftLine(draft, index) && !(draft.is_object() && draft["items"].is_array() && index < draft["items"].size()))
        return false;
    Json& items = draft["items"];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    dropImportedTotals(draft);
    return true;
}

}
