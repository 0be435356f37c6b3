#pragma once

#include <string>
#include <string_view>

// The one place that formats money and numbers for people. Dates with month names live in i18n.
namespace fenira::util {

// "CHF 1’081.00": currency, a blank, two decimals, typographic apostrophe groups. Rounds as
// toFixed(2) does (from exact centimes); NaN and infinities count as 0. Negative: "CHF -1’081.00".
std::string fmtMoney(double amount, std::string_view currency = "CHF");

// "−CHF 1’081.00" (U+2212 before the currency) for a negative amount, else fmtMoney.
std::string fmtMoneySigned(double amount, std::string_view currency = "CHF");

// The amount with two decimals and apostrophe groups, no currency: "1’081.00".
std::string fmtAmount(double amount);

// Two decimals, no grouping ("1081.00"), as the QR-bill writes amounts.
std::string fmtAmountPlain(double amount);

// "DD.MM.YYYY"; "" for an empty or invalid date.
std::string fmtDateNumeric(std::string_view isoDate);

// Quantities in the Swiss format: up to two decimals, trailing zeros dropped, apostrophe groups
// ("1’250", "2.5", "0.75").
std::string fmtQty(double quantity);

}
