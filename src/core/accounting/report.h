#pragma once

#include "core/accounting/accounting.h"

// The figures of the books for one year as one JSON document, for accountants and scripts (`fenira books`): the
// balance sheet and the income statement with the prior year, the VAT figures of the year or a quarter with the
// FTA return codes of both methods, and for public-entity books the MCA2 prospetti with the summary. Built from
// the same functions the screens use, so the two never differ.
namespace fenira::accounting {

// `quarter` 0 is the full year; it narrows the VAT figures only (the statements are yearly).
Json booksReport(const model::State& state, int year, int quarter, const Calc& calc = invoicing::calcInvoice);

}
