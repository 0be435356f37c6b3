/*
 * Checks the invoice arithmetic of calcInvoice and its line helpers against fixed cases, a seeded
 * random sweep and the record and display forms built from its Totals. Each case parses an invoice
 * from JSON text, runs calcInvoice against a profile config, and compares subtotal, VAT, total and
 * the per-rate breakdown to the centime. Imported totals, credit notes and malformed input get
 * their own tests. totalsToJson and renderVATBreakdown are only fed Totals that calcInvoice
 * produced, so their checks also depend on its results. The last test covers the calendar helpers
 * behind due dates.
 */
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/i18n/i18n.h"
#include "core/invoicing/invoicing.h"
#include "core/util/dates.h"
#include "core/util/format.h"
#include "core/util/json.h"

using fenira::Json;
using namespace fenira::invoicing;

namespace {

// Fails the current test when the text is not valid JSON but still returns a null Json, so the
// test goes on and reports its own mismatches as well.
Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// Profile passed to most calls; its vatRate 8.1 is the fallback for lines without a rate, as the
// third line of text_quantities_and_bad_values shows.
const Json kConfig = Json { { "vatRate", 8.1 }, { "currency", "CHF" } };

struct RateRow {
    double rate, net, vat, gross;
};

// One parameterised case; the two discount amounts default to zero and are only compared when the
// totals are not imported.
struct Case {
    const char* name;
    const char* invoice;
    double sub, vat, total;
    std::vector<RateRow> byRate; // in first-occurrence order
    double discountAmount = 0;
    double lineDiscountAmount = 0;
};

// Traces: stacked discounts take 25% off 100 to 75, then 10% of that (7.5) to 67.5, whose 8.1% VAT
// of 5.4675 rounds to 5.47. With vatIncluded, 99.95 / 1.081 is 92.4607, so net 92.46 and VAT 7.49.
// Summing 3 × 0.335 and 0.005 per rate gives 1.01; rounding each line first would give 1.02. In
// the imported split, 200.33 at 2.6% gives 5.21 and 1000 at 8.1% gives 81.00, 0.01 short of 86.22,
// so the larger base becomes 81.01.
const Case kCases[] = {
    { "one_line_excluded", R"({"items":[{"qty":1,"price":1000,"vatRate":8.1}]})", 1000, 81, 1081,
        { { 8.1, 1000, 81, 1081 } } },
    { "one_line_included", R"({"vatIncluded":true,"items":[{"qty":1,"price":1081,"vatRate":8.1}]})", 1000, 81, 1081,
        { { 8.1, 1000, 81, 1081 } } },
    { "stacked_line_and_invoice_discount",
        R"({"discountPct":10,"items":[{"qty":1,"price":100,"vatRate":8.1,"discountPct":25}]})", 67.5, 5.47, 72.97,
        { { 8.1, 67.5, 5.47, 72.97 } }, 7.5, 25 },
    { "included_99_95", R"({"vatIncluded":true,"items":[{"qty":1,"price":99.95,"vatRate":8.1}]})", 92.46, 7.49, 99.95,
        { { 8.1, 92.46, 7.49, 99.95 } } },
    { "half_centime_1_005_rounds_up", R"({"items":[{"qty":1,"price":1.005,"vatRate":0}]})", 1.01, 0, 1.01,
        { { 0, 1.01, 0, 1.01 } } },
    { "two_rates_first_occurrence",
        R"({"items":[{"qty":1,"price":100,"vatRate":8.1},{"qty":1,"price":50,"vatRate":2.6}]})", 150, 9.4, 159.4,
        { { 8.1, 100, 8.1, 108.1 }, { 2.6, 50, 1.3, 51.3 } } },
    { "same_rate_summed_before_rounding",
        R"({"items":[{"qty":3,"price":0.335,"vatRate":8.1},{"qty":1,"price":0.005,"vatRate":8.1}]})", 1.01, 0.08, 1.09,
        { { 8.1, 1.01, 0.08, 1.09 } } },
    { "discount_as_text_and_clamped", R"({"discountPct":"150","items":[{"qty":2,"price":50,"vatRate":8.1}]})", 0, 0, 0,
        { { 8.1, 0, 0, 0 } }, 100, 0 },
    { "line_discount_over_100_capped", R"({"items":[{"qty":1,"price":80,"vatRate":0,"discountPct":250}]})", 0, 0, 0,
        { { 0, 0, 0, 0 } }, 0, 80 },
    { "text_quantities_and_bad_values",
        R"({"items":[{"qty":"2","price":"12.5","vatRate":0},{"qty":"abc","price":10,"vatRate":0},{"qty":null,"price":3}]})",
        25, 0, 25, { { 0, 25, 0, 25 }, { 8.1, 0, 0, 0 } } },
    { "rate_from_invoice_when_line_has_none",
        R"({"vatRate":2.6,"items":[{"qty":1,"price":100},{"qty":1,"price":100,"vatRate":""}]})", 200, 5.2, 205.2,
        { { 2.6, 200, 5.2, 205.2 } } },
    { "overflowing_product_counts_zero",
        R"({"items":[{"qty":1e200,"price":1e200,"vatRate":8.1},{"qty":1,"price":10,"vatRate":8.1}]})", 10, 0.81, 10.81,
        { { 8.1, 10, 0.81, 10.81 } } },
    { "overflowing_sum_counts_zero",
        R"({"items":[{"qty":1,"price":1.5e308,"vatRate":0},{"qty":1,"price":1.5e308,"vatRate":0}]})", 0, 0, 0,
        { { 0, 0, 0, 0 } } },
    { "overflowing_vat_counts_zero", R"({"items":[{"qty":1,"price":1.7e308,"vatRate":8.1}]})", 0, 0, 0,
        { { 8.1, 0, 0, 0 } } },
    { "imported_totals_win_over_lines",
        R"({"importedTotals":{"net":100,"vat":8.1,"gross":108.1},"items":[{"qty":3,"price":7,"vatRate":8.1}]})", 100,
        8.1, 108.1, { { 8.1, 100, 8.1, 108.1 } } },
    { "imported_remainder_to_dominant_base",
        R"({"importedTotals":{"net":1200.33,"vat":86.22,"gross":1286.55},"importedNetByRate":{"2.6":200.33,"8.1":1000},"items":[]})",
        1200.33, 86.22, 1286.55, { { 2.6, 200.33, 5.21, 205.54 }, { 8.1, 1000, 81.01, 1081.01 } } },
    { "imported_gross_as_text", R"({"importedTotals":{"net":"50","vat":"x","gross":"54.05"},"items":[]})", 50, 0, 54.05,
        { { 8.1, 50, 0, 54.05 } } },
};

// Each kCases entry becomes one named instance of this fixture through INSTANTIATE_TEST_SUITE_P.
class CalcInvoiceTest : public testing::TestWithParam<Case> { };

TEST_P(CalcInvoiceTest, ComputesTotals)
{
    const Case& c = GetParam();
    Totals totals = calcInvoice(parse(c.invoice), kConfig);
    EXPECT_DOUBLE_EQ(totals.sub, c.sub);
    EXPECT_DOUBLE_EQ(totals.vat, c.vat);
    EXPECT_DOUBLE_EQ(totals.total, c.total);
    // ASSERT stops the test on a length mismatch, so the loop below never indexes past the shorter
    // breakdown.
    ASSERT_EQ(totals.byRate.size(), c.byRate.size());
    for (std::size_t i = 0; i < c.byRate.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(totals.byRate[i].rate, c.byRate[i].rate);
        EXPECT_DOUBLE_EQ(totals.byRate[i].net, c.byRate[i].net);
        EXPECT_DOUBLE_EQ(totals.byRate[i].vat, c.byRate[i].vat);
        EXPECT_DOUBLE_EQ(totals.byRate[i].gross, c.byRate[i].gross);
    }
    // Imported totals carry no discount figures in their record form, so the discount fields are
    // only compared for computed totals.
    if (!totals.imported) {
        EXPECT_DOUBLE_EQ(totals.discountAmount, c.discountAmount);
        EXPECT_DOUBLE_EQ(totals.lineDiscountAmount, c.lineDiscountAmount);
    }
    // Required even of the overflow cases, whose infinite products or sums are expected to count
    // as zero.
    EXPECT_TRUE(std::isfinite(totals.total));
}

// The lambda turns each case's name into the test name, so a failure names its case, for example
// Cases/CalcInvoiceTest.ComputesTotals/included_99_95.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcInvoiceTest, testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(CalcInvoice, RateAndMultiFlags)
{
    // With one rate in use, rate reports that line rate, 2.6, rather than the invoice's 7.7.
    Totals single = calcInvoice(parse(R"({"vatRate":7.7,"items":[{"qty":1,"price":1,"vatRate":2.6}]})"), kConfig);
    EXPECT_DOUBLE_EQ(single.rate, 2.6);
    EXPECT_FALSE(single.isMulti);

    Totals multi = calcInvoice(
        parse(R"({"vatRate":7.7,"items":[{"qty":1,"price":1,"vatRate":2.6},{"qty":1,"price":1,"vatRate":0}]})"),
        kConfig);
    // With two distinct line rates the headline rate falls back to the invoice-level 7.7 and
    // isMulti is set.
    EXPECT_DOUBLE_EQ(multi.rate, 7.7);
    EXPECT_TRUE(multi.isMulti);

    // Fallback chain: invoice, then profile, then 8.1.
    EXPECT_DOUBLE_EQ(calcInvoice(parse(R"({"items":[{"qty":1,"price":1}]})"), Json { { "vatRate", 3.8 } }).rate, 3.8);
    // A null invoice rate and an empty profile leave only the built-in 8.1.
    EXPECT_DOUBLE_EQ(calcInvoice(parse(R"({"vatRate":null,"items":[{"qty":1,"price":1}]})"), Json()).rate, 8.1);
}

TEST(CalcInvoice, CreditNoteKeepsMagnitudesAndSign)
{
    Json invoice = parse(R"({"items":[{"qty":1,"price":1000,"vatRate":8.1}]})");
    Json credit = invoice;
    credit["kind"] = "credit_note";
    Totals a = calcInvoice(invoice, kConfig);
    Totals b = calcInvoice(credit, kConfig);
    EXPECT_EQ(a.sign, 1);
    EXPECT_EQ(b.sign, -1);
    // The credit note keeps positive magnitudes; its direction lives only in sign.
    EXPECT_DOUBLE_EQ(b.total, a.total);
    EXPECT_DOUBLE_EQ(b.vat, a.vat);
    // Only the display applies the sign: total × -1 formats with a leading minus and a thousands
    // separator.
    EXPECT_EQ(fenira::util::fmtMoneySigned(b.total * b.sign), "\u2212CHF 1\u2019081.00");
}

TEST(CalcInvoice, MissingInvoiceOrItemsGivesEmptyTotals)
{
    // Null, an empty object, a non-array items field and a top-level array all count as no
    // invoice.
    for (const char* text : { "null", "{}", R"({"items":"x"})", "[]" }) {
        SCOPED_TRACE(text);
        Totals totals = calcInvoice(parse(text), kConfig);
        EXPECT_EQ(totals.kind, TotalsKind::Empty);
        // The Empty record form holds only the base keys, with rate 0 and an empty byRate; isMulti
        // and the discount keys are absent.
        EXPECT_EQ(fenira::util::jsonStringify(totalsToJson(totals)),
            R"({"sub":0,"vat":0,"total":0,"rate":0,"byRate":{},"sign":1})");
    }
}

TEST(CalcInvoice, RecordForms)
{
    Totals computed = calcInvoice(
        parse(
            R"({"discountPct":10,"items":[{"qty":1,"price":100,"vatRate":8.1,"discountPct":25},{"qty":1,"price":10,"vatRate":0}]})"),
        kConfig);
    // Trace: line one 100 less 25% is 75, line two 10; the 10% invoice discount takes 8.5 off 85,
    // leaving 67.5 at 8.1% and 9 at 0%, so sub 76.5, VAT 5.47, total 81.97. The discount keys
    // appear in this computed form.
    EXPECT_EQ(fenira::util::jsonStringify(totalsToJson(computed)),
        R"({"sub":76.5,"vat":5.47,"total":81.97,"rate":8.1,"byRate":{"0":{"net":9,"vat":0,"gross":9},"8.1":{"net":67.5,"vat":5.47,"gross":72.97}},)"
        R"("sign":1,"isMulti":true,"discountPct":10,"discountAmount":8.5,"lineDiscountAmount":25})");

    Totals imported = calcInvoice(
        parse(R"({"kind":"credit_note","importedTotals":{"net":100,"vat":8.1,"gross":108.1},"items":[]})"), kConfig);
    // The imported form drops the discount keys, adds imported:true and keeps sign -1 for the
    // credit note while the amounts stay positive.
    EXPECT_EQ(fenira::util::jsonStringify(totalsToJson(imported)),
        R"({"sub":100,"vat":8.1,"total":108.1,"rate":8.1,"byRate":{"8.1":{"net":100,"vat":8.1,"gross":108.1}},"sign":-1,"isMulti":false,"imported":true})");
}

TEST(CalcInvoice, ImportedTieGoesToEarlierRate)
{
    // Equal bases: the earlier rate takes the remainder (-0.01).
    Totals totals = calcInvoice(
        parse(
            R"({"importedTotals":{"net":200,"vat":10.69,"gross":210.69},"importedNetByRate":{"8.1":100,"2.6":100},"items":[]})"),
        kConfig);
    ASSERT_EQ(totals.byRate.size(), 2u);
    // Trace: 100 at 8.1% and 100 at 2.6% give 8.10 + 2.60 = 10.70, one centime over the imported
    // 10.69, so the first-listed 8.1 drops to 8.09 and its gross to 108.09.
    EXPECT_DOUBLE_EQ(totals.byRate[0].vat, 8.09);
    EXPECT_DOUBLE_EQ(totals.byRate[0].gross, 108.09);
    EXPECT_DOUBLE_EQ(totals.byRate[1].vat, 2.6);
    EXPECT_TRUE(totals.isMulti);
    EXPECT_DOUBLE_EQ(totals.rate, 8.1);
}

TEST(CalcInvoice, ImportedIgnoredWhenGrossNotNumeric)
{
    Totals totals = calcInvoice(
        parse(R"({"importedTotals":{"net":1,"vat":1,"gross":"abc"},"items":[{"qty":1,"price":10,"vatRate":0}]})"),
        kConfig);
    // A non-numeric gross makes calcInvoice ignore importedTotals entirely and compute from the
    // 10.00 line; numeric text such as "54.05" is accepted elsewhere.
    EXPECT_FALSE(totals.imported);
    EXPECT_DOUBLE_EQ(totals.total, 10);
}

// Random invoices: every rate adds up to the centime and the invoice totals agree within half a centime.
TEST(CalcInvoice, RandomInvoicesAddUpToTheCentime)
{
    // The fixed seed makes the 3000 generated invoices the same on every run, and SCOPED_TRACE
    // prints the failing one, so a failure can be reproduced.
    std::mt19937 random(20260611);
    const double rates[] = { 0, 2.5, 2.6, 3.7, 3.8, 7.7, 8.1 };
    // Rounds to whole centimes so the per-rate sum below is checked in exact integer arithmetic.
    auto centimes = [](double x) { return std::llround(x * 100); };
    // A tolerance of a thousandth of a centime absorbs the binary representation error of decimal
    // amounts such as 72.97.
    auto isWholeCentime = [](double x) { return std::fabs(x * 100 - std::round(x * 100)) < 1e-3; };
    for (int round = 0; round < 3000; ++round) {
        Json invoice = { { "vatIncluded", random() % 2 == 0 }, { "items", Json::array() } };
        if (random() % 3 == 0)
            invoice["discountPct"] = static_cast<double>(random() % 10000) / 100;
        int lines = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            // Quantities from 0 to 999.99 and prices from 0 to 99999.99, both with two decimals,
            // at one of the seven rates.
            Json line = { { "qty", static_cast<double>(random() % 100000) / 100 },
                { "price", static_cast<double>(random() % 10000000) / 100 }, { "vatRate", rates[random() % 7] } };
            if (random() % 4 == 0)
                line["discountPct"] = static_cast<double>(1 + random() % 10000) / 100;
            invoice["items"].push_back(line);
        }
        Totals totals = calcInvoice(invoice, kConfig);
        SCOPED_TRACE(fenira::util::jsonStringify(invoice));
        for (const auto& entry : totals.byRate) {
            ASSERT_TRUE(isWholeCentime(entry.net) && isWholeCentime(entry.vat) && isWholeCentime(entry.gross));
            ASSERT_EQ(centimes(entry.net) + centimes(entry.vat), centimes(entry.gross));
        }
        // sub + VAT may miss total through rounding, but by less than half a centime.
        ASSERT_LT(std::fabs(totals.sub + totals.vat - totals.total), 0.005);
        // Discounts never push the subtotal below zero, even a 100% line discount combined with an
        // invoice discount.
        ASSERT_GE(totals.sub, 0);
    }
}

TEST(LineHelpers, NetDiscountAndCode)
{
    // Without a discount lineNet returns the raw product, 1.005 here, leaving rounding to the
    // per-rate sum.
    EXPECT_DOUBLE_EQ(lineNet(parse(R"({"qty":3,"price":0.335})")), 3 * 0.335); // unrounded without a discount
    // With a discount the result is rounded: 10.01 at 50% is 5.005, which comes back as 5.01.
    EXPECT_DOUBLE_EQ(lineNet(parse(R"({"qty":1,"price":10.01,"discountPct":50})")), 5.01);
    // An infinite product counts as zero, which is how overflowing_product_counts_zero drops that
    // line.
    EXPECT_DOUBLE_EQ(lineNet(parse(R"({"qty":1e200,"price":1e200})")), 0);
    // The percentage accepts numeric text, is clamped to 0..100, and a non-finite value counts as
    // 0.
    EXPECT_DOUBLE_EQ(lineDiscountPct(parse(R"({"discountPct":"12.5"})")), 12.5);
    EXPECT_DOUBLE_EQ(lineDiscountPct(parse(R"({"discountPct":-3})")), 0);
    EXPECT_DOUBLE_EQ(lineDiscountPct(parse(R"({"discountPct":"Infinity"})")), 0);
    EXPECT_DOUBLE_EQ(lineDiscountPct(parse(R"({"discountPct":120})")), 100);

    // Codes are trimmed of surrounding spaces and numbers are turned into text.
    EXPECT_EQ(lineCode(parse(R"({"code":"  A-1  "})")), "A-1");
    EXPECT_EQ(lineCode(parse(R"({"code":123})")), "123");
    EXPECT_EQ(lineCode(parse(R"({})")), "");
    // The cut keeps 39 x plus the two-byte é and drops zzz, so the multibyte character is not
    // split.
    EXPECT_EQ(lineCode(Json { { "code", std::string(39, 'x') + "\xC3\xA9zzz" } }), std::string(39, 'x') + "\xC3\xA9");

    // Any code that is not blank after trimming is enough; empty and space-only codes do not
    // count.
    EXPECT_TRUE(invoiceHasCodes(parse(R"({"items":[{"code":""},{"code":" K "}]})")));
    EXPECT_FALSE(invoiceHasCodes(parse(R"({"items":[{"code":"  "}]})")));
    // One line with a non-zero discount is enough; a 0% discount or a non-array items field count
    // as none.
    EXPECT_TRUE(invoiceHasLineDiscounts(parse(R"({"items":[{},{"discountPct":5}]})")));
    EXPECT_FALSE(invoiceHasLineDiscounts(parse(R"({"items":[{"discountPct":0}]})")));
    EXPECT_FALSE(invoiceHasLineDiscounts(parse(R"({"items":null})")));
}

TEST(RenderVATBreakdown, RowsAscendingWithSign)
{
    Totals totals = calcInvoice(
        parse(
            R"({"kind":"credit_note","items":[{"qty":1,"price":100,"vatRate":8.1},{"qty":1,"price":50,"vatRate":2.6}]})"),
        kConfig);
    // Rows come out by ascending rate, 2.6 before 8.1, although byRate keeps first-occurrence
    // order, and each amount is multiplied by the sign passed in.
    auto rows = renderVATBreakdown(totals, totals.sign, "en");
    ASSERT_EQ(rows.size(), 2u);
    std::string word = fenira::i18n::t("en", "invoice.vat");
    EXPECT_EQ(rows[0].label, word + " 2.6%");
    EXPECT_EQ(rows[1].label, word + " 8.1%");
    EXPECT_DOUBLE_EQ(rows[0].amount, -1.3);
    EXPECT_EQ(rows[1].amountText, "\u2212CHF 8.10");
    // Empty totals give no rows at all.
    EXPECT_TRUE(renderVATBreakdown(calcInvoice(Json(), kConfig), 1, "en").empty());
}

// Due dates and instalments use the shared calendar helpers; these are the cases invoicing relies on.
TEST(DateHelpers, InvoiceDueDates)
{
    fenira::util::CalendarDate today { 2026, 12, 15 };
    EXPECT_EQ(fenira::util::addDays("2026-03-20", 30, today), "2026-04-19"); // across the change to summer time
    // Month arithmetic clamps to the last day of the shorter month: 31 January plus one month is
    // 28 February, or the 29th in the leap year 2028.
    EXPECT_EQ(fenira::util::addMonths("2026-01-31", 1, today), "2026-02-28");
    EXPECT_EQ(fenira::util::addMonths("2028-01-31", 1, today), "2028-02-29");
    // Unparseable and empty start dates both fall back to the today passed in.
    EXPECT_EQ(fenira::util::addDays("not a date", 0, today), "2026-12-15");
    EXPECT_EQ(fenira::util::addMonths("", 1, today), "2026-12-15");
}

}
