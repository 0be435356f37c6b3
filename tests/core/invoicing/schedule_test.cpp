/*
 * Tests the instalment and balance rules of the invoicing core against fixed dates and amounts.
 * Table tests check how distributeInstallments splits a total into dated rows, how interest builds
 * up per instalment, and how typed rates and counts are clamped. A small State built by
 * stateWithPlan then drives toggleInstallmentPaid through its status changes. The form-editing
 * test runs one draft through a chain of calls whose order matters. The balance tests cover what
 * an invoice still owes after payments, paid instalments and credit notes found in stored data.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/js_number.h"
#include "core/util/json.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::invoicing;

namespace {

// Parses JSON test data. On bad input it fails the current test, naming the offending text, and
// returns a default Json so the caller still reaches its own assertions.
Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// Builds a Context with a fixed today string and a fixed clock value. The toggle tests expect the
// paidAt stamp produced from this default clock, so changing it shifts those expectations.
Context at(const char* today, std::int64_t nowMs = 1773568800000) { return Context { today, nowMs, "", "" }; }

struct Instalment {
    const char* date;
    double amount;
};

struct DistributionCase {
    const char* name;
    double total;
    // count is a double so cases can pass zero and fractional counts straight through.
    double count;
    const char* firstDate;
    const char* interval;
    std::vector<Instalment> expected;
};

const DistributionCase kDistributions[] = {
    { "hundred_in_three", 100, 3, "2026-01-15", "monthly",
        { { "2026-01-15", 33.33 }, { "2026-02-15", 33.33 }, { "2026-03-15", 33.34 } } },
    { "1081_from_31_january_month_end_clamped", 1081, 3, "2026-01-31", "monthly",
        { { "2026-01-31", 360.33 }, { "2026-02-28", 360.33 }, { "2026-03-31", 360.34 } } },
    { "leap_february", 200, 2, "2028-01-31", "monthly", { { "2028-01-31", 100 }, { "2028-02-29", 100 } } },
    { "biweekly", 10, 3, "2026-12-20", "biweekly",
        { { "2026-12-20", 3.33 }, { "2027-01-03", 3.33 }, { "2027-01-17", 3.34 } } },
    { "weekly", 0.05, 2, "2026-03-01", "weekly", { { "2026-03-01", 0.03 }, { "2026-03-08", 0.02 } } },
    { "custom_puts_all_on_first_date", 90, 3, "2026-05-05", "custom",
        { { "2026-05-05", 30 }, { "2026-05-05", 30 }, { "2026-05-05", 30 } } },
    { "count_zero_gives_one", 50, 0, "2026-05-05", "monthly", { { "2026-05-05", 50 } } },
    { "fractional_count_uses_whole_part", 50, 2.9, "2026-05-05", "monthly",
        { { "2026-05-05", 25 }, { "2026-06-05", 25 } } },
    { "invalid_first_date_counts_from_today", 20, 2, "someday", "monthly",
        { { "2026-03-15", 10 }, { "2026-04-15", 10 } } },
};

}

TEST(DistributeInstallments, Table)
{
    for (const auto& c : kDistributions) {
        SCOPED_TRACE(c.name);
        // The last argument is today, used only when firstDate cannot be read.
        Json list = distributeInstallments(c.total, c.count, c.firstDate, c.interval, "2026-03-15");
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]["date"], c.expected[i].date) << i;
            // Amounts compare exactly because every row is expected to be rounded to the centime
            // already.
            EXPECT_DOUBLE_EQ(list[i]["amount"].get<double>(), c.expected[i].amount) << i;
            // Every distributed row is expected to start unpaid, with a null paidAt and an empty
            // label.
            EXPECT_EQ(list[i]["paid"], false);
            EXPECT_TRUE(list[i]["paidAt"].is_null());
            EXPECT_EQ(list[i]["label"], "");
        }
    }
}

TEST(DistributeInstallments, SumEqualsTotalToTheCentime)
{
    // Awkward totals and every allowed count: the last instalment must absorb all rounding.
    for (double total : { 0.01, 0.1, 1.0, 99.95, 100.0, 1081.0, 1234.57, 9999.99, 123456.78 })
        for (int count = 1; count <= MAX_INSTALLMENTS; ++count) {
            // Starting on 31 January also forces month-end clamping on the later dates.
            Json list = distributeInstallments(total, count, "2026-01-31", "monthly", "2026-01-31");
            ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
            EXPECT_TRUE(installmentsMatchTotal(list, total)) << total << " / " << count;
            for (const Json& entry : list) {
                // Scaling by 100 and checking closeness to a whole number confirms that each
                // amount has at most two decimals, within float tolerance.
                double cents = entry["amount"].get<double>() * 100;
                EXPECT_NEAR(cents, std::round(cents), 1e-6) << total << " / " << count;
            }
        }
    // A count above the limit is capped at 24 rows rather than rejected.
    EXPECT_EQ(distributeInstallments(100, 1000, "2026-01-01", "monthly", "2026-01-01").size(), 24u);
}

TEST(InstallmentInterest, SimpleInterestOn360Days)
{
    Json invoice = parse(R"({"date":"2026-01-01"})");
    struct Case {
        const char* name;
        const char* installment;
        double rate;
        double expected;
    };
    // Interest is simple interest on a 360-day year, counted from the invoice date to the
    // instalment date: 1000 × 5% × 90 / 360 = 12.50. A zero or negative rate, an instalment dated
    // before the invoice, or a missing date each give 0. The last case is 333.33 × 7.25% × 30 /
    // 360 ≈ 2.0139, rounded to 2.01.
    const Case cases[] = {
        { "five_percent_of_1000_over_90_days", R"({"date":"2026-04-01","amount":1000})", 5, 12.5 },
        { "rate_zero", R"({"date":"2026-04-01","amount":1000})", 0, 0 },
        { "negative_rate", R"({"date":"2026-04-01","amount":1000})", -3, 0 },
        { "instalment_before_invoice_date", R"({"date":"2025-12-01","amount":1000})", 5, 0 },
        { "missing_date", R"({"amount":1000})", 5, 0 },
        { "rounded_to_centime", R"({"date":"2026-01-31","amount":333.33})", 7.25, 2.01 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(installmentInterest(invoice, parse(c.installment), c.rate), c.expected);
    }
    // scheduleInterestTotal takes interestRate from the plan itself and adds up the interest of
    // each row. The second row is 1000 × 5% × 181 / 360 ≈ 25.14.
    Json plan = parse(
        R"({"interestRate":5,"installments":[{"date":"2026-04-01","amount":1000},{"date":"2026-07-01","amount":1000}]})");
    // 90 and 181 days: 12.50 + 25.14
    EXPECT_DOUBLE_EQ(scheduleInterestTotal(invoice, plan), 37.64);
    // A plan rate of zero must make the whole total zero.
    plan["interestRate"] = 0;
    EXPECT_DOUBLE_EQ(scheduleInterestTotal(invoice, plan), 0);
}

TEST(ClampInterestRate, Table)
{
    struct Case {
        const char* typed;
        double rate;
        bool capped;
    };
    // Typed rates are rounded to two decimals and clamped to 0..10. Only a value above 10 sets
    // capped: "10" itself is not capped, "1e3" reads as 1000 and is capped, and negatives or
    // unreadable text fall to 0 without the flag.
    const Case cases[] = { { "5", 5, false }, { "12", 10, true }, { "10", 10, false }, { "-1", 0, false },
        { "abc", 0, false }, { "", 0, false }, { "3.337", 3.34, false }, { "1e3", 10, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        InterestInput input = clampInterestRate(c.typed);
        EXPECT_DOUBLE_EQ(input.rate, c.rate);
        EXPECT_EQ(input.capped, c.capped);
    }
}

TEST(ClampInstallmentCount, Table)
{
    // Counts clamp to 1..24 and drop the fraction, so "6.7" becomes 6. Zero, negatives and
    // unreadable text all give 1.
    EXPECT_EQ(clampInstallmentCount("0"), 1);
    EXPECT_EQ(clampInstallmentCount("30"), 24);
    EXPECT_EQ(clampInstallmentCount("abc"), 1);
    EXPECT_EQ(clampInstallmentCount("6.7"), 6);
    EXPECT_EQ(clampInstallmentCount("-4"), 1);
}

namespace {

// Builds a State with one invoice "a" of 300 at 0% VAT and an enabled plan, split monthly from 31
// January into one row per entry in paid; each row flagged true is ticked. paidVia also controls
// the invoice-level paidAt: with nullptr both stay null.
State stateWithPlan(const char* status, const char* paidVia, std::vector<bool> paid)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    Json record = parse(R"({"id":"a","kind":"invoice","number":"F-2026-0001","date":"2026-01-31","dueDate":"2026-03-02",
        "items":[{"description":"x","qty":1,"price":300,"vatRate":0}],"paymentSchedule":{"enabled":true,"count":3,"installments":[]}})");
    record["status"] = status;
    record["paidVia"] = paidVia ? Json(paidVia) : Json(nullptr);
    record["paidAt"] = paidVia ? Json("2026-02-01T00:00:00.000Z") : Json(nullptr);
    // With three rows this gives 100 each on 31 January, 28 February and 31 March.
    Json list = distributeInstallments(300, static_cast<double>(paid.size()), "2026-01-31", "monthly", "2026-01-31");
    for (std::size_t i = 0; i < paid.size(); ++i) {
        list[i]["paid"] = static_cast<bool>(paid[i]);
        if (paid[i])
            list[i]["paidAt"] = "2026-02-01T00:00:00.000Z";
    }
    record["paymentSchedule"]["installments"] = list;
    state.invoices.push_back(record);
    return state;
}

}

// One toggle scenario: the starting status and paidVia, the row flags and the row to flip, then
// the status, paidVia and all-paid effect expected afterwards.
struct ToggleCase {
    const char* name;
    const char* status;
    const char* paidVia; // nullptr for none
    std::vector<bool> paid;
    std::size_t tick;
    const char* expectedStatus;
    const char* expectedVia; // nullptr for null
    bool toastAllPaid;
};

// Ticking the last unpaid row marks an open invoice paid via "installments". Unticking a row
// reopens the invoice only when paidVia was "installments"; manual or bank-import payments are
// left alone. A one-row plan is paid by its first tick.
const ToggleCase kToggleCases[] = {
    { "tick_one_of_three", "open", nullptr, { false, false, false }, 0, "open", nullptr, false },
    { "last_tick_marks_paid", "open", nullptr, { true, true, false }, 2, "paid", "installments", true },
    { "untick_reopens_plan_paid_invoice", "paid", "installments", { true, true, true }, 1, "open", nullptr, false },
    { "untick_leaves_manual_payment", "paid", "manual", { true, true, true }, 1, "paid", "manual", false },
    { "untick_leaves_bank_payment", "paid", "bank_import", { true, true, true }, 0, "paid", "bank_import", false },
    { "last_tick_on_manually_paid_invoice_changes_nothing", "paid", "manual", { true, false }, 1, "paid", "manual",
        false },
    { "single_instalment_plan", "open", nullptr, { false }, 0, "paid", "installments", true },
};

TEST(ToggleInstallmentPaid, StateMachine)
{
    for (const auto& c : kToggleCases) {
        SCOPED_TRACE(c.name);
        State state = stateWithPlan(c.status, c.paidVia, c.paid);
        // Read before the call so the checks below can confirm the row flipped in either
        // direction.
        bool wasPaid = c.paid[c.tick];
        Outcome outcome = toggleInstallmentPaid(state, at("2026-03-15", 1773568800000), "a", c.tick);
        EXPECT_TRUE(outcome.changed);
        const Json& record = state.invoices[0];
        const Json& entry = record["paymentSchedule"]["installments"][c.tick];
        EXPECT_EQ(entry["paid"], !wasPaid);
        // An unticked row loses its paidAt; a ticked row takes the stamp from the context clock.
        if (wasPaid) {
            EXPECT_TRUE(entry["paidAt"].is_null());
        } else {
            EXPECT_EQ(entry["paidAt"], "2026-03-15T10:00:00.000Z");
        }
        EXPECT_EQ(record["status"], c.expectedStatus);
        if (c.expectedVia) {
            EXPECT_EQ(record["paidVia"], c.expectedVia);
        } else {
            EXPECT_TRUE(record["paidVia"].is_null());
        }
        // Only a tick that completes the plan reports AllInstallmentsPaid, and then the invoice
        // paidAt takes the same stamp as the row.
        EXPECT_EQ(outcome.effect == Effect::AllInstallmentsPaid, c.toastAllPaid);
        if (c.toastAllPaid) {
            EXPECT_EQ(record["paidAt"], "2026-03-15T10:00:00.000Z");
        }
    }
}

TEST(ToggleInstallmentPaid, RefusesWithoutActivePlanOrIndex)
{
    State state = stateWithPlan("open", nullptr, { false, false });
    // An index past the last row is refused as NotApplicable rather than ignored.
    Outcome outOfRange = toggleInstallmentPaid(state, at("2026-03-15"), "a", 5);
    EXPECT_EQ(outOfRange.kind, Outcome::Kind::Refused);
    EXPECT_EQ(outOfRange.refusal, Refusal::NotApplicable);
    // An unknown invoice id gives NotFound.
    EXPECT_EQ(toggleInstallmentPaid(state, at("2026-03-15"), "zz", 0).kind, Outcome::Kind::NotFound);
    // Turning the record into a credit note makes its plan inactive, so the toggle is refused and
    // the first row must stay unticked.
    state.invoices[0]["kind"] = "credit_note";
    EXPECT_EQ(toggleInstallmentPaid(state, at("2026-03-15"), "a", 0).kind, Outcome::Kind::Refused);
    EXPECT_EQ(state.invoices[0]["paymentSchedule"]["installments"][0]["paid"], false);
}

TEST(PaymentPlan, CreditNoteBehavesAsWithoutPlan)
{
    Json credit = parse(R"({"kind":"credit_note","status":"paid","paymentSchedule":{"enabled":true,
        "installments":[{"date":"2020-01-01","amount":10,"paid":false}]}})");
    // A credit note ignores its plan even when the plan is enabled. Its status comes from the
    // stored "paid", and the overdue 2020 row does not matter.
    EXPECT_FALSE(hasActivePlan(credit));
    EXPECT_EQ(getInvoiceStatus(credit, "2026-03-15"), InvoiceStatus::Paid);
    EXPECT_FALSE(installmentTracker(credit).active);
}

// Each step below reads the rows left by the step before, so reordering the steps changes the
// expected figures.
TEST(PaymentPlan, FormEditing)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    Json draft = newInvoice(state, at("2026-01-31")).draft;
    draft["items"][0]["price"] = 1000; // 1081.00 with VAT

    // Switching the plan on seeds firstDate from the due date and splits 1081 into two rows of
    // 540.50. showNotice is set only on the first switch-on.
    ToggleInstallmentsResult on = toggleInstallments(draft, state.config, true, "2026-01-31");
    EXPECT_TRUE(on.ok);
    EXPECT_TRUE(on.showNotice);
    const Json& plan = draft["paymentSchedule"];
    EXPECT_EQ(plan["firstDate"], "2026-03-02"); // the due date
    ASSERT_EQ(plan["installments"].size(), 2u);
    EXPECT_EQ(plan["installments"][0]["amount"], 540.5);
    EXPECT_TRUE(planSumCheck(draft, state.config).matches);

    EXPECT_FALSE(toggleInstallments(draft, state.config, true, "2026-01-31").showNotice); // already on

    auto meta = [&](const char* field, const char* value) {
        return updateInstallmentsMeta(draft, state.config, field, value, "2026-01-31");
    };
    // A new count redistributes at once (clamped to 24); the first date alone does not.
    auto update = meta("count", "30");
    EXPECT_TRUE(update.ok);
    EXPECT_TRUE(update.redistributed);
    // "30" is stored as 24, and the rows are rebuilt to match.
    EXPECT_EQ(plan["count"], 24);
    EXPECT_EQ(plan["installments"].size(), 24u);
    // Changing only firstDate keeps the 24 rows as they are; the next count change then
    // distributes from the new date.
    EXPECT_FALSE(meta("firstDate", "2026-01-31").redistributed);
    EXPECT_EQ(plan["installments"].size(), 24u);
    EXPECT_TRUE(meta("count", "3").redistributed);
    ASSERT_EQ(plan["installments"].size(), 3u);
    // 1081 / 3 gives 360.33, 360.33 and 360.34 for the last row.
    EXPECT_EQ(plan["installments"][0]["date"], "2026-01-31");
    EXPECT_EQ(plan["installments"][2]["amount"], 360.34);
    EXPECT_FALSE(meta("count", "3").redistributed) << "the same count leaves the rows as they are";
    // The rows that stay keep their labels and ticks.
    draft["paymentSchedule"]["installments"][0]["label"] = "Anzahlung";
    draft["paymentSchedule"]["installments"][1]["paid"] = true;
    EXPECT_TRUE(meta("count", "2").redistributed);
    // Shrinking to 2 rows still recomputes the amounts, 1081 / 2 = 540.50, while the kept rows
    // keep their label and tick.
    EXPECT_EQ(plan["installments"][0]["label"], "Anzahlung");
    EXPECT_EQ(plan["installments"][1]["paid"], true);
    EXPECT_EQ(plan["installments"][1]["amount"], 540.5);
    // Goes back to three rows and unticks row 1 before the interest and row edits that follow.
    meta("count", "3");
    draft["paymentSchedule"]["installments"][1]["paid"] = false;

    // The rate goes through the same clamp as clampInterestRate: 12 is stored as 10 with the
    // capped flag.
    EXPECT_TRUE(meta("interestRate", "12").interestCapped);
    EXPECT_EQ(plan["interestRate"], 10);
    EXPECT_FALSE(meta("interestRate", "5").interestCapped);
    // An unknown field name is rejected with ok false.
    EXPECT_FALSE(meta("bogus", "1").ok);

    addInstallmentRow(draft, "2026-01-31");
    ASSERT_EQ(plan["installments"].size(), 4u);
    // The new row falls one month after the last date, 31 March, which clamps to 30 April; it
    // starts at amount 0.
    EXPECT_EQ(plan["installments"][3]["date"], "2026-04-30");
    EXPECT_EQ(plan["installments"][3]["amount"], 0);
    // Text that does not read as a number leaves the amount unchanged.
    updateInstallment(draft, 3, "amount", "12.5x");
    EXPECT_EQ(plan["installments"][3]["amount"], 0);
    updateInstallment(draft, 3, "amount", "10");
    updateInstallment(draft, 3, "label", "Rest");
    EXPECT_EQ(plan["installments"][3]["label"], "Rest");
    PlanSumCheck check = planSumCheck(draft, state.config);
    EXPECT_FALSE(check.matches);
    // The extra 10 on top of the distributed 1081 makes the sum 1091, so the check fails and
    // reports both figures.
    EXPECT_DOUBLE_EQ(check.sum, 1091);
    EXPECT_DOUBLE_EQ(check.total, 1081);
    EXPECT_TRUE(removeInstallmentRow(draft, 3));
    // Removing index 3 a second time fails because only three rows remain.
    EXPECT_FALSE(removeInstallmentRow(draft, 3));
    EXPECT_TRUE(planSumCheck(draft, state.config).matches);

    // Switching the plan off leaves the draft with no active plan.
    EXPECT_TRUE(toggleInstallments(draft, state.config, false, "2026-01-31").ok);
    EXPECT_FALSE(hasActivePlan(draft));
}

TEST(InstallmentTracker, Figures)
{
    Json record = parse(
        R"({"kind":"invoice","date":"2026-01-01","paymentSchedule":{"enabled":true,"interestRate":5,"installments":[
        {"date":"2026-04-01","amount":1000,"label":"","paid":true,"paidAt":"2026-04-01T08:00:00.000Z"},
        {"date":"2026-07-01","amount":1000,"label":"Rest","paid":false,"paidAt":null}]}})");
    InstallmentTracker tracker = installmentTracker(record);
    ASSERT_TRUE(tracker.active);
    // Only row 1 is paid, so paidCount and paidAmount count it alone.
    EXPECT_EQ(tracker.paidCount, 1u);
    EXPECT_EQ(tracker.totalCount, 2u);
    EXPECT_DOUBLE_EQ(tracker.paidAmount, 1000);
    EXPECT_DOUBLE_EQ(tracker.sum, 2000);
    // Interest uses the same 90 and 181 days as above, 12.50 + 25.14, and totalWithInterest adds
    // it to the 2000 sum.
    EXPECT_DOUBLE_EQ(tracker.interestTotal, 37.64);
    EXPECT_DOUBLE_EQ(tracker.totalWithInterest, 2037.64);
    ASSERT_EQ(tracker.rows.size(), 2u);
    // Row numbers start at 1 for display.
    EXPECT_EQ(tracker.rows[0].number, 1u);
    EXPECT_DOUBLE_EQ(tracker.rows[0].interest, 12.5);
    EXPECT_EQ(tracker.rows[1].label, "Rest");
    EXPECT_FALSE(tracker.rows[1].paid);
}

// What an invoice still asks for: payments on account and paid instalments come off, and so do its credit notes;
// a paid invoice owes nothing.
TEST(InvoiceBalance, Table)
{
    struct Case {
        const char* name;
        const char* invoice;
        double credited;
        double received;
        double owed;
        bool partlyPaid;
    };
    // Every case uses a total of 1000. net is the total minus credited. received is paidAmount
    // plus the paid rows of an enabled plan. owed is net minus received, floored at 0, and a paid
    // invoice owes 0. partlyPaid needs something received on an invoice not yet paid. An
    // unreadable or negative paidAmount counts as 0. Example: 1000 − 250 − 100 = 650.
    const Case cases[] = {
        { "untouched", R"({"status":"open"})", 0, 0, 1000, false },
        { "payment_on_account", R"({"status":"open","paidAmount":300})", 0, 300, 700, true },
        { "paid_instalments", R"({"status":"open","paymentSchedule":{"enabled":true,"installments":[
            {"amount":400,"paid":true},{"amount":350.5,"paid":true},{"amount":249.5,"paid":false}]}})",
            0, 750.5, 249.5, true },
        { "disabled_plan_counts_nothing", R"({"status":"open","paymentSchedule":{"enabled":false,"installments":[
            {"amount":400,"paid":true}]}})",
            0, 0, 1000, false },
        { "credit_note_and_payment", R"({"status":"open","paidAmount":100})", 250, 100, 650, true },
        { "credited_in_full", R"({"status":"open"})", 1000, 0, 0, false },
        { "more_received_than_owed", R"({"status":"open","paidAmount":1200})", 0, 1200, 0, true },
        { "paid_owes_nothing", R"({"status":"paid","paidAmount":1000})", 0, 1000, 0, false },
        { "odd_paid_amount", R"({"status":"open","paidAmount":"abc"})", 0, 0, 1000, false },
        { "negative_paid_amount", R"({"status":"open","paidAmount":-5})", 0, 0, 1000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json invoice = parse(c.invoice);
        auto balance = invoiceBalance(invoice, 1000, c.credited);
        EXPECT_DOUBLE_EQ(balance.received, c.received);
        EXPECT_DOUBLE_EQ(balance.owed, c.owed);
        EXPECT_DOUBLE_EQ(balance.net, 1000 - c.credited);
        EXPECT_EQ(balance.partlyPaid, c.partlyPaid);
    }
    // A credit note owes and receives nothing.
    auto credit = invoiceBalance(parse(R"({"kind":"credit_note","status":"paid","paidAmount":5})"), 100, 0);
    EXPECT_DOUBLE_EQ(credit.owed, 0);
    EXPECT_DOUBLE_EQ(credit.received, 0);
}

// The credit notes of an invoice: by its id, or by its number when the credit note names no id.
TEST(InvoiceBalance, CreditNotesOfAnInvoiceFromTheStoredData)
{
    State state;
    state.config = fenira::model::DEFAULT_CONFIG();
    // Two invoices, two credit notes tied to invoice a in different ways, and a template credit
    // note that names a but must be ignored.
    state.invoices = parse(R"([
      {"id":"a","kind":"invoice","number":"F-2026-0001","status":"open","paidAmount":100,
       "items":[{"qty":1,"price":1000,"vatRate":0}]},
      {"id":"b","kind":"invoice","number":"F-2026-0002","status":"open","items":[{"qty":1,"price":50,"vatRate":0}]},
      {"id":"cn1","kind":"credit_note","number":"NC-2026-0001","status":"paid","relatedInvoiceId":"a",
       "relatedInvoiceNumber":"F-2026-0002","items":[{"qty":1,"price":200,"vatRate":0}]},
      {"id":"cn2","kind":"credit_note","number":"NC-2026-0002","status":"paid","relatedInvoiceNumber":"F-2026-0001",
       "items":[{"qty":1,"price":50,"vatRate":0}]},
      {"id":"tpl","kind":"credit_note","isTemplate":true,"number":"","relatedInvoiceId":"a",
       "items":[{"qty":1,"price":9,"vatRate":0}]}
    ])");
    // cn1 matches a by relatedInvoiceId, and cn2 matches by relatedInvoiceNumber because it has no
    // id. The template is excluded, and results follow storage order.
    auto notes = creditNotesFor(state, state.invoices[0]);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ((*notes[0])["id"], "cn1");
    EXPECT_EQ((*notes[1])["id"], "cn2");
    // cn1 names invoice a by id: its number field does not make it b's.
    EXPECT_TRUE(creditNotesFor(state, state.invoices[1]).empty());
    // This overload takes the total from a's items (1000 at 0% VAT) and the credits from its
    // credit notes: 200 + 50 = 250 credited, net 750, and 750 − 100 paid on account leaves 650
    // owed.
    auto balance = invoiceBalance(state, state.invoices[0]);
    EXPECT_DOUBLE_EQ(balance.credited, 250);
    EXPECT_DOUBLE_EQ(balance.net, 750);
    EXPECT_DOUBLE_EQ(balance.owed, 650);
}
