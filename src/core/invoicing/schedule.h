#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/invoicing/lifecycle.h"
#include "core/model/state.h"
#include "core/util/json.h"

// Instalment plans (Ratenzahlung) with optional simple interest, and how ticking instalments drives the
// invoice's payment state. Amounts in the document currency, rounded to the centime (plain rounding, no epsilon).
namespace fenira::invoicing {

constexpr int MAX_INSTALLMENTS = 24;
// Swiss consumer-credit cap on the annual interest of a plan, in percent.
constexpr double MAX_INTEREST_RATE = 10;

// A plan counts when it is enabled and holds at least one instalment; credit notes never have one.
bool hasActivePlan(const Json& invoice);

// `count` instalments summing to `total` to the centime: all but the last get round(total / n), the last absorbs
// the rest. Dates: 'monthly' (month-end clamped), 'biweekly', 'weekly'; anything else puts every instalment on
// `firstDate`. An invalid `firstDate` counts from `today`.
Json distributeInstallments(
    double total, double count, std::string_view firstDate, std::string_view interval, std::string_view today);

// Sum of the instalment amounts (non-numbers count 0), unrounded.
double installmentsSum(const Json& installments);

// Whole-centime comparison of the instalment sum with the invoice total.
bool installmentsMatchTotal(const Json& installments, double total);

// Simple interest of one instalment on a 360-day year from the invoice date to the instalment date; 0 when the
// rate is not above 0 or a date is missing.
double installmentInterest(const Json& invoice, const Json& installment, double rate);
// Sum of the interest of every instalment of `plan`, rounded to centimes.
double scheduleInterestTotal(const Json& invoice, const Json& plan);

// A typed interest rate: non-numbers and negatives 0, above the cap the cap (with `capped` set), then two decimals.
struct InterestInput {
    double rate = 0;
    bool capped = false;
};
InterestInput clampInterestRate(std::string_view typed);

// A typed instalment count as a whole number from 1 to 24 (non-numbers 1).
int clampInstallmentCount(std::string_view typed);

// Editing of the plan of a draft; each returns false when `draft` is not a record. `config` is the profile (its
// rates enter the total that gets distributed). The caller marks its draft changed.
// Gives the draft a plan when it has none (disabled, 2 monthly instalments from the due date or today).
bool ensureSchedule(Json& draft, std::string_view today);
// Switches the plan on or off. Switching on a plan without instalments distributes the current total at once.
// `showNotice` is set when the plan went from off to on: the caller explains that bank payments are matched
// per instalment.
struct ToggleInstallmentsResult {
    bool ok = false;
    bool showNotice = false;
};
ToggleInstallmentsResult toggleInstallments(Json& draft, const Json& config, bool checked, std::string_view today);
// field: "count", "firstDate", "interval" or "interestRate". Sets `interestCapped` when a rate above the cap was
// typed (the cap was stored instead). A new count redistributes the total over that many instalments at once
// (`redistributed`), keeping the labels and ticks of the rows that stay.
struct MetaUpdate {
    bool ok = false;
    bool interestCapped = false;
    bool redistributed = false;
};
MetaUpdate updateInstallmentsMeta(
    Json& draft, const Json& config, std::string_view field, std::string_view value, std::string_view today);
// `total` over `count` instalments from the plan's first date (else `today`) and interval (else monthly), as
// distributeInstallments; the rows that stay keep their labels and their ticks (money already received).
Json redistributeKeepingRows(const Json& plan, double total, double count, std::string_view today);
bool distributeInstallmentsAction(Json& draft, const Json& config, std::string_view today);
bool addInstallmentRow(Json& draft, std::string_view today);
bool removeInstallmentRow(Json& draft, std::size_t index);
// field: "amount" (number, non-numbers 0), "date" or "label" (text).
bool updateInstallment(Json& draft, std::size_t index, std::string_view field, std::string_view value);

// Ticks or unticks instalment `index` of a saved invoice and applies the payment-state rules: the last tick marks
// the invoice paid via 'installments'; an untick reopens it only when it was paid via 'installments'.
Outcome toggleInstallmentPaid(
    model::State& state, const Context& context, std::string_view invoiceId, std::size_t index);

// Money received on an invoice so far, rounded to centimes: the payments on account recorded from bank statements
// (`paidAmount`) and the instalments of its active plan ticked paid. Bank statements are never matched to plan
// invoices, so the two never count the same money.
double amountReceived(const Json& invoice);

// What an invoice still asks for (never for credit notes): its total less what its credit notes took off and what
// came in. Amounts in the document currency, rounded to centimes.
struct InvoiceBalance {
    double total = 0; // calcInvoice total
    double credited = 0; // the credit notes issued against it
    double net = 0; // total − credited, not below 0
    double received = 0; // amountReceived
    double owed = 0; // 0 once marked paid; else net − received, not below 0
    bool partlyPaid = false; // not marked paid, yet money came in
};
InvoiceBalance invoiceBalance(const Json& invoice, double total, double credited);
// The same rule on facts already gathered (`paid`: the stored status is 'paid'; `received`: amountReceived).
InvoiceBalance invoiceBalance(bool paid, double total, double credited, double received);
// The same from the stored data: the total from calcInvoice, the credit notes from `state`.
InvoiceBalance invoiceBalance(const model::State& state, const Json& invoice);

// The sum check under the plan table in the form.
struct PlanSumCheck {
    double sum = 0;
    double total = 0;
    bool matches = false;
};
PlanSumCheck planSumCheck(const Json& invoice, const Json& config);

// What the tracker on the invoice detail and the plan block of the printed invoice show.
struct InstallmentRow {
    std::size_t number = 0; // 1-based
    std::string date;
    std::string label; // as stored; "" means "Installment {n}" (inst.label_rate_n)
    double amount = 0;
    double interest = 0;
    bool paid = false;
    std::string paidAt;
};
struct InstallmentTracker {
    bool active = false;
    std::size_t paidCount = 0;
    std::size_t totalCount = 0;
    double paidAmount = 0; // sum of the paid instalments
    double sum = 0; // sum of all instalments
    double interestRate = 0;
    double interestTotal = 0;
    double totalWithInterest = 0;
    std::vector<InstallmentRow> rows;
};
InstallmentTracker installmentTracker(const Json& invoice);

}
