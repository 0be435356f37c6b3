/*
 * Handles payment reminders: reads reminder settings from the profile, decides when an invoice is
 * due for its next reminder, adds reminder records to the invoice and renders the letter. Levels
 * run from 1 to MAX_LEVEL, and the next level is one above the highest stored, so deleting the top
 * reminder lowers it again. issueReminder stores days, fee, templates and the open balance in the
 * record. Rendering reads those stored values first and falls back to the current profile and
 * state only when a field is missing. fillPlaceholders substitutes {name}-style tokens in both
 * stored templates and translated defaults.
 */
#include "core/reminders/reminders.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/invoicing/calc.h"
#include "core/invoicing/schedule.h"
#include "core/model/identifiers.h"
#include "core/model/records.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/format.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::reminders {

namespace {

    constexpr int DEFAULT_DAYS = 10;
    // One default fee per level, indexed by level - 1, used when the profile has no finite fee for
    // that level.
    constexpr double DEFAULT_FEES[] = { 0, 30, 50 };

    // For example, ("reminderFee", 2) gives "reminderFee2"; the same scheme builds the translation
    // keys "rem.body_l1" and "rem.level1".
    std::string levelKey(std::string_view base, int level) { return std::string(base) + std::to_string(level); }

    bool validLevel(int level) { return level >= 1 && level <= MAX_LEVEL; }

    // A level that is not finite reads as 0, and a fractional one is truncated, so 2.7 counts as
    // level 2.
    int levelOf(const Json& reminder)
    {
        double n = util::num(reminder, "level");
        return std::isfinite(n) ? static_cast<int>(n) : 0;
    }

    // A non-string or blank value gives nullopt, so callers fall back to the translated default
    // text.
    std::optional<std::string> trimmedText(const Json& config, std::string_view key)
    {
        const Json& value = util::field(config, key);
        if (!value.is_string())
            return std::nullopt;
        std::string text = util::trim(value.get<std::string>());
        if (text.empty())
            return std::nullopt;
        return text;
    }

    bool isPaid(const Json& invoice) { return util::str(invoice, "status") == "paid"; }

    std::optional<util::CalendarDate> todayDate(std::string_view today) { return util::parseIsoDate(today); }

    // The days a reminder granted; records from before days were kept count as the standard 10.
    int reminderDays(const Json& reminder)
    {
        const Json& days = util::field(reminder, "days");
        if (days.is_number() && std::isfinite(days.get<double>()))
            return static_cast<int>(days.get<double>());
        return DEFAULT_DAYS;
    }

    double numberField(const Json& record, std::string_view key)
    {
        const Json& value = util::field(record, key);
        if (value.is_number() && std::isfinite(value.get<double>()))
            return value.get<double>();
        return 0;
    }

    // The invoice's balance with the paid mark left aside: a reminder claims what is open by the figures.
    invoicing::InvoiceBalance openBalance(const model::State& state, const Json& invoice)
    {
        invoicing::InvoiceBalance now = invoicing::invoiceBalance(state, invoice);
        return invoicing::invoiceBalance(false, now.total, now.credited, now.received);
    }

}

// Accepts a number or text, and text is parsed as a JavaScript number. The value is rounded, a
// non-finite result gives the fallback, and the rest is clamped to minimum..365. So "400" gives
// 365, "0" with minimum 1 gives 1, "abc" and a boolean give the fallback, and 2.5 rounds away from
// zero to 3.
int clampDays(const Json& value, int fallback, int minimum)
{
    double n = NAN;
    if (value.is_number()) {
        n = value.get<double>();
    } else if (value.is_string()) {
        std::string text = util::trim(value.get<std::string>());
        if (text.empty())
            return fallback;
        n = util::jsNumberFromText(text);
    } else {
        return fallback;
    }
    n = std::round(n);
    if (!std::isfinite(n))
        return fallback;
    return static_cast<int>(std::clamp(n, static_cast<double>(minimum), 365.0));
}

int reminderDaysFor(const Json& config, int level)
{
    // An out-of-range level gets the standard 10 days whatever the profile says.
    if (!validLevel(level))
        return DEFAULT_DAYS;
    return clampDays(util::field(config, levelKey("reminderDays", level)), DEFAULT_DAYS);
}

double reminderFeeFor(const Json& config, int level)
{
    if (!validLevel(level))
        return 0;
    const Json& fee = util::field(config, levelKey("reminderFee", level));
    // A stored finite fee is used as it is, including 0, so a level can be made free. Otherwise
    // the level's default applies.
    if (fee.is_number() && std::isfinite(fee.get<double>()))
        return fee.get<double>();
    return DEFAULT_FEES[level - 1];
}

std::optional<std::string> reminderTplFor(const Json& config, int level)
{
    if (!validLevel(level))
        return std::nullopt;
    return trimmedText(config, levelKey("reminderText", level));
}

std::optional<std::string> reminderClosingTpl(const Json& config) { return trimmedText(config, "reminderClosing"); }

// A blank entry gives nullopt, so the setting is kept. Text that is not a number, or a negative
// number, gives 0; anything else is rounded to centimes.
std::optional<double> parseFeeInput(std::string_view typed)
{
    std::string text = util::trim(typed);
    if (text.empty())
        return std::nullopt;
    double n = util::jsNumberFromText(text);
    if (!std::isfinite(n) || n < 0)
        return 0.0;
    return util::roundCents(n);
}

// Only blank text keeps the old value. Other text goes through clampDays as a JSON string, so an
// unparsable entry stores the fallback.
std::optional<int> parseDaysInput(std::string_view typed, int fallback, int minimum)
{
    std::string text = util::trim(typed);
    if (text.empty())
        return std::nullopt;
    return clampDays(Json(text), fallback, minimum);
}

// Unknown fields leave config untouched; only a known field replaces a non-object config with an
// empty object. A blank days or fee entry is reported as Kept. A blank text is stored as "", which
// trimmedText reads as no template, so the translated default returns.
SettingChange applyReminderSetting(Json& config, std::string_view field, std::string_view typed)
{
    struct Setting {
        std::string_view name;
        enum { Days, Fee, Text } kind;
        int fallback;
        int minimum;
    };
    // Each field has its own fallback and minimum: payment terms default to 30 days, and only the
    // after-due threshold and the interval may be 0.
    static constexpr Setting settings[] = {
        { "paymentDays", Setting::Days, 30, 1 },
        { "reminderDays1", Setting::Days, DEFAULT_DAYS, 1 },
        { "reminderDays2", Setting::Days, DEFAULT_DAYS, 1 },
        { "reminderDays3", Setting::Days, DEFAULT_DAYS, 1 },
        { "reminderAfterDueDays", Setting::Days, 5, 0 },
        { "reminderIntervalDays", Setting::Days, DEFAULT_DAYS, 0 },
        { "reminderFee1", Setting::Fee, 0, 0 },
        { "reminderFee2", Setting::Fee, 0, 0 },
        { "reminderFee3", Setting::Fee, 0, 0 },
        { "reminderText1", Setting::Text, 0, 0 },
        { "reminderText2", Setting::Text, 0, 0 },
        { "reminderText3", Setting::Text, 0, 0 },
        { "reminderClosing", Setting::Text, 0, 0 },
    };
    const Setting* setting = nullptr;
    for (const Setting& candidate : settings)
        if (candidate.name == field)
            setting = &candidate;
    if (!setting)
        return SettingChange::UnknownField;
    if (!config.is_object())
        config = Json::object();
    std::string key(setting->name);
    switch (setting->kind) {
    case Setting::Days: {
        // A typed value out of range comes back into range; a broken stored value falls back to the default.
        std::optional<int> days = parseDaysInput(typed, setting->fallback, setting->minimum);
        if (!days)
            return SettingChange::Kept;
        config[key] = *days;
        return SettingChange::Saved;
    }
    case Setting::Fee: {
        std::optional<double> fee = parseFeeInput(typed);
        if (!fee)
            return SettingChange::Kept;
        config[key] = *fee;
        return SettingChange::Saved;
    }
    case Setting::Text:
        config[key] = util::trim(typed);
        return SettingChange::Saved;
    }
    // Reached only for a kind outside the enum; every listed kind returns inside the switch.
    return SettingChange::UnknownField;
}

// The highest stored level, or 0 when the invoice has no reminders.
int highestReminderLevel(const Json& invoice)
{
    int highest = 0;
    for (const Json& reminder : util::field(invoice, "reminders"))
        highest = std::max(highest, levelOf(reminder));
    return highest;
}

// Returns 0 for "no further reminder": a credit note, or an invoice whose reminders already
// reached MAX_LEVEL.
int nextReminderLevel(const Json& invoice)
{
    if (model::isCreditNote(invoice))
        return 0;
    int highest = highestReminderLevel(invoice);
    if (highest >= MAX_LEVEL)
        return 0;
    return highest + 1;
}

// With an active plan, the reference is the earliest unpaid instalment dated strictly before
// today. ISO date strings compare as text in date order. If no instalment is overdue, the result
// is nullopt. Without a plan, the invoice's own due date is used, and a negative count means not
// yet due.
std::optional<std::int64_t> daysSinceDue(const Json& invoice, std::string_view today)
{
    if (model::isCreditNote(invoice) || !todayDate(today))
        return std::nullopt;
    std::string reference;
    if (invoicing::hasActivePlan(invoice)) {
        for (const Json& installment : util::field(util::field(invoice, "paymentSchedule"), "installments")) {
            std::string date = util::str(installment, "date");
            if (util::truthy(installment, "paid") || !util::parseIsoDate(date) || date >= today)
                continue;
            if (reference.empty() || date < reference)
                reference = date;
        }
    } else {
        reference = util::str(invoice, "dueDate");
    }
    if (reference.empty())
        return std::nullopt;
    return util::daysBetween(reference, today);
}

// Paid invoices and invoices without a usable reference date count 0 days, and a due date still
// ahead is clamped to 0.
std::int64_t invoiceDaysOverdue(const Json& invoice, std::string_view today)
{
    if (isPaid(invoice))
        return 0;
    return std::max<std::int64_t>(0, daysSinceDue(invoice, today).value_or(0));
}

// The first reminder waits until the days since the due date reach reminderAfterDueDays (default
// 5). Each later one waits for reminderIntervalDays (default 10) after the most recent reminder
// date. For example, with an interval of 10, a reminder dated 10 days ago makes the next one due.
// Stored dates are compared as text; when none parses, daysBetween gives no value and nothing is
// due.
bool reminderIsDue(const Json& invoice, const Json& config, std::string_view today)
{
    if (model::isTemplate(invoice) || nextReminderLevel(invoice) == 0 || isPaid(invoice))
        return false;
    const Json& reminders = util::field(invoice, "reminders");
    if (!reminders.is_array() || reminders.empty()) {
        std::optional<std::int64_t> days = daysSinceDue(invoice, today);
        // Never before the due date, even with a threshold of 0.
        return days && *days >= 0 && *days >= clampDays(util::field(config, "reminderAfterDueDays"), 5, 0);
    }
    std::string latest;
    for (const Json& reminder : reminders) {
        std::string date = util::str(reminder, "date");
        if (date > latest)
            latest = date;
    }
    std::optional<std::int64_t> since = util::daysBetween(latest, today);
    return since && *since >= clampDays(util::field(config, "reminderIntervalDays"), DEFAULT_DAYS, 0);
}

// Each hook captures config by value and today as its own string, so it stays valid after the
// caller's view is gone. The overdue days are narrowed to int.
invoicing::ReminderHooks reminderHooks(const Json& config, std::string_view today)
{
    invoicing::ReminderHooks hooks;
    hooks.isDue
        = [config, day = std::string(today)](const Json& invoice) { return reminderIsDue(invoice, config, day); };
    hooks.canTakeAnother
        = [](const Json& invoice) { return !model::isTemplate(invoice) && nextReminderLevel(invoice) != 0; };
    hooks.daysOverdue = [day = std::string(today)](
                            const Json& invoice) { return static_cast<int>(invoiceDaysOverdue(invoice, day)); };
    return hooks;
}

// Ids come in the order of state.invoices; the profile settings apply to every invoice alike.
std::vector<std::string> invoicesToRemind(const model::State& state, std::string_view today)
{
    std::vector<std::string> ids;
    for (const Json& invoice : state.invoices)
        if (reminderIsDue(invoice, state.config, today))
            ids.push_back(util::text(invoice, "id"));
    return ids;
}

// Refusals are checked in this order: credit note, template, top level, unparsable date. Paid
// invoices are not refused here; the batch call filters them out. Only the invoice is changed: the
// reminder is appended to it and a copy is returned.
IssueResult issueReminder(model::State& state, Json& invoice, const Context& context)
{
    IssueResult result;
    if (model::isCreditNote(invoice)) {
        result.refusal = Refusal::CreditNote;
        return result;
    }
    if (model::isTemplate(invoice)) {
        result.refusal = Refusal::Template;
        return result;
    }
    int highest = highestReminderLevel(invoice);
    if (highest >= MAX_LEVEL) {
        result.refusal = Refusal::MaxLevel;
        return result;
    }
    std::optional<util::CalendarDate> today = todayDate(context.today);
    if (!today) {
        result.refusal = Refusal::BadDate;
        return result;
    }
    const util::CalendarDate& base = *today;
    int level = highest + 1;
    int days = reminderDaysFor(state.config, level);
    double fee = reminderFeeFor(state.config, level);
    // The letter claims what is still open, never money already received or credited.
    invoicing::InvoiceBalance balance = openBalance(state, invoice);
    std::optional<std::string> body = reminderTplFor(state.config, level);
    std::optional<std::string> closing = reminderClosingTpl(state.config);

    Json reminder = Json::object();
    reminder["id"] = model::uid2(context.deviceId, context.nowMs);
    reminder["level"] = level;
    reminder["date"] = util::formatIsoDate(base);
    reminder["days"] = days;
    reminder["bodyTpl"] = body ? Json(*body) : Json(nullptr);
    reminder["closingTpl"] = closing ? Json(*closing) : Json(nullptr);
    // The new due date is the issue date plus the level's days.
    reminder["dueDate"] = util::addDays(util::formatIsoDate(base), days, base);
    reminder["fee"] = fee;
    reminder["origTotal"] = balance.total;
    reminder["credited"] = balance.credited;
    reminder["received"] = balance.received;
    // The claim is the open amount plus the fee, rounded to 2 decimals: 500 still owed and a fee
    // of 30 give 530.
    reminder["total"] = util::round2(balance.owed + fee);
    reminder["createdAt"] = util::isoTimestamp(context.nowMs);

    // A missing or non-array reminders value is replaced by a new array before the append.
    if (!invoice["reminders"].is_array())
        invoice["reminders"] = Json::array();
    invoice["reminders"].push_back(reminder);
    result.reminder = std::move(reminder);
    return result;
}

IssueResult createReminder(model::State& state, const Context& context, std::string_view invoiceId)
{
    Json* invoice = invoicing::findInvoice(state, invoiceId);
    if (!invoice) {
        IssueResult result;
        result.refusal = Refusal::NotFound;
        return result;
    }
    return issueReminder(state, *invoice, context);
}

// Missing invoices, paid invoices and refusals are skipped without a report. issued and invoiceIds
// stay parallel, entry for entry.
BatchResult createRemindersForSelected(
    model::State& state, const Context& context, const std::vector<std::string>& selectedIds)
{
    BatchResult batch;
    for (const std::string& id : selectedIds) {
        Json* invoice = invoicing::findInvoice(state, id);
        if (!invoice || isPaid(*invoice))
            continue;
        IssueResult one = issueReminder(state, *invoice, context);
        if (one.reminder.is_null())
            continue;
        batch.issued.push_back(std::move(one.reminder));
        batch.invoiceIds.push_back(id);
    }
    return batch;
}

// Uses the same filter as the batch call (found, not paid, not a template, a next level exists)
// without changing anything.
std::size_t remindableSelectedCount(const model::State& state, const std::vector<std::string>& selectedIds)
{
    std::size_t count = 0;
    for (const std::string& id : selectedIds) {
        const Json* invoice = invoicing::findInvoice(state, id);
        if (invoice && !isPaid(*invoice) && !model::isTemplate(*invoice) && nextReminderLevel(*invoice) != 0)
            ++count;
    }
    return count;
}

// Removes the first reminder with that id. Returns false when the invoice, its reminders array or
// the id is missing.
bool deleteReminder(model::State& state, std::string_view invoiceId, std::string_view reminderId)
{
    Json* invoice = invoicing::findInvoice(state, invoiceId);
    if (!invoice || !util::isArray(*invoice, "reminders"))
        return false;
    Json& reminders = (*invoice)["reminders"];
    for (auto it = reminders.begin(); it != reminders.end(); ++it) {
        if (util::text(*it, "id") == reminderId) {
            reminders.erase(it);
            return true;
        }
    }
    return false;
}

const Json* findReminder(const Json& invoice, std::string_view reminderId)
{
    for (const Json& reminder : util::field(invoice, "reminders"))
        if (util::text(reminder, "id") == reminderId)
            return &reminder;
    return nullptr;
}

// Sorted by level, then by date text; the stable sort keeps the stored order when both are equal.
// The pointers stay valid only while the invoice's reminders are unchanged.
std::vector<const Json*> remindersByLevel(const Json& invoice)
{
    std::vector<const Json*> list;
    for (const Json& reminder : util::field(invoice, "reminders"))
        list.push_back(&reminder);
    std::stable_sort(list.begin(), list.end(), [](const Json* a, const Json* b) {
        int la = levelOf(*a);
        int lb = levelOf(*b);
        if (la != lb)
            return la < lb;
        return util::str(*a, "date") < util::str(*b, "date");
    });
    return list;
}

ReminderAmounts reminderAmounts(const model::State& state, const Json& invoice, const Json& reminder)
{
    ReminderAmounts amounts;
    amounts.fee = numberField(reminder, "fee");
    const Json& total = util::field(reminder, "total");
    // A stored total means the claim was recorded at issue, so the stored values are used. A
    // missing origTotal is rebuilt: a total of 530, fee 30, received 100 and credited 0 give 600.
    if (total.is_number() && std::isfinite(total.get<double>())) {
        amounts.totalDue = total.get<double>();
        amounts.received = numberField(reminder, "received");
        amounts.credited = numberField(reminder, "credited");
        const Json& orig = util::field(reminder, "origTotal");
        amounts.invoiceTotal = orig.is_number()
            ? orig.get<double>()
            : util::round2(amounts.totalDue - amounts.fee + amounts.received + amounts.credited);
        return amounts;
    }
    // A record without its claim: what the invoice leaves open now, plus the fee.
    invoicing::InvoiceBalance balance = openBalance(state, invoice);
    const Json& orig = util::field(reminder, "origTotal");
    amounts.invoiceTotal = orig.is_number() ? orig.get<double>() : balance.total;
    amounts.credited = balance.credited;
    amounts.received = balance.received;
    amounts.totalDue = util::round2(balance.owed + amounts.fee);
    return amounts;
}

std::string reminderPreviewText(const model::State& state, int level, std::string_view lang, std::string_view today)
{
    // A sample letter for the settings screen: an invoice of 1000 in the profile currency,
    // numbered prefix-year-0001. The name is the first client's, else the profile's, else an em
    // dash. An unparsable today falls back to the local date.
    level = std::clamp(level, 1, MAX_LEVEL);
    std::optional<util::CalendarDate> date = todayDate(today);
    util::CalendarDate base = date.value_or(util::localToday());
    std::string todayText = util::formatIsoDate(base);
    std::string prefix = util::trim(util::str(state.config, "invoicePrefix"));
    if (prefix.empty())
        prefix = "F";
    int days = reminderDaysFor(state.config, level);
    double fee = reminderFeeFor(state.config, level);
    std::string currency = util::trim(util::str(state.config, "currency"));
    if (currency.empty())
        currency = "CHF";

    std::string name;
    if (state.clients.is_array() && !state.clients.empty())
        name = util::trim(util::text(state.clients[0], "name"));
    if (name.empty())
        name = util::trim(util::text(state.config, "name"));
    if (name.empty())
        name = "\u2014";

    Placeholders values;
    values.name = name;
    values.days = std::to_string(days);
    values.invoice = prefix + "-" + std::to_string(base.year) + "-0001";
    values.amount = util::fmtMoney(1000, currency);
    values.fee = util::fmtMoney(fee, currency);
    values.total = util::fmtMoney(1000 + fee, currency);
    // In the preview the original due date is today and the new one is today plus the level's
    // days.
    values.due = i18n::fmtDate(lang, todayText);
    values.newdue = i18n::fmtDate(lang, util::addDays(todayText, days, base));
    std::optional<std::string> own = reminderTplFor(state.config, level);
    return fillPlaceholders(own ? *own : i18n::t(lang, levelKey("rem.body_l", level)), values);
}

std::string levelLabelKey(int level) { return validLevel(level) ? levelKey("rem.level", level) : std::string(); }

Placeholders reminderPlaceholders(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang)
{
    ReminderAmounts amounts = reminderAmounts(state, invoice, reminder);
    std::string currency = model::invoiceCurrency(state, invoice);
    Placeholders values;
    values.name = util::text(client, "name");
    values.days = std::to_string(reminderDays(reminder));
    values.invoice = model::invoiceShownNumber(invoice);
    values.amount = util::fmtMoney(amounts.invoiceTotal, currency);
    values.fee = util::fmtMoney(amounts.fee, currency);
    values.total = util::fmtMoney(amounts.totalDue, currency);
    values.due = i18n::fmtDate(lang, util::str(invoice, "dueDate"));
    values.newdue = i18n::fmtDate(lang, util::str(reminder, "dueDate"));
    return values;
}

std::string fillPlaceholders(std::string_view text, const Placeholders& values)
{
    const std::pair<std::string_view, const std::string*> known[] = {
        { "name", &values.name },
        { "days", &values.days },
        { "invoice", &values.invoice },
        { "amount", &values.amount },
        { "fee", &values.fee },
        { "total", &values.total },
        { "due", &values.due },
        { "newdue", &values.newdue },
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // A token runs from '{' to the first '}' after it. An unknown name or an unclosed brace is
    // copied one character at a time, and substituted values are not scanned again. Example: in
    // "{a{name}" the first '{' finds "a{name", which is unknown, so it is copied, and the second
    // '{' then matches {name}.
    while (i < text.size()) {
        if (text[i] == '{') {
            std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view name = text.substr(i + 1, close - i - 1);
                auto hit = std::find_if(
                    std::begin(known), std::end(known), [&](const auto& entry) { return entry.first == name; });
                if (hit != std::end(known)) {
                    out += *hit->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::string reminderBodyText(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang)
{
    Placeholders values = reminderPlaceholders(state, invoice, client, reminder, lang);
    const Json& own = util::field(reminder, "bodyTpl");
    // A stored non-empty template wins. Otherwise the translated body of the record's level is
    // used, clamped to 1..MAX_LEVEL, so a level-0 record gets the level-1 text.
    if (own.is_string() && !own.get<std::string>().empty())
        return fillPlaceholders(own.get<std::string>(), values);
    int level = std::clamp(levelOf(reminder), 1, MAX_LEVEL);
    return fillPlaceholders(i18n::t(lang, levelKey("rem.body_l", level)), values);
}

std::string reminderClosingText(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang)
{
    Placeholders values = reminderPlaceholders(state, invoice, client, reminder, lang);
    const Json& own = util::field(reminder, "closingTpl");
    if (own.is_string() && !own.get<std::string>().empty())
        return fillPlaceholders(own.get<std::string>(), values);
    return fillPlaceholders(i18n::t(lang, "rem.body_outro"), values);
}

// Replaces the items with one VAT-free line of totalDue, with VAT included and no discount.
// Removing the payment schedule means the QR-bill built from this copy has no instalment plan and
// fills in the amount line.
Json reminderPaymentInvoice(const Json& invoice, double totalDue)
{
    Json copy = invoice.is_object() ? invoice : Json::object();
    copy["items"] = Json::array({ Json {
        { "description", "" },
        { "qty", 1 },
        { "price", totalDue },
        { "vatRate", 0 },
    } });
    copy["vatIncluded"] = true;
    copy["discountPct"] = 0;
    copy.erase("paymentSchedule");
    copy.erase("importedTotals");
    copy.erase("importedNetByRate");
    return copy;
}

ReminderLetter reminderLetter(
    const model::State& state, const Json& invoice, const Json& client, const Json& reminder, std::string_view lang)
{
    ReminderLetter letter;
    letter.level = levelOf(reminder);
    letter.levelLabelKey = levelLabelKey(letter.level);
    letter.date = util::str(reminder, "date");
    letter.newDueDate = util::str(reminder, "dueDate");
    letter.invoiceDueDate = util::str(invoice, "dueDate");
    letter.days = reminderDays(reminder);
    letter.invoiceNumber = model::invoiceShownNumber(invoice);
    letter.invoiceDate = util::str(invoice, "date");
    letter.currency = model::invoiceCurrency(state, invoice);
    letter.amounts = reminderAmounts(state, invoice, reminder);
    // Only the top level gets the legal notice.
    letter.legalNotice = letter.level == MAX_LEVEL;
    letter.body = reminderBodyText(state, invoice, client, reminder, lang);
    letter.closing = reminderClosingText(state, invoice, client, reminder, lang);

    const ReminderAmounts& a = letter.amounts;
    auto money = [&](double amount) { return util::fmtMoney(amount, letter.currency); };
    std::string invoiceCell = letter.invoiceNumber;
    if (!letter.invoiceDate.empty())
        invoiceCell += " · " + util::fmtDateNumeric(letter.invoiceDate);
    letter.rows.push_back({ RowKind::OriginalInvoice, "rem.original_invoice", invoiceCell, 0, false, false });
    letter.rows.push_back(
        { RowKind::InvoiceAmount, "rem.original_amount", money(a.invoiceTotal), a.invoiceTotal, false, false });
    // Credit notes and payments received appear only when positive and are shown as negative
    // amounts, while their value field stays positive. The fee row appears only when there is a
    // fee.
    if (a.credited > 0)
        letter.rows.push_back(
            { RowKind::Credited, "client.stat_credit_notes", money(-a.credited), a.credited, true, false });
    if (a.received > 0)
        letter.rows.push_back({ RowKind::Received, "invoice.received", money(-a.received), a.received, true, false });
    if (a.fee > 0)
        letter.rows.push_back({ RowKind::Fee, "rem.fee_amount", money(a.fee), a.fee, false, false });
    letter.rows.push_back({ RowKind::TotalDue, "rem.total_due", money(a.totalDue), a.totalDue, false, true });

    letter.paymentInvoice = reminderPaymentInvoice(invoice, a.totalDue);
    letter.referenceNumber = model::invoiceRefNumber(invoice);
    return letter;
}

}
