/*
 * Builds QR-bill data strings from the shared fixtures and compares them with the golden QRR
 * lines. Each case changes copies of the config, invoice or client and names the 1-based lines it
 * expects to differ. The expected text is made by patching goldenQrrLines and joining it, so every
 * unlisted line must stay as in the golden string. More tables cover when an invoice gets a
 * payment part at all, which IBAN it bills to, and the helpers for reference number, settled state
 * and seal.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "qrbill_fixtures.h"

using fenira::Json;
using namespace fenira::qrbill;
using namespace qrbill_test;

namespace {

struct GoldenCase {
    const char* name;
    // Receives copies made fresh for each case, so one case's changes never reach another.
    std::function<void(Json& config, Json& invoice, Json& client)> change;
    // Changes to the golden QR-IBAN lines: 1-based line number → text.
    std::vector<std::pair<int, std::string>> lines;
};

// Cut to 70 characters, this keeps the 69 'a' and the first two-byte character, which shows that
// the limit counts characters, not bytes.
const std::string kLongName = std::string(69, 'a') + "\xC3\xA9\xC3\xBC" + "zz"; // 73 characters, 75 bytes

const GoldenCase kGolden[] = {
    { "qr_iban_gives_qrr", [](Json&, Json&, Json&) {}, {} },
    { "iban_only_gives_scor", [](Json& c, Json&, Json&) { c["qrIban"] = ""; },
        { { 4, "CH9300762011623852957" }, { 28, "SCOR" }, { 29, "RF44F20260007" } } },
    { "include_qr_absent_still_qrr", [](Json&, Json& i, Json&) { i.erase("includeQR"); }, {} },
    { "number_too_long_for_scor_gives_non",
        [](Json& c, Json& i, Json&) {
            c["qrIban"] = "";
            // Both fields are set because the reference and the message use the issued number
            // whenever one exists.
            i["number"] = i["_issuedNumber"] = "ABCDEFGHIJKLMNOPQRSTUV";
        },
        { { 4, "CH9300762011623852957" }, { 28, "NON" }, { 29, "" }, { 30, "Fattura ABCDEFGHIJKLMNOPQRSTUV" } } },
    { "instalment_plan_leaves_amount_empty",
        [](Json&, Json& i, Json&) {
            i["paymentSchedule"] = { { "enabled", true }, { "count", 2 },
                { "installments", Json::array({ { { "amount", 540.5 } }, { { "amount", 540.5 } } }) } };
        },
        { { 19, "" } } },
    { "disabled_plan_keeps_amount",
        [](Json&, Json& i, Json&) {
            i["paymentSchedule"] = { { "enabled", false }, { "installments", Json::array({ Json::object() }) } };
        },
        {} },
    { "no_client_leaves_debtor_empty", [](Json&, Json&, Json& cl) { cl = Json(); },
        { { 21, "" }, { 22, "" }, { 23, "" }, { 24, "" }, { 25, "" }, { 26, "" }, { 27, "" } } },
    { "client_without_name_leaves_debtor_empty", [](Json&, Json&, Json& cl) { cl["name"] = ""; },
        { { 21, "" }, { 22, "" }, { 23, "" }, { 24, "" }, { 25, "" }, { 26, "" }, { 27, "" } } },
    { "german_client_reads_rechnung", [](Json&, Json&, Json& cl) { cl["preferredLang"] = "de"; },
        { { 30, "Rechnung F-2026-0007" } } },
    { "print_language_wins",
        [](Json&, Json& i, Json& cl) {
            cl["preferredLang"] = "de";
            i["printLang"] = "fr";
        },
        { { 30, "Facture F-2026-0007" } } },
    { "renumbered_keeps_issued_reference", [](Json&, Json& i, Json&) { i["number"] = "F-2026-0099"; }, {} },
    { "draft_without_issued_number_uses_number",
        [](Json&, Json& i, Json&) {
            i.erase("_issuedNumber");
            i["number"] = "F-2026-0012";
        },
        { { 29, "000000000000000000202600126" }, { 30, "Fattura F-2026-0012" } } },
    { "non_ascii_names_cut_by_character",
        [](Json& c, Json&, Json& cl) {
            // A creditor name of 80 x plus a four-byte character is cut to 70 x. The 36-character
            // town loses its last 'c' at 35 characters and keeps the four-byte one whole.
            c["name"] = std::string(80, 'x') + "\xF0\x9F\x98\x80";
            cl["name"] = kLongName;
            cl["city"] = std::string(34, 'b') + "\xF0\x9F\x98\x80" + "c";
        },
        { { 6, std::string(70, 'x') }, { 22, std::string(69, 'a') + "\xC3\xA9" },
            { 26, std::string(34, 'b') + "\xF0\x9F\x98\x80" } } },
    { "numbers_stored_as_numbers",
        [](Json& c, Json&, Json& cl) {
            // A numeric zip and house number must print the same text as their string forms.
            c["zip"] = 6900;
            cl["number"] = 12;
        },
        {} },
    { "defaults_country_and_currency",
        [](Json& c, Json&, Json& cl) {
            // Missing or empty values fall back to CH and CHF, so the golden lines stay unchanged.
            c.erase("country");
            c["currency"] = "";
            cl["country"] = "";
        },
        {} },
    { "invoice_currency_wins", [](Json&, Json& i, Json&) { i["currency"] = "EUR"; }, { { 20, "EUR" } } },
    { "vat_included_total",
        [](Json&, Json& i, Json&) {
            i["vatIncluded"] = true;
            // With VAT included the price is already the total, so 99.95 stays 99.95, whereas the
            // default 1000 is raised by 8.1 percent to 1081.00.
            i["items"][0]["price"] = 99.95;
        },
        { { 19, "99.95" } } },
};

class GoldenPayload : public testing::TestWithParam<GoldenCase> { };

TEST_P(GoldenPayload, MatchesLineByLine)
{
    const GoldenCase& c = GetParam();
    Json cfg = config();
    Json inv = invoice();
    Json cl = client();
    c.change(cfg, inv, cl);
    std::vector<std::string> expected = goldenQrrLines();
    // number - 1 turns the 1-based data-string line into a vector index.
    for (const auto& [number, text] : c.lines)
        expected[static_cast<std::size_t>(number - 1)] = text;

    // Italian is the fallback, so the golden "Fattura" message stays unless the invoice or the
    // client names another language.
    std::string lang = fenira::i18n::resolvePrintLang(inv, cl, "it");
    std::string payload = buildQRBillPayload(inv, cfg, cl, lang);
    EXPECT_EQ(payload, join(expected));
    EXPECT_NE(payload.back(), '\n');
    // Thirty line feeds and none at the end give exactly 31 lines.
    EXPECT_EQ(std::count(payload.begin(), payload.end(), '\n'), 30);
    // Every golden case must also leave the invoice eligible for a payment part.
    EXPECT_TRUE(invoiceUsesQRBill(inv, cfg));
}

// The names come from each case and end up in gtest test names, so they stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenPayload, testing::ValuesIn(kGolden), [](const auto& info) { return std::string(info.param.name); });

TEST(BuildQRBillPayload, GoldenPayloadsValidate)
{
    Json cfg = config();
    EXPECT_TRUE(validateQRBillPayload(buildQRBillPayload(invoice(), cfg, client(), "it")).ok);
    cfg["qrIban"] = "";
    auto scor = validateQRBillPayload(buildQRBillPayload(invoice(), cfg, client(), "it"));
    EXPECT_TRUE(scor.ok) << (scor.errors.empty() ? "" : scor.errors.front().message);
}

TEST(BuildQRBillPayload, LineFeedInClientNameShiftsLines)
{
    Json cl = client();
    // Three embedded line feeds turn 31 lines into 34, one over the maximum of 33. They also shift
    // every later field, so further rules fail as well.
    cl["name"] = "Rossi\nSA\nTicino\nSud";
    auto result = validateQRBillPayload(buildQRBillPayload(invoice(), config(), cl, "it"));
    EXPECT_FALSE(result.ok);
    std::vector<std::string> messages;
    for (const auto& error : result.errors)
        messages.push_back(error.message);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "too many lines (34, max 33)"), messages.end());
    EXPECT_GE(messages.size(), 3u);
}

struct UsesCase {
    const char* name;
    std::function<void(Json& config, Json& invoice)> change;
    bool uses;
};

// Each row changes one condition; the payment part is dropped for credit notes, paid invoices,
// totals that are not at least 0.01 after rounding, and a config with neither IBAN.
const UsesCase kUses[] = {
    { "ordinary_invoice", [](Json&, Json&) {}, true },
    { "include_qr_false", [](Json&, Json& i) { i["includeQR"] = false; }, false },
    { "include_qr_true", [](Json&, Json& i) { i["includeQR"] = true; }, true },
    { "credit_note", [](Json&, Json& i) { i["kind"] = "credit_note"; }, false },
    { "paid_invoice", [](Json&, Json& i) { i["status"] = "paid"; }, false },
    { "negative_total", [](Json&, Json& i) { i["items"][0]["price"] = -10; }, false },
    // The standard admits 0.01 to 999999999.99: a zero total gets no payment part.
    { "zero_total", [](Json&, Json& i) { i["items"][0]["price"] = 0; }, false },
    { "total_rounds_to_zero",
        [](Json&, Json& i) {
            i["items"][0]["price"] = 0.004;
            i["items"][0]["vatRate"] = 0;
        },
        false },
    { "one_centime",
        [](Json&, Json& i) {
            i["items"][0]["price"] = 0.01;
            i["items"][0]["vatRate"] = 0;
        },
        true },
    { "overflowing_line",
        [](Json&, Json& i) {
            i["items"][0]["qty"] = 1e200;
            // The product, 1e400, exceeds the double range, so the line total is not finite and no
            // payment part results.
            i["items"][0]["price"] = 1e200;
        },
        false },
    { "no_iban_at_all",
        [](Json& c, Json&) {
            c["iban"] = "";
            c["qrIban"] = "";
        },
        false },
    { "only_qr_iban", [](Json& c, Json&) { c["iban"] = ""; }, true },
};

TEST(InvoiceUsesQRBill, Table)
{
    for (const auto& c : kUses) {
        SCOPED_TRACE(c.name);
        Json cfg = config();
        Json inv = invoice();
        c.change(cfg, inv);
        EXPECT_EQ(invoiceUsesQRBill(inv, cfg), c.uses);
    }
    // An empty invoice never qualifies.
    EXPECT_FALSE(invoiceUsesQRBill(Json(), config()));
}

TEST(BillingIban, FollowsIncludeQR)
{
    Json cfg = config();
    Json inv = invoice();
    // The QR-IBAN is used unless includeQR is false, including for an empty invoice. With
    // includeQR false the ordinary IBAN is used, and if it is empty the QR-IBAN is the fallback.
    EXPECT_EQ(billingIban(cfg, inv), "CH4431999123000889012");
    EXPECT_EQ(billingIban(cfg, Json()), "CH4431999123000889012");
    inv["includeQR"] = false;
    EXPECT_EQ(billingIban(cfg, inv), "CH9300762011623852957");
    cfg["iban"] = "";
    EXPECT_EQ(billingIban(cfg, inv), "CH4431999123000889012");
    cfg["qrIban"] = nullptr;
    EXPECT_EQ(billingIban(cfg, inv), "");
}

TEST(InvoiceHelpers, RefNumberSettledSeal)
{
    Json inv = invoice();
    inv["number"] = "F-2026-0099";
    // Prefers _issuedNumber and falls back to number only when that is empty; an object with
    // neither gives "".
    EXPECT_EQ(fenira::model::invoiceRefNumber(inv), "F-2026-0007");
    inv["_issuedNumber"] = "";
    EXPECT_EQ(fenira::model::invoiceRefNumber(inv), "F-2026-0099");
    EXPECT_EQ(fenira::model::invoiceRefNumber(Json::object()), "");

    EXPECT_FALSE(invoiceIsSettled(inv));
    inv["status"] = "paid";
    EXPECT_TRUE(invoiceIsSettled(inv));
    // A paid credit note does not count as settled.
    inv["kind"] = "credit_note";
    EXPECT_FALSE(invoiceIsSettled(inv));

    // The seal stays on unless includeSeal is false.
    EXPECT_TRUE(invoiceUsesSeal(inv));
    inv["includeSeal"] = false;
    EXPECT_FALSE(invoiceUsesSeal(inv));
}

}
