#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

// Invoice arithmetic: the one source of every amount shown, printed, put into a QR-bill, sealed or booked.
// Amounts are doubles in currency units; results are rounded to the centime (never to 5 centimes).
namespace fenira::invoicing {

// Net, VAT and gross of one VAT rate; net + vat == gross exactly.
struct RateTotals {
    double rate = 0;
    double net = 0;
    double vat = 0;
    double gross = 0;
};

// Which form a totals record has: no invoice (or no line array), computed from the lines, or taken from
// the source system of an imported document.
enum class TotalsKind { Empty, Lines, Imported };

// The totals record. All amounts are magnitudes; `sign` (-1 for a credit note) is applied only where an
// amount is shown or booked.
struct Totals {
    double sub = 0;
    double vat = 0;
    double total = 0;
    double rate = 0;
    // One entry per rate, in the order the rates first occur in the lines.
    std::vector<RateTotals> byRate;
    int sign = 1;
    bool isMulti = false;
    double discountPct = 0;
    double discountAmount = 0;
    double lineDiscountAmount = 0;
    bool imported = false;
    TotalsKind kind = TotalsKind::Empty;

    // The entries by ascending rate, as documents and screens list them.
    std::vector<RateTotals> byRateAscending() const;
    // The entry of `rate`, or null.
    const RateTotals* findRate(double rate) const;
};

// Totals of an invoice or credit note. `config` is the business profile (its vatRate is the last fallback).
// Non-numeric and non-finite quantities, prices, products and sums count as 0.
Totals calcInvoice(const Json& invoice, const Json& config);

// The record form: sub, vat, total, rate, byRate {rate text: {net, vat, gross}}, sign, then isMulti and the
// discount fields (computed totals) or isMulti and imported (imported totals).
Json totalsToJson(const Totals& totals);

// The line's discount in percent when finite and above 0, capped at 100; otherwise 0.
double lineDiscountPct(const Json& line);

// Net amount of a line: qty × price unrounded without a line discount, rounded to the centime (round2)
// with one; 0 when not finite.
double lineNet(const Json& line);

// The line's article code, trimmed and cut to 40 characters; "" when absent.
std::string lineCode(const Json& line);

bool invoiceHasCodes(const Json& invoice);
bool invoiceHasLineDiscounts(const Json& invoice);

// One row of the VAT breakdown under the totals of a document.
struct VatBreakdownRow {
    double rate = 0;
    // "VAT 8.1%" in the document language.
    std::string label;
    // The signed VAT amount, already multiplied by the sign.
    double amount = 0;
    // fmtMoneySigned of the amount.
    std::string amountText;
};

// One row per rate, rates ascending; empty when the totals have no rates.
std::vector<VatBreakdownRow> renderVATBreakdown(
    const Totals& totals, int sign, std::string_view lang, std::string_view currency = "CHF");

}
