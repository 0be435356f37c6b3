/*
 * Checks the VAT summary: computeAccountingData gathers one year's or quarter's invoices and
 * credit notes into per-rate figures under the effective or saldo method, and vatCsv turns that
 * same VatData into a semicolon-separated report of code rows followed by per-document details.
 * Helpers build one-line documents and a State holding only config and invoices, so each test
 * names just its documents and settings.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/accounting/accounting.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::accounting;

namespace {

// Unlike the statements helper, the number is the id itself and the VAT rate is a parameter.
Json document(const char* id, const char* date, double net, double rate, Json extra = Json::object())
{
    Json out = { { "id", id }, { "number", id }, { "date", date }, { "status", "open" },
        { "items",
            Json::array({ { { "description", "Work" }, { "qty", 1 }, { "price", net }, { "vatRate", rate } } }) } };
    for (auto& [key, value] : extra.items())
        out[key] = value;
    return out;
}

// Overrides are merged onto the CHF, 8.1 % base, e.g. vatMethod and saldoRate.
State withInvoices(Json invoices, Json config = Json::object())
{
    State state;
    state.config = { { "currency", "CHF" }, { "vatRate", 8.1 } };
    for (auto& [key, value] : config.items())
        state.config[key] = value;
    state.invoices = std::move(invoices);
    return state;
}

}

TEST(ComputeAccountingData, CreditNotesSubtractWithinTheQuarter)
{
    // Q2 2026 holds F-1 (net 100) and NC-1 (net 20, 30 June); F-2 on 1 July, template T-1 and
    // 2025's F-3 stay out. Net 100 - 20 = 80, VAT 8.1 - 1.62 = 6.48.
    State state = withInvoices(Json::array({ document("F-1", "2026-05-10", 100, 8.1, { { "status", "paid" } }),
        document("NC-1", "2026-06-30", 20, 8.1, { { "kind", "credit_note" } }), document("F-2", "2026-07-01", 999, 8.1),
        document("T-1", "2026-05-01", 50, 8.1, { { "isTemplate", true } }), document("F-3", "2025-05-01", 50, 8.1) }));
    VatData data = computeAccountingData(state, 2026, 2);
    ASSERT_EQ(data.rates.size(), 1u);
    EXPECT_EQ(data.rates[0].codeBase, "301");
    EXPECT_EQ(data.rates[0].codeVat, "302");
    EXPECT_EQ(data.rates[0].rateText, "8.1");
    EXPECT_NEAR(data.rates[0].net, 80, 1e-9);
    EXPECT_NEAR(data.rates[0].vat, 6.48, 1e-9);
    EXPECT_NEAR(data.taxableNet, 80, 1e-9);
    EXPECT_NEAR(data.totalVAT, 6.48, 1e-9);
    EXPECT_EQ(data.method, "effective");
    EXPECT_EQ(data.invCount, 1);
    EXPECT_EQ(data.cnCount, 1);
    ASSERT_EQ(data.docs.size(), 2u);
    // Documents keep date order, F-1 before NC-1.
    EXPECT_EQ((*data.docs[0])["id"], "F-1");
    // Quarter 0, and any value outside 1-4, is the full year.
    EXPECT_EQ(computeAccountingData(state, 2026, 0).invCount, 2);
    EXPECT_EQ(computeAccountingData(state, 2026, 7).invCount, 2);
}

TEST(ComputeAccountingData, ZeroRatedTurnoverAndBothMethods)
{
    // A 0 % invoice of 500 and an 8.1 % invoice of 1000, both in Q1.
    Json invoices = Json::array({ document("F-1", "2026-03-01", 500, 0), document("F-2", "2026-03-02", 1000, 8.1) });
    VatData effective = computeAccountingData(withInvoices(invoices), 2026, 1);
    // Gross 500 + 1081 = 1581; the zero-rated 500 counts as exempt and is listed first, under code
    // 220.
    EXPECT_NEAR(effective.totalGross, 1581, 1e-9);
    EXPECT_NEAR(effective.taxableNet, 1000, 1e-9);
    EXPECT_NEAR(effective.exemptNet, 500, 1e-9);
    ASSERT_EQ(effective.rates.size(), 2u);
    EXPECT_EQ(effective.rates[0].codeBase, "220");
    EXPECT_NEAR(effective.totalVAT, 81, 1e-9);

    VatData saldo
        = computeAccountingData(withInvoices(invoices, { { "vatMethod", "saldo" }, { "saldoRate", 6.2 } }), 2026, 0);
    EXPECT_EQ(saldo.method, "saldo");
    // The saldo base is the taxable gross 1081 without the exempt 500; 1081 × 6.2 % = 67.022,
    // printed as 67.02, while the 81 charged on invoices is still reported.
    EXPECT_NEAR(saldo.saldoBase, 1081, 1e-9);
    EXPECT_NEAR(saldo.saldoVat, 67.022, 1e-9);
    EXPECT_EQ(fenira::util::toFixed(saldo.totalVAT, 2), "67.02");
    EXPECT_NEAR(saldo.totalVATCharged, 81, 1e-9);

    // The saldo method without a rate falls back to the effective method.
    VatData noRate = computeAccountingData(withInvoices(invoices, { { "vatMethod", "saldo" } }), 2026, 0);
    EXPECT_EQ(noRate.method, "effective");
    EXPECT_NEAR(noRate.totalVAT, 81, 1e-9);
}

TEST(VatCsv, CodeRowsDetailLinesAndNeutralisedCells)
{
    // NC-1 is a zero-rated credit note with an empty status; F-1's client name starts with "=" and
    // its notes hold a newline, a semicolon and quotes.
    State state = withInvoices(
        Json::array({ document("F-1", "2026-03-01", 1000, 8.1,
                          { { "clientSnapshot", { { "name", "=cmd|' /C calc'!A0" }, { "city", "Lugano" } } },
                              { "notes", "line one\nline two; \"quoted\"" } }),
            document("NC-1", "2026-03-05", 250, 0, { { "kind", "credit_note" }, { "status", "" } }) }));
    // With no clients on file, client columns come from the invoice's clientSnapshot.
    state.clients = Json::array();
    VatData data = computeAccountingData(state, 2026, 1);
    std::string csv = vatCsv(state, data, 2026, 1, "en");
    // Total gross 1081 - 250 = 831; the credit note appears as -250 under code 220 and leaves the
    // taxable 1000 unchanged.
    std::string expected
        = "\xEF\xBB\xBF"
          "# VAT summary \xE2\x80\x94 2026 \xC2\xB7 Q1\n"
          "Cifra AFC;Description;Taxable base (CHF);VAT (CHF)\n"
          "200;Total turnover (gross);831.00;\n"
          "299;Taxable turnover (net);1000.00;\n"
          "220 / \xE2\x80\x94;Zero rate / exempt 0%;-250.00;\n"
          "301 / 302;Standard rate 8.1%;1000.00;81.00\n"
          "399;Total VAT due;;81.00\n"
          "\n"
          "# Invoice and credit note details\n"
          "Date;Type;Number;Client;ClientCity;ClientVATNumber;Currency;Net;VAT;VATRate;Gross;Status;Notes\n";
    ASSERT_EQ(csv.substr(0, expected.size()), expected);
    std::string details = csv.substr(expected.size());
    // The name gains a leading apostrophe so spreadsheets read it as text; the newline becomes a
    // space and the notes field is quoted, with inner quotes doubled.
    EXPECT_NE(details.find("2026-03-01;INV;F-1;'=cmd|' /C calc'!A0;Lugano;;CHF;1000.00;81.00;8.1;1081.00;open;"
                           "\"line one line two; \"\"quoted\"\"\"\n"),
        std::string::npos)
        << details;
    // Credit notes are typed CN with negative amounts, and the empty status prints as open.
    EXPECT_NE(details.find("2026-03-05;CN;NC-1;;;;CHF;-250.00;0.00;0;-250.00;open;\n"), std::string::npos) << details;
    // Quarter 0 labels the whole year.
    EXPECT_EQ(vatPeriodFileLabel(2026, 0), "2026");
    EXPECT_EQ(vatPeriodFileLabel(2026, 3), "2026-Q3");
}

// A EUR invoice has no known CHF value: it stays out of the CHF codes, is named in the warnings as the journal
// names it, and its CSV detail line says EUR, not the book's currency.
TEST(ComputeAccountingData, ForeignCurrencyDocumentsStayOutOfTheCodes)
{
    // F-3's currency has spaces around it and still counts as CHF.
    State state = withInvoices(Json::array(
        { document("F-1", "2026-02-01", 100, 8.1), document("F-2", "2026-02-02", 1000, 8.1, { { "currency", "EUR" } }),
            document("F-3", "2026-02-03", 50, 8.1, { { "currency", " CHF " } }) }));
    state.clients = Json::array();
    VatData data = computeAccountingData(state, 2026, 1);
    ASSERT_EQ(data.rates.size(), 1u);
    // 100 + 50 = 150 net and 8.1 + 4.05 = 12.15 VAT; the EUR 1000 stays out and is not counted in
    // invCount.
    EXPECT_NEAR(data.rates[0].net, 150, 1e-9);
    EXPECT_NEAR(data.totalVAT, 12.15, 1e-9);
    EXPECT_EQ(data.invCount, 2);
    ASSERT_EQ(data.foreignDocs.size(), 1u);
    EXPECT_EQ((*data.foreignDocs[0])["id"], "F-2");
    ASSERT_EQ(data.warnings.size(), 1u);
    EXPECT_EQ(data.warnings[0],
        (Json { { "type", "foreign_currency_skipped" }, { "invoice", "F-2" }, { "currency", "EUR" } }));

    std::string csv = vatCsv(state, data, 2026, 1, "en");
    EXPECT_NE(csv.find("301 / 302;Standard rate 8.1%;150.00;12.15\n"), std::string::npos) << csv;
    // The foreign document's detail line keeps its own unconverted amounts.
    EXPECT_NE(csv.find("2026-02-02;INV;F-2;;;;EUR;1000.00;81.00;8.1;1081.00;open;\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2026-02-01;INV;F-1;;;;CHF;"), std::string::npos) << csv;
    EXPECT_LT(csv.find("F-1;"), csv.find("F-2;")) << "details by date";
}
