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

    util::CalendarDate todayDate(std::string_view today)
    {
        if (auto parsed = util::parseIsoDate(today))
            return *parsed;
        return util::localToday();
    }

    double centRound(double value) { return util::jsRound(value * 100) / 100; }

    Json installment(std::string date, double amount)
    {
        return Json { { "date", std::move(date) }, { "amount", amount }, { "label", "" }, { "paid", false },
            { "paidAt", nullptr } };
    }

    Json* draftPlan(model::State& state)
    {
        if (!state.draftInvoice.is_object() || !state.draftInvoice["paymentSchedule"].is_object())
            return nullptr;
        return &state.draftInvoice["paymentSchedule"];
    }

    Json& installmentsOf(Json& plan)
    {
        Json& list = plan["installments"];
        if (!list.is_array())
            list = Json::array();
        return list;
    }

    double draftTotal(const model::State& state) { return calcInvoice(state.draftInvoice, state.config).total; }

    // Redistributes the draft's total over the plan's count from its first date and interval.
    void distributeInto(model::State& state, Json& plan, std::string_view today)
    {
        std::string firstDate = util::str(plan, "firstDate");
        std::string interval = util::str(plan, "interval");
        plan["installments"] = distributeInstallments(draftTotal(state), util::numOr(plan, "count", 2),
            firstDate.empty() ? today : std::string_view(firstDate),
            interval.empty() ? std::string_view("monthly") : std::string_view(interval), today);
    }

}

bool hasActivePlan(const Json& invoice)
{
    if (util::str(invoice, "kind") == "credit_note")
        return false;
    const Json& plan = util::field(invoice, "paymentSchedule");
    const Json& installments = util::field(plan, "installments");
    return util::truthy(plan, "enabled") && installments.is_array() && !installments.empty();
}

Json distributeInstallments(
    double total, double count, std::string_view firstDate, std::string_view interval, std::string_view today)
{
    int n = 1;
    if (std::isfinite(count) && count >= 1)
        n = static_cast<int>(std::min<double>(std::floor(count), MAX_INSTALLMENTS));
    if (!std::isfinite(total))
        total = 0;
    util::CalendarDate fallback = todayDate(today);
    std::string start = util::parseIsoDate(firstDate) ? std::string(firstDate) : util::formatIsoDate(fallback);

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
    return util::jsRound(installmentsSum(installments) * 100) == util::jsRound(total * 100);
}

double installmentInterest(const Json& invoice, const Json& installment, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return 0;
    auto days = util::daysBetween(util::str(invoice, "date"), util::str(installment, "date"));
    if (!days)
        return 0;
    double elapsed = std::max<double>(0, static_cast<double>(*days));
    double amount = util::numOr(installment, "amount", 0);
    // Simple interest on the 360-day banking year.
    return centRound(amount * (rate / 100) * (elapsed / 360));
}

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

int clampInstallmentCount(std::string_view typed)
{
    double value = util::jsNumberFromText(typed);
    if (!std::isfinite(value))
        return 1;
    value = std::trunc(value);
    return static_cast<int>(std::clamp<double>(value, 1, MAX_INSTALLMENTS));
}

bool ensureSchedule(model::State& state, std::string_view today)
{
    if (!state.draftInvoice.is_object())
        return false;
    Json& plan = state.draftInvoice["paymentSchedule"];
    if (!plan.is_object()) {
        std::string due = util::str(state.draftInvoice, "dueDate");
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

ToggleInstallmentsResult toggleInstallments(model::State& state, bool checked, std::string_view today)
{
    ToggleInstallmentsResult result;
    if (!ensureSchedule(state, today))
        return result;
    Json& plan = *draftPlan(state);
    bool wasEnabled = util::truthy(plan, "enabled");
    plan["enabled"] = checked;
    if (checked && installmentsOf(plan).empty())
        distributeInto(state, plan, today);
    state.draftDirty = true;
    result.ok = true;
    result.showNotice = checked && !wasEnabled;
    return result;
}

MetaUpdate updateInstallmentsMeta(model::State& state, std::string_view field, std::string_view value)
{
    MetaUpdate update;
    if (!ensureSchedule(state, {}))
        return update;
    Json& plan = *draftPlan(state);
    if (field == "count") {
        plan["count"] = clampInstallmentCount(value);
    } else if (field == "firstDate") {
        plan["firstDate"] = std::string(value);
    } else if (field == "interval") {
        plan["interval"] = value.empty() ? std::string("monthly") : std::string(value);
    } else if (field == "interestRate") {
        InterestInput input = clampInterestRate(value);
        plan["interestRate"] = input.rate;
        if (input.capped)
            update.toastKey = "inst.interest_capped";
    } else {
        return update;
    }
    state.draftDirty = true;
    update.ok = true;
    return update;
}

bool distributeInstallmentsAction(model::State& state, std::string_view today)
{
    if (!ensureSchedule(state, today))
        return false;
    distributeInto(state, *draftPlan(state), today);
    state.draftDirty = true;
    return true;
}

bool addInstallmentRow(model::State& state, std::string_view today)
{
    if (!ensureSchedule(state, today))
        return false;
    Json& plan = *draftPlan(state);
    Json& list = installmentsOf(plan);
    std::string date;
    if (!list.empty())
        date = util::addMonths(util::str(list.back(), "date"), 1, todayDate(today));
    else if (!util::str(plan, "firstDate").empty())
        date = util::str(plan, "firstDate");
    else
        date = std::string(today);
    list.push_back(installment(std::move(date), 0));
    state.draftDirty = true;
    return true;
}

bool removeInstallmentRow(model::State& state, std::size_t index)
{
    Json* plan = draftPlan(state);
    if (!plan)
        return false;
    Json& list = installmentsOf(*plan);
    if (index >= list.size())
        return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    state.draftDirty = true;
    return true;
}

bool updateInstallment(model::State& state, std::size_t index, std::string_view field, std::string_view value)
{
    Json* plan = draftPlan(state);
    if (!plan)
        return false;
    Json& list = installmentsOf(*plan);
    if (index >= list.size() || !list[index].is_object())
        return false;
    if (field == "amount") {
        double amount = util::jsNumberFromText(value);
        list[index]["amount"] = std::isfinite(amount) ? amount : 0.0;
    } else if (field == "date" || field == "label") {
        list[index][std::string(field)] = std::string(value);
    } else {
        return false;
    }
    state.draftDirty = true;
    return true;
}

Outcome toggleInstallmentPaid(
    model::State& state, const Context& context, std::string_view invoiceId, std::size_t index)
{
    Json* invoice = findInvoice(state, invoiceId);
    Outcome outcome;
    if (!invoice) {
        outcome.kind = Outcome::Kind::NotFound;
        outcome.openList = true;
        return outcome;
    }
    if (!hasActivePlan(*invoice) || index >= (*invoice)["paymentSchedule"]["installments"].size()) {
        outcome.kind = Outcome::Kind::Refused;
        return outcome;
    }
    Json& list = (*invoice)["paymentSchedule"]["installments"];
    Json& entry = list[index];
    if (!entry.is_object()) {
        outcome.kind = Outcome::Kind::Refused;
        return outcome;
    }
    bool nowPaid = !util::truthy(entry, "paid");
    entry["paid"] = nowPaid;
    entry["paidAt"] = nowPaid ? Json(util::isoTimestamp(context.nowMs)) : Json(nullptr);

    bool allPaid = std::all_of(list.begin(), list.end(), [](const Json& e) { return util::truthy(e, "paid"); });
    bool invoicePaid = util::str(*invoice, "status") == "paid";
    if (allPaid && !invoicePaid) {
        std::string paidAt = util::str(entry, "paidAt");
        (*invoice)["status"] = "paid";
        (*invoice)["paidAt"] = paidAt.empty() ? util::isoTimestamp(context.nowMs) : paidAt;
        (*invoice)["paidVia"] = "installments";
        outcome.toastKey = "inst.all_paid_toast";
    } else if (!allPaid && invoicePaid && util::str(*invoice, "paidVia") == "installments") {
        // Only a payment state the instalments made is undone here; manual and bank payments stay.
        (*invoice)["status"] = "open";
        (*invoice)["paidAt"] = nullptr;
        (*invoice)["paidVia"] = nullptr;
    }
    outcome.changed = true;
    return outcome;
}

PlanSumCheck planSumCheck(const Json& invoice, const Json& config)
{
    PlanSumCheck check;
    const Json& installments = util::field(util::field(invoice, "paymentSchedule"), "installments");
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
    tracker.interestTotal = scheduleInterestTotal(invoice, plan);
    tracker.totalWithInterest = util::roundCents(sum + tracker.interestTotal);
    return tracker;
}

}
