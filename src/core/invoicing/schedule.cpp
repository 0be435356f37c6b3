/*
 * Implements instalment plans: spreading an invoice total over dated instalments, editing the plan
 * of an unsaved draft, ticking instalments on a saved invoice and deriving what was received and
 * what is still owed. Draft edits first call ensureSchedule, which gives the draft a plan, so the
 * later `*draftPlan(draft)` never dereferences null. The distribution paths take the amount to
 * spread from calcInvoice with the profile config, so they follow the current lines and discounts.
 * toggleInstallmentPaid is the only function here that works on a saved record; it sets `changed`
 * so the caller saves the state. Amounts are rounded to centimes with jsRound on the value times
 * 100.
 */
#include "core/invoicing/schedule.h"

#include <algorithm>
#include <cmath>

#include "core/invoicing/calc.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::invoicing {

namespace {

    // Falls back to the local calendar date when `today` does not parse, so date arithmetic always
    // has a base.
    util::CalendarDate todayDate(std::string_view today)
    {
        if (auto parsed = util::parseIsoDate(today))
            return *parsed;
        return util::localToday();
    }

    // Example: 33.333 becomes 3333.3, rounds to 3333 and gives 33.33.
    double centRound(double value) { return util::jsRound(value * 100) / 100; }

    // A new row is unpaid, unlabelled and has a null paidAt.
    Json installment(std::string date, double amount)
    {
        return Json { { "date", std::move(date) }, { "amount", amount }, { "label", "" }, { "paid", false },
            { "paidAt", nullptr } };
    }

    // Null when the draft is not an object or has no plan object; callers that did not run
    // ensureSchedule must check this.
    Json* draftPlan(Json& draft)
    {
        if (!draft.is_object() || !draft["paymentSchedule"].is_object())
            return nullptr;
        return &draft["paymentSchedule"];
    }

    // A missing or non-array list is replaced by an empty array, so callers can push, erase and
    // index without further checks.
    Json& installmentsOf(Json& plan)
    {
        Json& list = plan["installments"];
        if (!list.is_array())
            list = Json::array();
        return list;
    }

    // Redistributes the draft's total over the plan's count from its first date and interval.
    void distributeInto(const Json& draft, const Json& config, Json& plan, std::string_view today)
    {
        // Missing first date, interval and count default to today, monthly and 2; the whole table
        // is replaced, so labels and ticks are lost.
        std::string firstDate = util::str(plan, "firstDate");
        std::string interval = util::str(plan, "interval");
        double total = calcInvoice(draft, config).total;
        plan["installments"] = distributeInstallments(total, util::numOr(plan, "count", 2),
            firstDate.empty() ? today : std::string_view(firstDate),
            interval.empty() ? std::string_view("monthly") : std::string_view(interval), today);
    }

}

bool hasActivePlan(const Json& invoice)
{
    if (isCreditNote(invoice))
        return false;
    const Json& plan = util::field(invoice, "paymentSchedule");
    const Json& installments = util::field(plan, "installments");
    return util::truthy(plan, "enabled") && installments.is_array() && !installments.empty();
}

Json distributeInstallments(
    double total, double count, std::string_view firstDate, std::string_view interval, std::string_view today)
{
    // A non-finite count or one below 1 gives a single instalment; 30.7 is floored to 30 and
    // capped to 24.
    int n = 1;
    if (std::isfinite(count) && count >= 1)
        n = static_cast<int>(std::min<double>(std::floor(count), MAX_INSTALLMENTS));
    if (!std::isfinite(total))
        total = 0;
    util::CalendarDate fallback = todayDate(today);
    // The fallback is `today` (or the local date), formatted as YYYY-MM-DD.
    std::string start = util::parseIsoDate(firstDate) ? std::string(firstDate) : util::formatIsoDate(fallback);

    // Example: total 100 over 3 gives a share of 33.33; rows 0 and 1 get 33.33, `others` is then
    // 66.66, and the last gets centRound(100 − 66.66) = 33.34.
    double share = centRound(total / n);
    double others = 0;
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        std::string date;
        if (interval == "monthly")
            date = util::addMonths(start, i, fallback);
        else if (interval == "biweekly")
            date = util::addDays(start, 14 * i, fallback);
        else if (interval == "weekly")
            date = util::addDays(start, 7 * i, fallback);
        else
            date = start;
        // The last instalment absorbs the rounding so the plan adds up to the total exactly.
        double amount = i + 1 < n ? share : centRound(total - others);
        others += share;
        list.push_back(installment(std::move(date), amount));
    }
    return list;
}

double installmentsSum(const Json& installments)
{
    double sum = 0;
    if (installments.is_array())
        for (const Json& entry : installments)
            sum += util::numOr(entry, "amount", 0);
    return sum;
}

bool installmentsMatchTotal(const Json& installments, double total)
{
    // Both sides are compared as whole centimes, so a sum of 99.999 (rounding to 10000) matches a
    // total of 100.
    return util::jsRound(installmentsSum(installments) * 100) == util::jsRound(total * 100);
}

double installmentInterest(const Json& invoice, const Json& installment, double rate)
{
    // `!(rate > 0)` also rejects NaN, which a plain `rate <= 0` would let through.
    if (!(rate > 0) || !std::isfinite(rate))
        return 0;
    auto days = util::daysBetween(util::str(invoice, "date"), util::str(installment, "date"));
    // An empty result (a date missing or not parsing) yields no interest; an instalment dated
    // before the invoice counts as 0 days.
    if (!days)
        return 0;
    double elapsed = std::max<double>(0, static_cast<double>(*days));
    double amount = util::numOr(installment, "amount", 0);
    // Simple interest on the 360-day banking year.
    return centRound(amount * (rate / 100) * (elapsed / 360));
}

// Each instalment's interest is already rounded to centimes, so the total is the sum of rounded
// amounts, rounded once more.
double scheduleInterestTotal(const Json& invoice, const Json& plan)
{
    double rate = util::numOr(plan, "interestRate", 0);
    if (!(rate > 0))
        return 0;
    double sum = 0;
    for (const Json& entry : util::field(plan, "installments"))
        sum += installmentInterest(invoice, entry, rate);
    return centRound(sum);
}

// Example: "12.345" stores 10 with `capped` set; "3.456" stores 3.46; a negative or non-numeric
// text stores 0.
InterestInput clampInterestRate(std::string_view typed)
{
    InterestInput input;
    double value = util::jsNumberFromText(typed);
    if (!std::isfinite(value) || value < 0)
        value = 0;
    if (value > MAX_INTEREST_RATE) {
        value = MAX_INTEREST_RATE;
        input.capped = true;
    }
    input.rate = centRound(value);
    return input;
}

// Truncates toward zero before clamping: "2.9" gives 2, "-5" gives 1, "100" gives 24.
int clampInstallmentCount(std::string_view typed)
{
    double value = util::jsNumberFromText(typed);
    if (!std::isfinite(value))
        return 1;
    value = std::trunc(value);
    return static_cast<int>(std::clamp<double>(value, 1, MAX_INSTALLMENTS));
}

bool ensureSchedule(Json& draft, std::string_view today)
{
    if (!draft.is_object())
        return false;
    // An existing plan object is left as it is; only a missing or non-object one is replaced with
    // the default.
    Json& plan = draft["paymentSchedule"];
    if (!plan.is_object()) {
        std::string due = util::str(draft, "dueDate");
        plan = Json {
            { "enabled", false },
            { "count", 2 },
            { "firstDate", due.empty() ? std::string(today) : due },
            { "interval", "monthly" },
            { "installments", Json::array() },
        };
    }
    return true;
}

// Re-enabling a plan that still has rows keeps them unchanged; only an empty table is filled from
// the current total.
ToggleInstallmentsResult toggleInstallments(Json& draft, const Json& config, bool checked, std::string_view today)
{
    ToggleInstallmentsResult result;
    if (!ensureSchedule(draft, today))
        return result;
    Json& plan = *draftPlan(draft);
    bool wasEnabled = util::truthy(plan, "enabled");
    plan["enabled"] = checked;
    if (checked && installmentsOf(plan).empty())
        distributeInto(draft, config, plan, today);
    result.ok = true;
    // True only on the off-to-on transition, so ticking the box again while on shows nothing.
    result.showNotice = checked && !wasEnabled;
    return result;
}

// Matching is by index: rows present in both tables keep their label and tick but take the new
// amount and date; extra new rows start fresh and old rows past the new count are dropped.
Json redistributeKeepingRows(const Json& plan, double total, double count, std::string_view today)
{
    std::string firstDate = util::str(plan, "firstDate");
    std::string interval = util::str(plan, "interval");
    Json fresh = distributeInstallments(total, count, firstDate.empty() ? today : std::string_view(firstDate),
        interval.empty() ? std::string_view("monthly") : std::string_view(interval), today);
    const Json& old = util::field(plan, "installments");
    for (std::size_t i = 0; old.is_array() && i < fresh.size() && i < old.size(); ++i) {
        if (util::has(old[i], "label"))
            fresh[i]["label"] = util::text(old[i], "label");
        if (util::truthy(old[i], "paid")) {
            fresh[i]["paid"] = true;
            fresh[i]["paidAt"] = util::field(old[i], "paidAt");
        }
    }
    return fresh;
}

MetaUpdate updateInstallmentsMeta(
    Json& draft, const Json& config, std::string_view field, std::string_view value, std::string_view today)
{
    MetaUpdate update;
    if (!ensureSchedule(draft, today))
        return update;
    Json& plan = *draftPlan(draft);
    if (field == "count") {
        int count = clampInstallmentCount(value);
        plan["count"] = count;
        // The plan follows a new count at once: a table of the old length would not add up.
        const Json& rows = util::field(plan, "installments");
        // A disabled plan only records the count; its table is redistributed when the plan is
        // switched on while empty or the count is changed again while on.
        if (util::truthy(plan, "enabled") && (!rows.is_array() || rows.size() != static_cast<std::size_t>(count))) {
            plan["installments"] = redistributeKeepingRows(plan, calcInvoice(draft, config).total, count, today);
            update.redistributed = true;
        }
    } else if (field == "firstDate") {
        // Stored as typed without validation; distributeInstallments later counts from `today`
        // when it does not parse.
        plan["firstDate"] = std::string(value);
    } else if (field == "interval") {
        plan["interval"] = value.empty() ? std::string("monthly") : std::string(value);
    } else if (field == "interestRate") {
        InterestInput input = clampInterestRate(value);
        plan["interestRate"] = input.rate;
        if (input.capped)
            update.interestCapped = true;
    } else {
        // An unknown field changes nothing beyond the default plan ensureSchedule may have added,
        // and reports `ok` false.
        return update;
    }
    update.ok = true;
    return update;
}

bool distributeInstallmentsAction(Json& draft, const Json& config, std::string_view today)
{
    if (!ensureSchedule(draft, today))
        return false;
    // Unlike a count change, this rebuilds every row, dropping labels and ticks.
    distributeInto(draft, config, *draftPlan(draft), today);
    return true;
}

bool addInstallmentRow(Json& draft, std::string_view today)
{
    if (!ensureSchedule(draft, today))
        return false;
    Json& plan = *draftPlan(draft);
    Json& list = installmentsOf(plan);
    std::string date;
    if (!list.empty())
        date = util::addMonths(util::str(list.back(), "date"), 1, todayDate(today));
    else if (!util::str(plan, "firstDate").empty())
        date = util::str(plan, "firstDate");
    else
        date = std::string(today);
    // Amount 0, so the sum check reports a mismatch until the user enters an amount.
    list.push_back(installment(std::move(date), 0));
    return true;
}

bool removeInstallmentRow(Json& draft, std::size_t index)
{
    // Does not create a plan: removing from a draft without one reports false.
    Json* plan = draftPlan(draft);
    if (!plan)
        return false;
    Json& list = installmentsOf(*plan);
    if (index >= list.size())
        return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool updateInstallment(Json& draft, std::size_t index, std::string_view field, std::string_view value)
{
    Json* plan = draftPlan(draft);
    if (!plan)
        return false;
    Json& list = installmentsOf(*plan);
    if (index >= list.size() || !list[index].is_object())
        return false;
    if (field == "amount") {
        double amount = util::jsNumberFromText(value);
        // A non-numeric amount is stored as 0 rather than NaN, so sums stay finite.
        list[index]["amount"] = std::isfinite(amount) ? amount : 0.0;
    } else if (field == "date" || field == "label") {
        list[index][std::string(field)] = std::string(value);
    } else {
        return false;
    }
    return true;
}

Outcome toggleInstallmentPaid(
    model::State& state, const Context& context, std::string_view invoiceId, std::size_t index)
{
    Json* invoice = findInvoice(state, invoiceId);
    Outcome outcome;
    if (!invoice) {
        outcome.kind = Outcome::Kind::NotFound;
        return outcome;
    }
    // hasActivePlan guarantees the instalments are a non-empty array, so the size check and later
    // indexing work on an array.
    if (!hasActivePlan(*invoice) || index >= (*invoice)["paymentSchedule"]["installments"].size()) {
        outcome.kind = Outcome::Kind::Refused;
        outcome.refusal = Refusal::NotApplicable;
        return outcome;
    }
    Json& list = (*invoice)["paymentSchedule"]["installments"];
    Json& entry = list[index];
    if (!entry.is_object()) {
        outcome.kind = Outcome::Kind::Refused;
        outcome.refusal = Refusal::NotApplicable;
        return outcome;
    }
    bool nowPaid = !util::truthy(entry, "paid");
    entry["paid"] = nowPaid;
    entry["paidAt"] = nowPaid ? Json(util::isoTimestamp(context.nowMs)) : Json(nullptr);

    // Checked after the tick has been applied, so ticking the last open row makes this true.
    bool allPaid = std::all_of(list.begin(), list.end(), [](const Json& e) { return util::truthy(e, "paid"); });
    bool invoicePaid = util::str(*invoice, "status") == "paid";
    if (allPaid && !invoicePaid) {
        // The row just ticked carries the timestamp set above, so the invoice's paidAt equals it;
        // the fallback covers an empty value.
        std::string paidAt = util::str(entry, "paidAt");
        (*invoice)["status"] = "paid";
        (*invoice)["paidAt"] = paidAt.empty() ? util::isoTimestamp(context.nowMs) : paidAt;
        (*invoice)["paidVia"] = "installments";
        outcome.effect = Effect::AllInstallmentsPaid;
    } else if (!allPaid && invoicePaid && util::str(*invoice, "paidVia") == "installments") {
        // Only a payment state the instalments made is undone here; manual and bank payments stay.
        (*invoice)["status"] = "open";
        (*invoice)["paidAt"] = nullptr;
        (*invoice)["paidVia"] = nullptr;
    }
    outcome.changed = true;
    return outcome;
}

// Credit notes receive nothing; a negative or non-finite paidAmount counts as 0, and ticked rows
// add only while the plan is active.
double amountReceived(const Json& invoice)
{
    if (isCreditNote(invoice))
        return 0;
    double received = util::numOr(invoice, "paidAmount", 0);
    if (!std::isfinite(received) || received < 0)
        received = 0;
    if (hasActivePlan(invoice))
        for (const Json& entry : util::field(util::field(invoice, "paymentSchedule"), "installments"))
            if (util::truthy(entry, "paid"))
                received += util::numOr(entry, "amount", 0);
    // Example: paidAmount 200 plus ticked instalments of 300 gives 500.
    return std::max(0.0, util::roundCents(received));
}

// Example: total 1000, credited 200, received 300, not paid: net 800, owed 500, partlyPaid true;
// when paid, owed is 0 and partlyPaid false.
InvoiceBalance invoiceBalance(bool paid, double total, double credited, double received)
{
    InvoiceBalance balance;
    balance.total = util::roundCents(total);
    balance.credited = util::roundCents(credited);
    balance.net = std::max(0.0, util::roundCents(balance.total - balance.credited));
    balance.received = util::roundCents(received);
    balance.owed = paid ? 0 : std::max(0.0, util::roundCents(balance.net - balance.received));
    balance.partlyPaid = !paid && balance.received > 0;
    return balance;
}

InvoiceBalance invoiceBalance(const Json& invoice, double total, double credited)
{
    // A credit note gets an all-zero balance.
    if (isCreditNote(invoice))
        return {};
    return invoiceBalance(util::str(invoice, "status") == "paid", total, credited, amountReceived(invoice));
}

InvoiceBalance invoiceBalance(const model::State& state, const Json& invoice)
{
    double credited = 0;
    // Each credit note's total comes from calcInvoice with the same profile config as the
    // invoice's own total.
    for (const Json* creditNote : creditNotesFor(state, invoice))
        credited += calcInvoice(*creditNote, state.config).total;
    return invoiceBalance(invoice, calcInvoice(invoice, state.config).total, credited);
}

PlanSumCheck planSumCheck(const Json& invoice, const Json& config)
{
    PlanSumCheck check;
    const Json& installments = util::field(util::field(invoice, "paymentSchedule"), "installments");
    // The sum is rounded for display only; the comparison below uses the unrounded sum at whole
    // centimes.
    check.sum = util::roundCents(installmentsSum(installments));
    check.total = calcInvoice(invoice, config).total;
    check.matches = installmentsMatchTotal(installments, check.total);
    return check;
}

InstallmentTracker installmentTracker(const Json& invoice)
{
    InstallmentTracker tracker;
    tracker.active = hasActivePlan(invoice);
    if (!tracker.active)
        return tracker;
    const Json& plan = util::field(invoice, "paymentSchedule");
    double rate = util::numOr(plan, "interestRate", 0);
    // A negative or missing rate shows as 0, and installmentInterest then gives 0 for every row.
    tracker.interestRate = rate > 0 ? rate : 0;
    double paid = 0;
    double sum = 0;
    std::size_t number = 0;
    for (const Json& entry : util::field(plan, "installments")) {
        InstallmentRow row;
        row.number = ++number;
        row.date = util::str(entry, "date");
        row.label = util::text(entry, "label");
        row.amount = util::numOr(entry, "amount", 0);
        row.interest = installmentInterest(invoice, entry, tracker.interestRate);
        row.paid = util::truthy(entry, "paid");
        row.paidAt = util::text(entry, "paidAt");
        sum += row.amount;
        if (row.paid) {
            paid += row.amount;
            ++tracker.paidCount;
        }
        tracker.rows.push_back(std::move(row));
    }
    tracker.totalCount = tracker.rows.size();
    tracker.paidAmount = util::roundCents(paid);
    tracker.sum = util::roundCents(sum);
    // Recomputed from the plan's own rate, which equals the tracker rate whenever that rate is
    // above 0.
    tracker.interestTotal = scheduleInterestTotal(invoice, plan);
    tracker.totalWithInterest = util::roundCents(sum + tracker.interestTotal);
    return tracker;
}

}
