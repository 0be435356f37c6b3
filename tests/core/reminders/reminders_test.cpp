/*
 * Exercises the reminder module on small in-memory states. Settings are parsed and clamped, the
 * next level follows the highest issued level, and lateness decides when a reminder is suggested.
 * Issuing freezes amounts and texts into a record appended to the invoice, and letters,
 * placeholders and previews are read back from that record. Helpers build a one-invoice state or
 * an invoice carrying given reminder levels, and `at` builds the issue context. Each test builds
 * its own state, so tests share nothing and may run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/reminders/reminders.h"
#include "core/util/format.h"
#include "core/util/json.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::reminders;

namespace {

Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    // A parse failure is reported with the offending text but does not abort; the empty Json
    // returned instead makes the calling test fail later on its own assertions.
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// The context carries the business day as text and the clock in milliseconds, with an empty third
// field and English as language; tests that check createdAt pass their own clock.
Context at(const char* today, std::int64_t nowMs = 1773568800000) { return Context { today, nowMs, "", "en" }; }

// One open invoice of CHF 1000 (no VAT) due on 2026-02-10, and its client.
State stateWithInvoice(const char* extra = "{}")
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    // VAT is zeroed so the invoice total is exactly the item price of 1000, which keeps the
    // expected claims simple sums.
    state.config["vatRate"] = 0;
    state.clients = parse(R"([{"id":"c1","name":"Muster AG","preferredLang":"de"}])");
    Json invoice = parse(R"({"id":"i1","number":"F-2026-0001","clientId":"c1","date":"2026-01-11",
        "dueDate":"2026-02-10","status":"open","vatIncluded":false,
        "items":[{"description":"Work","qty":1,"price":1000,"vatRate":0}],"reminders":[]})");
    // Top-level keys given in `extra` replace the base invoice's, so a test can swap in its own
    // reminders, paidAmount or paymentSchedule.
    invoice.update(parse(extra));
    state.invoices = Json::array({ invoice });
    return state;
}

Json withReminders(const char* levels)
{
    // Only the fields that nextReminderLevel reads are set; all reminders share one date, so their
    // order plays no part.
    Json invoice = parse(R"({"id":"i1","dueDate":"2026-01-01","reminders":[]})");
    for (const Json& level : parse(levels))
        invoice["reminders"].push_back(
            Json { { "id", "r" + level.dump() }, { "level", level }, { "date", "2026-02-01" } });
    return invoice;
}

// --- Days input and clamp ---

struct DaysCase {
    const char* name;
    Json value;
    int fallback;
    int minimum;
    int expected;
};

TEST(ClampDays, BringsEveryInputIntoRange)
{
    // The rules traced by the rows: anything that is neither a number nor numeric text gives the
    // fallback; 7.5 rounds up to 8; values under the minimum rise to it; values over 365 fall to
    // 365; "Infinity" and NaN give the fallback rather than a bound.
    const DaysCase cases[] = {
        { "null", nullptr, 10, 1, 10 },
        { "empty_text", "", 10, 1, 10 },
        { "blank_text", "   ", 10, 1, 10 },
        { "boolean_true", true, 10, 1, 10 },
        { "list", Json::array({ 5 }), 10, 1, 10 },
        { "object", Json::object(), 10, 1, 10 },
        { "text_number", "14", 10, 1, 14 },
        { "text_not_number", "abc", 10, 1, 10 },
        { "rounds_half_up", 7.5, 10, 1, 8 },
        { "zero_raised_to_minimum", 0, 10, 1, 1 },
        { "zero_kept_with_minimum_zero", 0, 5, 0, 0 },
        { "negative", -4, 10, 1, 1 },
        { "above_year", 1000, 10, 1, 365 },
        { "infinity_text", "Infinity", 10, 1, 10 },
        { "nan", std::numeric_limits<double>::quiet_NaN(), 10, 1, 10 },
    };
    for (const DaysCase& c : cases)
        EXPECT_EQ(clampDays(c.value, c.fallback, c.minimum), c.expected) << c.name;
}

TEST(ParseInput, FeeAndDaysFields)
{
    struct FeeCase {
        const char* typed;
        std::optional<double> expected;
    };
    // A blank field yields nullopt, meaning "leave the stored value alone"; any other text becomes
    // a non-negative amount rounded to cents, and unreadable text counts as 0.
    const FeeCase fees[] = {
        { "", std::nullopt },
        { "  ", std::nullopt },
        { "12.345", 12.35 },
        { "1.005", 1.0 }, // 1.005 × 100 is 100.4999… in binary
        { "-5", 0.0 },
        { "abc", 0.0 },
        { "30", 30.0 },
        { "0.05", 0.05 },
    };
    for (const FeeCase& c : fees)
        EXPECT_EQ(parseFeeInput(c.typed), c.expected) << c.typed;

    // Same split for days: blank gives nullopt, otherwise the clampDays rules with a default
    // minimum of 1, so "0" becomes 1 unless a minimum of 0 is passed.
    EXPECT_EQ(parseDaysInput("", 10), std::nullopt);
    EXPECT_EQ(parseDaysInput("20", 10), 20);
    EXPECT_EQ(parseDaysInput("0", 10), 1);
    EXPECT_EQ(parseDaysInput("0", 5, 0), 0);
    EXPECT_EQ(parseDaysInput("xyz", 10), 10);
    EXPECT_EQ(parseDaysInput("400", 10), 365);
}

TEST(LevelSettings, TypedFieldsWrittenIntoTheProfile)
{
    struct Case {
        const char* field;
        const char* typed;
        SettingChange change;
        Json stored; // the value afterwards
    };
    // Kept rows show the defaults left in place (reminderFee1 0, reminderFee2 30, reminderDays3
    // 10). Saved rows show that non-blank text is always written, even if unreadable ("true"
    // stores the fallback 10). reminderAfterDueDays accepts 0 while paymentDays does not. Texts
    // are trimmed and a blank closing is stored as "". vatRate is not a reminder field, so it is
    // refused and keeps 8.1.
    const Case cases[] = {
        { "reminderFee2", "12.345", SettingChange::Saved, 12.35 },
        { "reminderFee2", "1.005", SettingChange::Saved, 1 },
        { "reminderFee3", "-5", SettingChange::Saved, 0 },
        { "reminderFee1", "", SettingChange::Kept, 0 },
        { "reminderFee2", "", SettingChange::Kept, 30 },
        { "reminderDays1", "0", SettingChange::Saved, 1 },
        { "reminderDays2", "20", SettingChange::Saved, 20 },
        { "reminderDays3", "", SettingChange::Kept, 10 },
        { "reminderDays3", "true", SettingChange::Saved, 10 },
        { "reminderAfterDueDays", "0", SettingChange::Saved, 0 },
        { "reminderIntervalDays", "999", SettingChange::Saved, 365 },
        { "paymentDays", "0", SettingChange::Saved, 1 },
        { "paymentDays", "abc", SettingChange::Saved, 30 },
        { "reminderText1", "  Dear {name}\nBye  ", SettingChange::Saved, "Dear {name}\nBye" },
        { "reminderClosing", "   ", SettingChange::Saved, "" },
        { "vatRate", "5", SettingChange::UnknownField, 8.1 },
    };
    for (const Case& c : cases) {
        // A fresh default config per row keeps one row's write from becoming the next row's
        // starting value.
        Json config = fenira::model::DEFAULT_CONFIG();
        config["vatRate"] = 8.1;
        EXPECT_EQ(applyReminderSetting(config, c.field, c.typed), c.change) << c.field << " " << c.typed;
        EXPECT_EQ(config[c.field], c.stored) << c.field << " " << c.typed;
    }
}

TEST(LevelSettings, FeesDaysAndTexts)
{
    Json config = parse(R"({"reminderFee1":5,"reminderFee2":"x","reminderDays1":0,"reminderDays2":"",
        "reminderDays3":45,"reminderText1":"  Own {name}  ","reminderText2":"   ","reminderClosing":" Bye "})");
    // Readers apply the same fallbacks on read: the fee defaults are 30 and 50 for levels 2 and 3,
    // stored days 0 rise to 1, empty days fall back to 10, and blank or absent texts give nullopt,
    // so the standard text is used.
    EXPECT_EQ(reminderFeeFor(config, 1), 5);
    EXPECT_EQ(reminderFeeFor(config, 2), 30); // not a number: default
    EXPECT_EQ(reminderFeeFor(config, 3), 50); // absent: default
    EXPECT_EQ(reminderDaysFor(config, 1), 1);
    EXPECT_EQ(reminderDaysFor(config, 2), 10);
    EXPECT_EQ(reminderDaysFor(config, 3), 45);
    EXPECT_EQ(reminderTplFor(config, 1), "Own {name}");
    EXPECT_EQ(reminderTplFor(config, 2), std::nullopt);
    EXPECT_EQ(reminderTplFor(config, 3), std::nullopt);
    EXPECT_EQ(reminderClosingTpl(config), "Bye");
}

// --- Next level ---

TEST(NextLevel, FollowsTheHighestLevelNotTheCount)
{
    struct Case {
        const char* levels;
        int expected;
    };
    // The next level is one above the highest issued level, and 0 once level 3 exists, whatever
    // lies below it: [1,3] gives 0, not 2.
    const Case cases[] = {
        { "[]", 1 },
        { "[1]", 2 },
        { "[1,2]", 3 },
        { "[2]", 3 }, // level 1 deleted
        { "[1,3]", 0 }, // level 2 deleted: still the end
        { "[3]", 0 },
        { "[1,2,3]", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextReminderLevel(withReminders(c.levels)), c.expected) << c.levels;

    Json creditNote = withReminders("[]");
    creditNote["kind"] = "credit_note";
    // Credit notes never take reminders, so they report 0 even with none issued.
    EXPECT_EQ(nextReminderLevel(creditNote), 0);
}

// --- Lateness and suggestion ---

TEST(Lateness, DueDateAndInstalments)
{
    Json invoice = parse(R"({"dueDate":"2026-03-10","status":"open"})");
    // Days are counted by calendar date and are signed: negative before the due date.
    EXPECT_EQ(daysSinceDue(invoice, "2026-03-15"), 5);
    EXPECT_EQ(daysSinceDue(invoice, "2026-03-08"), -2);
    EXPECT_EQ(daysSinceDue(invoice, "2026-03-30"), 20); // across the change to summer time
    // invoiceDaysOverdue clamps days before the due date to 0 and returns 0 for a paid invoice,
    // while daysSinceDue keeps the sign.
    EXPECT_EQ(invoiceDaysOverdue(invoice, "2026-03-08"), 0);
    EXPECT_EQ(invoiceDaysOverdue(invoice, "2026-03-15"), 5);
    invoice["status"] = "paid";
    EXPECT_EQ(invoiceDaysOverdue(invoice, "2026-03-15"), 0);

    // Without a due date, and for credit notes, there is no lateness at all, which differs from 0.
    EXPECT_EQ(daysSinceDue(parse(R"({"status":"open"})"), "2026-03-15"), std::nullopt);
    EXPECT_EQ(daysSinceDue(parse(R"({"kind":"credit_note","dueDate":"2026-01-01"})"), "2026-03-15"), std::nullopt);

    // The oldest late unpaid instalment counts; the overall due date is ignored.
    Json plan = parse(R"({"dueDate":"2026-01-01","status":"open","paymentSchedule":{"enabled":true,"installments":[
        {"date":"2026-02-01","amount":100,"paid":true},{"date":"2026-03-01","amount":100},
        {"date":"2026-04-01","amount":100}]}})");
    // On 2026-03-15 the first instalment is paid, so the 2026-03-01 instalment is the oldest late
    // one, giving 14 days. On 2026-02-20 no unpaid instalment has passed its date yet.
    EXPECT_EQ(daysSinceDue(plan, "2026-03-15"), 14);
    EXPECT_EQ(daysSinceDue(plan, "2026-02-20"), std::nullopt); // none late yet
    plan["paymentSchedule"]["installments"][1]["paid"] = true;
    plan["paymentSchedule"]["installments"][2]["paid"] = true;
    EXPECT_EQ(daysSinceDue(plan, "2026-12-31"), std::nullopt); // all paid: never overdue
    EXPECT_EQ(invoiceDaysOverdue(plan, "2026-12-31"), 0);
}

TEST(Suggestion, Table)
{
    struct Case {
        const char* name;
        const char* invoice;
        const char* config;
        const char* today;
        bool expected;
    };
    // Default thresholds seen in the rows: 5 days after due for the first suggestion, then 10 days
    // after the latest reminder, both reached inclusively (5 days late is due, 4 is not). An
    // unreadable threshold falls back to 5, the latest reminder is picked by date rather than
    // position, an unreadable reminder date blocks the suggestion, and level 3 ends suggestions.
    const Case cases[] = {
        { "due_yesterday_threshold_5", R"({"dueDate":"2026-03-09"})", "{}", "2026-03-10", false },
        { "due_5_days_ago", R"({"dueDate":"2026-03-05"})", "{}", "2026-03-10", true },
        { "threshold_0_due_today", R"({"dueDate":"2026-03-10"})", R"({"reminderAfterDueDays":0})", "2026-03-10", true },
        { "threshold_0_not_yet_due", R"({"dueDate":"2026-03-11"})", R"({"reminderAfterDueDays":0})", "2026-03-10",
            false },
        { "threshold_text_invalid_default_5", R"({"dueDate":"2026-03-06"})", R"({"reminderAfterDueDays":"x"})",
            "2026-03-10", false },
        { "paid", R"({"dueDate":"2026-01-01","status":"paid"})", "{}", "2026-03-10", false },
        { "template", R"({"dueDate":"2026-01-01","isTemplate":true})", "{}", "2026-03-10", false },
        { "credit_note", R"({"dueDate":"2026-01-01","kind":"credit_note"})", "{}", "2026-03-10", false },
        { "no_due_date", R"({})", "{}", "2026-03-10", false },
        { "interval_not_reached", R"({"dueDate":"2026-01-01","reminders":[{"level":1,"date":"2026-03-01"}]})", "{}",
            "2026-03-10", false },
        { "interval_reached", R"({"dueDate":"2026-01-01","reminders":[{"level":1,"date":"2026-03-01"}]})", "{}",
            "2026-03-11", true },
        { "latest_by_date_not_by_order",
            R"({"dueDate":"2026-01-01","reminders":[{"level":2,"date":"2026-03-05"},{"level":1,"date":"2026-02-01"}]})",
            "{}", "2026-03-11", false },
        { "interval_0", R"({"dueDate":"2026-01-01","reminders":[{"level":1,"date":"2026-03-10"}]})",
            R"({"reminderIntervalDays":0})", "2026-03-10", true },
        { "unreadable_reminder_date", R"({"dueDate":"2026-01-01","reminders":[{"level":1,"date":"soon"}]})", "{}",
            "2026-03-10", false },
        { "level_3_reached", R"({"dueDate":"2026-01-01","reminders":[{"level":3,"date":"2026-01-10"}]})", "{}",
            "2026-03-10", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(reminderIsDue(parse(c.invoice), parse(c.config), c.today), c.expected) << c.name;
}

TEST(Suggestion, ListsTheDueInvoicesInOrder)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    state.invoices = parse(R"([{"id":"a","dueDate":"2026-01-01"},{"id":"b","dueDate":"2026-03-09"},
        {"id":"c","dueDate":"2026-02-01","status":"paid"},{"id":"d","dueDate":"2026-02-01"}])");
    // On 2026-03-10, "b" is only 1 day late and "c" is paid; the rest come back in the order they
    // appear in the state.
    EXPECT_EQ(invoicesToRemind(state, "2026-03-10"), (std::vector<std::string> { "a", "d" }));
}

TEST(Suggestion, HooksForTheInvoiceList)
{
    Json config = parse(R"({"reminderAfterDueDays":5})");
    fenira::invoicing::ReminderHooks hooks = reminderHooks(config, "2026-03-10");
    Json late = parse(R"({"dueDate":"2026-03-01"})");
    Json exhausted = parse(R"({"dueDate":"2026-01-01","reminders":[{"level":3,"date":"2026-02-01"}]})");
    EXPECT_TRUE(hooks.isDue(late));
    // From 2026-03-01 to 2026-03-10 is 9 days.
    EXPECT_EQ(hooks.daysOverdue(late), 9);
    // canTakeAnother only asks whether another level may be issued; it is false once level 3
    // exists and for templates.
    EXPECT_TRUE(hooks.canTakeAnother(late));
    EXPECT_FALSE(hooks.isDue(exhausted));
    EXPECT_FALSE(hooks.canTakeAnother(exhausted));
    EXPECT_FALSE(hooks.canTakeAnother(parse(R"({"isTemplate":true})")));
}

// --- Issue, freeze, delete ---

TEST(Issue, FreezesTheRecordAtIssue)
{
    State state = stateWithInvoice(R"({"reminders":[{"id":"r1","level":1,"date":"2026-02-20","days":10}]})");
    state.config["reminderText2"] = "  Pay {total} by {newdue}  ";
    // The clock passed is the one the createdAt check below expects.
    IssueResult result = createReminder(state, at("2026-03-01", 1772323200000), "i1");
    ASSERT_EQ(result.refusal, Refusal::None);
    const Json& r = result.reminder;
    // Level 2 follows the existing level 1. Its days and fee are the level-2 defaults (10 and 30),
    // so the new due date is 2026-03-01 + 10 = 2026-03-11 and the total 1000 + 30. The custom text
    // is stored trimmed, and no closing text is set, so closingTpl is null.
    EXPECT_EQ(r["level"], 2);
    EXPECT_EQ(r["date"], "2026-03-01");
    EXPECT_EQ(r["days"], 10);
    EXPECT_EQ(r["dueDate"], "2026-03-11");
    EXPECT_EQ(r["fee"], 30);
    EXPECT_EQ(r["origTotal"], 1000);
    EXPECT_EQ(r["total"], 1030);
    EXPECT_EQ(r["bodyTpl"], "Pay {total} by {newdue}");
    EXPECT_TRUE(r["closingTpl"].is_null());
    EXPECT_EQ(r["createdAt"], "2026-03-01T00:00:00.000Z");
    EXPECT_FALSE(r["id"].get<std::string>().empty());
    ASSERT_EQ(state.invoices[0]["reminders"].size(), 2U);
    // The returned reminder is the same record that was appended to the invoice.
    EXPECT_EQ(state.invoices[0]["reminders"][1], r);

    // Later changes to the settings and to the invoice leave the issued reminder as it was.
    Json before = r;
    // Each of these changes would alter a freshly computed reminder; the stored record and
    // everything read from it must still show 10 days, a fee of 30, 1030 and 2026-03-11.
    state.config["reminderDays2"] = 20;
    state.config["reminderFee2"] = 99;
    state.config["reminderText2"] = "Other";
    state.invoices[0]["items"][0]["price"] = 5000;
    state.invoices[0]["dueDate"] = "2026-02-28";
    const Json& stored = state.invoices[0]["reminders"][1];
    EXPECT_EQ(stored, before);
    ReminderAmounts amounts = reminderAmounts(state, state.invoices[0], stored);
    EXPECT_EQ(amounts.invoiceTotal, 1000);
    EXPECT_EQ(amounts.fee, 30);
    EXPECT_EQ(amounts.totalDue, 1030);
    Json client = state.clients[0];
    // The body text fills {total} and {newdue} from the frozen record, not from the changed price
    // or due date.
    EXPECT_EQ(reminderBodyText(state, state.invoices[0], client, stored, "en"),
        "Pay " + fenira::util::fmtMoney(1030, "CHF") + " by " + fenira::i18n::fmtDate("en", "2026-03-11"));
}

TEST(Issue, NewDueDateInCalendarDaysAcrossSummerTime)
{
    State state = stateWithInvoice();
    IssueResult result = createReminder(state, at("2026-03-25"), "i1");
    // The new due date is counted in calendar days, so 10 days after 2026-03-25 is 2026-04-04 even
    // across the clock change. Level 1 defaults to a fee of 0, so the total stays 1000.
    EXPECT_EQ(result.reminder["dueDate"], "2026-04-04");
    EXPECT_EQ(result.reminder["fee"], 0);
    EXPECT_EQ(result.reminder["total"], 1000);
}

TEST(Issue, Refusals)
{
    struct Case {
        const char* name;
        const char* extra;
        Refusal expected;
    };
    const Case cases[] = {
        { "credit_note", R"({"kind":"credit_note"})", Refusal::CreditNote },
        { "template", R"({"isTemplate":true})", Refusal::Template },
        { "level_3", R"({"reminders":[{"id":"r","level":3,"date":"2026-02-01"}]})", Refusal::MaxLevel },
    };
    // Each refusal must leave the invoices exactly as they were and return no reminder.
    for (const Case& c : cases) {
        State state = stateWithInvoice(c.extra);
        Json before = state.invoices;
        IssueResult result = createReminder(state, at("2026-03-01"), "i1");
        EXPECT_EQ(result.refusal, c.expected) << c.name;
        EXPECT_TRUE(result.reminder.is_null()) << c.name;
        EXPECT_EQ(state.invoices, before) << c.name;
    }
    State state = stateWithInvoice();
    EXPECT_EQ(createReminder(state, at("2026-03-01"), "nope").refusal, Refusal::NotFound);
    // 2026-02-30 does not exist, so the context date is refused before anything is written.
    EXPECT_EQ(createReminder(state, at("2026-02-30"), "i1").refusal, Refusal::BadDate);
    EXPECT_EQ(state.invoices[0]["reminders"].size(), 0U);
}

TEST(Issue, ForSelectionSkipsPaidMissingAndExhausted)
{
    State state = stateWithInvoice();
    Json second = state.invoices[0];
    second["id"] = "i2";
    second["status"] = "paid";
    Json third = state.invoices[0];
    third["id"] = "i3";
    third["reminders"] = parse(R"([{"id":"x","level":3,"date":"2026-02-01"}])");
    Json fourth = state.invoices[0];
    fourth["id"] = "i4";
    fourth["reminders"] = parse(R"([{"id":"y","level":1,"date":"2026-02-01"}])");
    state.invoices.push_back(second);
    state.invoices.push_back(third);
    state.invoices.push_back(fourth);

    // Only i1 (no reminders) and i4 (level 1 issued) can take another reminder; i2 is paid, i3 has
    // reached level 3, and "missing" matches no invoice.
    std::vector<std::string> selected { "i1", "i2", "i3", "missing", "i4" };
    EXPECT_EQ(remindableSelectedCount(state, selected), 2U);
    BatchResult batch = createRemindersForSelected(state, at("2026-03-01"), selected);
    // Issued records come back in selection order, each at its own invoice's next level: 1 for i1
    // and 2 for i4.
    EXPECT_EQ(batch.invoiceIds, (std::vector<std::string> { "i1", "i4" }));
    ASSERT_EQ(batch.issued.size(), 2U);
    EXPECT_EQ(batch.issued[0]["level"], 1);
    EXPECT_EQ(batch.issued[1]["level"], 2);
    // The skipped paid and exhausted invoices gain no reminder.
    EXPECT_EQ(state.invoices[1]["reminders"].size(), 0U);
    EXPECT_EQ(state.invoices[2]["reminders"].size(), 1U);

    // A selection with nothing remindable issues nothing.
    EXPECT_TRUE(createRemindersForSelected(state, at("2026-03-01"), { "i2", "i3" }).issued.empty());
}

TEST(Delete, MakesTheLevelAvailableAgain)
{
    State state = stateWithInvoice(R"({"reminders":[{"id":"r1","level":1,"date":"2026-02-20"},
        {"id":"r2","level":2,"date":"2026-03-01"}]})");
    // Unknown reminder and unknown invoice ids both report false and remove nothing.
    EXPECT_FALSE(deleteReminder(state, "i1", "nope"));
    EXPECT_FALSE(deleteReminder(state, "nope", "r2"));
    EXPECT_TRUE(deleteReminder(state, "i1", "r2"));
    EXPECT_EQ(state.invoices[0]["reminders"].size(), 1U);
    EXPECT_EQ(findReminder(state.invoices[0], "r2"), nullptr);
    // With r2 gone the highest level is 1 again, so level 2 can be issued anew.
    EXPECT_EQ(nextReminderLevel(state.invoices[0]), 2);
}

TEST(Order, RemindersByLevelThenDate)
{
    Json invoice = parse(R"({"reminders":[{"id":"c","level":2,"date":"2026-03-01"},
        {"id":"b","level":1,"date":"2026-02-15"},{"id":"a","level":1,"date":"2026-02-01"}]})");
    std::vector<std::string> ids;
    for (const Json* r : remindersByLevel(invoice))
        ids.push_back((*r)["id"].get<std::string>());
    // Records are sorted by level, and within a level by date, regardless of their stored order.
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "b", "c" }));
}

// --- The amount claimed after partial payments ---

TEST(Claim, PaymentOnAccountIsNotClaimedAgain)
{
    State state = stateWithInvoice(R"({"paidAmount":400})");
    state.config["reminderFee1"] = 20;
    IssueResult result = createReminder(state, at("2026-03-01"), "i1");
    const Json& r = result.reminder;
    EXPECT_EQ(r["origTotal"], 1000);
    EXPECT_EQ(r["received"], 400);
    // The claim is the open balance plus the fee: 1000 − 400 + 20 = 620.
    EXPECT_EQ(r["total"], 620); // 600 open + 20 fee, not 1020

    ReminderLetter letter = reminderLetter(state, state.invoices[0], state.clients[0], r, "en");
    EXPECT_EQ(letter.amounts.totalDue, 620);
    std::vector<RowKind> kinds;
    for (const AmountRow& row : letter.rows)
        kinds.push_back(row.kind);
    // The letter lists the original invoice, its amount, the amount received, the fee and the
    // total due, in that order.
    EXPECT_EQ(kinds,
        (std::vector<RowKind> {
            RowKind::OriginalInvoice, RowKind::InvoiceAmount, RowKind::Received, RowKind::Fee, RowKind::TotalDue }));
    EXPECT_EQ(letter.rows[2].amount, 400);
    // The received row keeps a positive amount and marks subtraction with the negative flag.
    EXPECT_TRUE(letter.rows[2].negative);
    EXPECT_EQ(letter.rows[2].labelKey, "invoice.received");
    // The QR-bill asks for the claim and nothing else.
    fenira::invoicing::Totals qr = fenira::invoicing::calcInvoice(letter.paymentInvoice, state.config);
    // The payment invoice is built so its computed total equals the claim, and it drops the
    // schedule so only this one amount is asked for.
    EXPECT_EQ(qr.total, 620);
    EXPECT_FALSE(letter.paymentInvoice.contains("paymentSchedule"));
    EXPECT_EQ(letter.referenceNumber, "F-2026-0001");

    // A payment recorded after issue does not change the frozen claim.
    state.invoices[0]["paidAmount"] = 900;
    // Amounts are read from the frozen record, so the later payment of 900 leaves the claim at
    // 620.
    EXPECT_EQ(reminderAmounts(state, state.invoices[0], state.invoices[0]["reminders"][0]).totalDue, 620);
}

TEST(Claim, PaidInstalmentsAndCreditNotesAreTakenOff)
{
    State state = stateWithInvoice(R"({"paymentSchedule":{"enabled":true,"installments":[
        {"date":"2026-01-20","amount":500,"paid":true},{"date":"2026-02-20","amount":500}]}})");
    state.invoices.push_back(parse(R"({"id":"cn","kind":"credit_note","number":"G-2026-0001",
        "relatedInvoiceId":"i1","vatIncluded":false,"items":[{"qty":1,"price":100,"vatRate":0}]})"));
    state.config["reminderFee1"] = 10;
    IssueResult result = createReminder(state, at("2026-03-01"), "i1");
    const Json& r = result.reminder;
    // The paid instalment counts as 500 received, and the credit note linked through
    // relatedInvoiceId as 100 credited: 1000 − 500 − 100 + 10 = 410.
    EXPECT_EQ(r["received"], 500);
    EXPECT_EQ(r["credited"], 100);
    EXPECT_EQ(r["total"], 410);

    ReminderLetter letter = reminderLetter(state, state.invoices[0], state.clients[0], r, "en");
    EXPECT_EQ(fenira::invoicing::calcInvoice(letter.paymentInvoice, state.config).total, 410);
    // Six rows because the credited row is added, and it comes before the received row.
    ASSERT_EQ(letter.rows.size(), 6U);
    EXPECT_EQ(letter.rows[2].kind, RowKind::Credited);
    EXPECT_EQ(letter.rows[3].kind, RowKind::Received);
    EXPECT_EQ(letter.rows[5].value, fenira::util::fmtMoney(410, "CHF"));
}

TEST(Claim, OlderRecords)
{
    State state = stateWithInvoice(R"({"paidAmount":300})");
    // Recorded total: kept as it is, nothing received on it.
    Json recorded = parse(R"({"id":"r","level":2,"date":"2026-03-01","fee":30,"origTotal":1000,"total":1030})");
    ReminderAmounts a = reminderAmounts(state, state.invoices[0], recorded);
    EXPECT_EQ(a.totalDue, 1030);
    EXPECT_EQ(a.received, 0);
    // Without a total: the open balance now plus the fee; without days the letter grants 10.
    Json bare = parse(R"({"id":"r","level":2,"date":"2026-03-01","fee":30,"dueDate":"2026-03-11"})");
    // Without a stored total the amounts are computed now: 1000 − 300 open plus the 30 fee gives
    // 730.
    a = reminderAmounts(state, state.invoices[0], bare);
    EXPECT_EQ(a.invoiceTotal, 1000);
    EXPECT_EQ(a.received, 300);
    EXPECT_EQ(a.totalDue, 730);
    EXPECT_EQ(reminderLetter(state, state.invoices[0], state.clients[0], bare, "en").days, 10);
}

// --- Placeholders and texts ---

TEST(Placeholders, FillEveryKnownOneAndKeepTheRest)
{
    Placeholders values;
    values.name = "Muster AG";
    values.days = "10";
    values.invoice = "F-1";
    values.amount = "A";
    values.fee = "FEE";
    values.total = "T";
    values.due = "D";
    values.newdue = "ND";
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only exact, case-sensitive names in single braces are replaced; unknown names and malformed
    // braces stay as written. In "{{name}}" the inner placeholder is filled and the outer braces
    // remain. Every occurrence is replaced.
    const Case cases[] = {
        { "Dear {name}, {name}!", "Dear Muster AG, Muster AG!" },
        { "{invoice}: {amount} + {fee} = {total}", "F-1: A + FEE = T" },
        { "{due} → {newdue} ({days})", "D → ND (10)" },
        { "{unknown} and {Name} stay", "{unknown} and {Name} stay" },
        { "{ name} {name", "{ name} {name" },
        { "{{name}}", "{Muster AG}" },
        { "line one\nline {days}", "line one\nline 10" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillPlaceholders(c.text, values), c.expected) << c.text;
}

TEST(Placeholders, OwnTextAndStandardTextFollowTheRecord)
{
    State state = stateWithInvoice(R"({"paidAmount":100})");
    state.config["reminderFee1"] = 15;
    state.config["reminderText1"] = "Hello {name}: {total} by {newdue}, {foo}";
    IssueResult result = createReminder(state, at("2026-03-01"), "i1");
    const Json& invoice = state.invoices[0];
    const Json& client = state.clients[0];
    // The own text is used as written in every language.
    std::string expected = "Hello Muster AG: " + fenira::util::fmtMoney(915, "CHF") + " by ";
    EXPECT_EQ(reminderBodyText(state, invoice, client, result.reminder, "de"),
        expected + fenira::i18n::fmtDate("de", "2026-03-11") + ", {foo}");

    // Without an own text: the standard text of the level in the asked language, {days} filled.
    Json standard = result.reminder;
    // Clearing bodyTpl switches to the level's standard text in the asked language, which fills
    // {days} (10 here) and the client name.
    standard["bodyTpl"] = nullptr;
    std::string en = reminderBodyText(state, invoice, client, standard, "en");
    EXPECT_EQ(en.find("{days}"), std::string::npos);
    EXPECT_NE(en.find("Muster AG"), std::string::npos);
    EXPECT_NE(en.find("10 days"), std::string::npos);
    EXPECT_NE(reminderBodyText(state, invoice, client, standard, "de"), en);
    // With no closing text the standard closing for the language is used; a stored closing
    // template is filled like the body.
    EXPECT_EQ(reminderClosingText(state, invoice, client, standard, "en"), fenira::i18n::t("en", "rem.body_outro"));
    standard["closingTpl"] = "Thanks, {name}";
    EXPECT_EQ(reminderClosingText(state, invoice, client, standard, "en"), "Thanks, Muster AG");

    Placeholders p = reminderPlaceholders(state, invoice, client, result.reminder, "en");
    // {amount} is the full invoice total and {due} the original due date, not the open balance or
    // the reminder's own due date.
    EXPECT_EQ(p.amount, fenira::util::fmtMoney(1000, "CHF"));
    EXPECT_EQ(p.fee, fenira::util::fmtMoney(15, "CHF"));
    EXPECT_EQ(p.invoice, "F-2026-0001");
    EXPECT_EQ(p.due, fenira::i18n::fmtDate("en", "2026-02-10"));
}

TEST(Placeholders, SettingsPreviewUsesASampleInvoice)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    state.config["name"] = "Rossi Sagl";
    state.config["reminderFee2"] = 25;
    state.config["reminderDays2"] = 20;
    state.config["reminderText2"] = "{name}: {invoice} {amount} + {fee} = {total}, {days} days to {newdue}";
    // With no clients and no invoices the preview uses a sample: issuer name from the config,
    // number F-2026-0001, an amount of 1000 plus the level-2 fee of 25, and a new due date 20 days
    // after the given day, 2026-03-21.
    std::string money = fenira::util::fmtMoney(1000, "CHF") + " + " + fenira::util::fmtMoney(25, "CHF") + " = "
        + fenira::util::fmtMoney(1025, "CHF");
    EXPECT_EQ(reminderPreviewText(state, 2, "it", "2026-03-01"),
        "Rossi Sagl: F-2026-0001 " + money + ", 20 days to " + fenira::i18n::fmtDate("it", "2026-03-21"));

    state.clients = parse(R"([{"id":"c","name":"Muster AG"}])");
    state.config["invoicePrefix"] = "R";
    // Once a client exists its name is used, and the sample number follows the configured invoice
    // prefix.
    std::string withClient = reminderPreviewText(state, 2, "it", "2026-03-01");
    EXPECT_EQ(withClient.rfind("Muster AG: R-2026-0001", 0), 0U) << withClient;

    state.clients = Json::array();
    state.config["name"] = "";
    // With neither a client nor an issuer name, the name placeholder falls back to an em dash.
    EXPECT_EQ(reminderPreviewText(state, 2, "it", "2026-03-01").rfind("\u2014:", 0), 0U);
    // Without an own text the standard text of the level, in the asked language.
    std::string standard = reminderPreviewText(state, 1, "en", "2026-03-01");
    EXPECT_NE(standard.find("\u2014"), std::string::npos);
    // Level 1 has no custom text here, so the standard text appears with the default 10 days.
    EXPECT_NE(standard.find("within 10 days"), std::string::npos);
}

TEST(Letter, LevelThreeCarriesTheLegalNoticeAndNoFeeRowWithoutFee)
{
    // Only level 2 is left (level 1 deleted): the next is the formal notice.
    State state = stateWithInvoice(R"({"reminders":[{"id":"a","level":2,"date":"2026-02-20","days":10}]})");
    state.config["reminderFee3"] = 0;
    IssueResult result = createReminder(state, at("2026-03-05"), "i1");
    // The highest issued level is 2, so the next is 3 even though level 1 is missing.
    ASSERT_EQ(result.reminder["level"], 3);
    ReminderLetter letter = reminderLetter(state, state.invoices[0], state.clients[0], result.reminder, "en");
    EXPECT_TRUE(letter.legalNotice);
    EXPECT_EQ(letter.levelLabelKey, "rem.level3");
    // The new due date is 2026-03-05 + 10 days = 2026-03-15.
    EXPECT_EQ(letter.newDueDate, "2026-03-15");
    EXPECT_EQ(letter.currency, "CHF");
    // With a fee of 0 the fee row is left out entirely rather than shown as zero.
    for (const AmountRow& row : letter.rows)
        EXPECT_NE(row.kind, RowKind::Fee);
    EXPECT_EQ(letter.rows.back().kind, RowKind::TotalDue);
    EXPECT_TRUE(letter.rows.back().emphasised);
    // The emphasised total row holds the plain 1000 because nothing was paid and no fee was added.
    EXPECT_EQ(letter.rows.back().amount, 1000);
    EXPECT_EQ(nextReminderLevel(state.invoices[0]), 0);
}

}
