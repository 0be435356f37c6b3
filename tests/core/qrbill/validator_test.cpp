/*
 * Checks validateQRBillPayload rule by rule: each case edits lines of the golden QRR data string
 * and expects either no error or exactly one error with a given message and code. Shape tests then
 * cover empty input, too few and too many lines, CR LF endings, the JSON record from
 * validationToJson, and bytes that are not valid UTF-8.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/qrbill/qrbill.h"
#include "qrbill_fixtures.h"

using namespace fenira::qrbill;
using namespace qrbill_test;

namespace {

struct Edit {
    int line; // 1-based
    std::string text;
};

struct Case {
    const char* name;
    std::vector<Edit> edits;
    // The error expected among the results; nullptr: the payload must pass.
    const char* message;
    // Stays nullptr in passing cases, where no code is compared.
    const char* code = nullptr;
};

// k71 and k141 are one past the limits of 70 and 140.
const std::string k71(71, 'n');
const std::string k141(141, 'm');
// Must pass, so the length limits count characters, not bytes.
const std::string kAccented70 = std::string(68, 'e') + "\xC3\xA9\xC3\xA8"; // 70 characters, 72 bytes

// One row per rule, failing and passing, each an edit of a valid QR-IBAN data string.
const Case kCases[] = {
    { "valid_qrr", {}, nullptr },
    { "header_spc", { { 1, "SPX" } }, "line 1 must be SPC, got: SPX", "header" },
    { "header_version", { { 2, "0100" } }, "line 2 must be 0200, got: 0100", "header" },
    { "header_coding", { { 3, "2" } }, "line 3 must be 1, got: 2", "header" },
    { "iban_lower_case", { { 4, "ch4431999123000889012" } }, "line 4 invalid IBAN: ch4431999123000889012", "iban" },
    { "iban_other_country", { { 4, "DE89370400440532013000" } }, "line 4 invalid IBAN: DE89370400440532013000",
        "iban" },
    { "iban_liechtenstein_with_scor", { { 4, "LI21088100002324013AA" }, { 28, "SCOR" }, { 29, "RF44F20260007" } },
        nullptr },
    { "creditor_type", { { 5, "K" } }, "line 5 must be S, got: K", "creditor" },
    { "creditor_name_required", { { 6, "" } }, "line 6 creditor name is required", "creditor" },
    { "creditor_name_too_long", { { 6, k71 } }, "line 6 creditor name too long (71, max 70)", "creditor" },
    { "creditor_name_70_accented_passes", { { 6, kAccented70 } }, nullptr },
    { "creditor_name_e_acute_passes", { { 6, "Caf\xC3\xA9 du Lac S\xC3\xA0rl" } }, nullptr },
    { "creditor_street_too_long", { { 7, k71 } }, "line 7 creditor street too long (71, max 70)", "creditor" },
    { "creditor_building_too_long", { { 8, std::string(17, '1') } },
        "line 8 creditor building number too long (17, max 16)", "creditor" },
    { "creditor_postal_code_required", { { 9, "" } }, "line 9 creditor postal code is required", "creditor" },
    { "creditor_postal_code_too_long", { { 9, std::string(17, '6') } },
        "line 9 creditor postal code too long (17, max 16)", "creditor" },
    { "creditor_town_required", { { 10, " " } }, "line 10 creditor town is required", "creditor" },
    { "creditor_town_too_long", { { 10, std::string(36, 't') } }, "line 10 creditor town too long (36, max 35)",
        "creditor" },
    { "creditor_country", { { 11, "ch" } }, "line 11 creditor country must be two upper-case letters, got: ch",
        "creditor" },
    { "ultimate_creditor_filled", { { 15, "X" } }, "line 15 must be empty (ultimate creditor), got: X",
        "ultimate_creditor" },
    { "amount_one_decimal", { { 19, "1234.5" } }, "line 19 invalid amount: 1234.5", "amount" },
    { "amount_ten_digits", { { 19, "1234567890.00" } }, "line 19 invalid amount: 1234567890.00", "amount" },
    { "amount_comma", { { 19, "1081,00" } }, "line 19 invalid amount: 1081,00", "amount" },
    { "amount_zero", { { 19, "0.00" } }, "line 19 amount must be at least 0.01, got: 0.00", "amount" },
    { "amount_empty_passes", { { 19, "" } }, nullptr },
    { "amount_one_centime_passes", { { 19, "0.01" } }, nullptr },
    { "amount_maximum_passes", { { 19, "999999999.99" } }, nullptr },
    { "currency", { { 20, "USD" } }, "line 20 currency must be CHF or EUR, got: USD", "currency" },
    { "currency_eur_passes", { { 20, "EUR" } }, nullptr },
    { "debtor_type", { { 21, "X" } }, "line 21 debtor address type must be empty, S or K, got: X", "debtor" },
    { "debtor_name_required", { { 22, "" } }, "line 22 debtor name is required", "debtor" },
    { "debtor_postal_code_required", { { 25, "" } }, "line 25 debtor postal code is required", "debtor" },
    { "debtor_town_required", { { 26, "" } }, "line 26 debtor town is required", "debtor" },
    { "debtor_country", { { 27, "Svizzera" } }, "line 27 debtor country must be two upper-case letters, got: Svizzera",
        "debtor" },
    { "debtor_absent_but_filled", { { 21, "" }, { 23, "" }, { 24, "" }, { 25, "" }, { 26, "" }, { 27, "" } },
        "line 22 must be empty without debtor, got: Rossi SA", "debtor" },
    { "debtor_absent_passes", { { 21, "" }, { 22, "" }, { 23, "" }, { 24, "" }, { 25, "" }, { 26, "" }, { 27, "" } },
        nullptr },
    { "reference_type", { { 4, "CH9300762011623852957" }, { 28, "ABC" } },
        "line 28 reference type must be QRR, SCOR or NON, got: ABC", "reference" },
    { "qr_reference_26_digits", { { 29, "00000000000000000020260007" } },
        "line 29 QR reference must be 27 digits, got: 00000000000000000020260007", "reference" },
    { "scor_malformed", { { 4, "CH9300762011623852957" }, { 28, "SCOR" }, { 29, "RF4" } },
        "line 29 invalid creditor reference: RF4", "reference" },
    { "scor_passes", { { 4, "CH9300762011623852957" }, { 28, "SCOR" }, { 29, "RF18539007547034" } }, nullptr },
    { "non_with_reference", { { 4, "CH9300762011623852957" }, { 28, "NON" }, { 29, "123" } },
        "line 29 must be empty with NON, got: 123", "reference" },
    { "non_passes", { { 4, "CH9300762011623852957" }, { 28, "NON" }, { 29, "" } }, nullptr },
    { "message_too_long", { { 30, k141 } }, "line 30 unstructured message too long (141, max 140)", "message" },
    { "message_140_passes", { { 30, std::string(140, 'm') } }, nullptr },
    { "trailer", { { 31, "END" } }, "line 31 must be EPD, got: END", "trailer" },
    { "billing_information_too_long", { { 32, k141 } }, "line 32 billing information too long (141, max 140)",
        "billing_info" },
    { "billing_information_passes", { { 32, "//S1/10/F-2026-0007" } }, nullptr },
    { "qr_iban_with_scor", { { 28, "SCOR" }, { 29, "RF44F20260007" } }, "QR-IBAN requires QRR reference, got: SCOR",
        "qr_iban_reference" },
    { "iban_with_qrr", { { 4, "CH9300762011623852957" } }, "Non-QR-IBAN cannot use QRR reference",
        "qr_iban_reference" },
    { "charset_emoji", { { 6, "Muster \xF0\x9F\x98\x80 Sagl" } },
        "character outside the SIX Latin set: \"\xF0\x9F\x98\x80\"", "charset" },
    { "charset_tab", { { 23, "Via\tCantonale" } }, "character outside the SIX Latin set: \"\t\"", "charset" },
    { "charset_euro_sign", { { 30, "Fattura \xE2\x82\xAC" } }, "character outside the SIX Latin set: \"\xE2\x82\xAC\"",
        "charset" },
    { "charset_latin1_passes",
        { { 23,
            "\xC3\x84u\xC3\x9F"
            "ere Stra\xC3\x9F"
            "e \xC3\xBF" } },
        nullptr },
};

class ValidateQRBillPayload : public testing::TestWithParam<Case> { };

TEST_P(ValidateQRBillPayload, Rule)
{
    const Case& c = GetParam();
    std::vector<std::string> lines = goldenQrrLines();
    for (const auto& edit : c.edits) {
        if (static_cast<std::size_t>(edit.line) > lines.size())
            lines.resize(static_cast<std::size_t>(edit.line));
        lines[static_cast<std::size_t>(edit.line - 1)] = edit.text;
    }
    QRBillValidation result = validateQRBillPayload(join(lines));
    if (!c.message) {
        EXPECT_TRUE(result.ok);
        for (const auto& error : result.errors)
            ADD_FAILURE() << error.message;
        return;
    }
    EXPECT_FALSE(result.ok);
    // A single edit breaks exactly one rule.
    ASSERT_EQ(result.errors.size(), 1u) << result.errors.front().message;
    EXPECT_EQ(result.errors.front().message, c.message);
    // The code string groups related messages, for example every creditor field under "creditor".
    EXPECT_EQ(result.errors.front().code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateQRBillPayload, testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateQRBillPayloadShape, EmptyAndLineCounts)
{
    // Blanks and line ends alone count as empty and yield exactly one error.
    for (const char* blank : { "", "   ", "\n\n", " \t\r\n" }) {
        auto result = validateQRBillPayload(blank);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors.front().message, "payload is empty");
    }

    std::vector<std::string> lines = goldenQrrLines();
    std::vector<std::string> shorter(lines.begin(), lines.begin() + 30);
    // Dropping the trailer leaves 30 lines; only the first error is checked, because missing
    // fields may add others.
    auto few = validateQRBillPayload(join(shorter));
    ASSERT_FALSE(few.errors.empty());
    EXPECT_EQ(few.errors.front().message, "too few lines (30, min 31)");

    std::vector<std::string> longer = lines;
    longer.insert(longer.end(), { "", "", "" });
    auto many = validateQRBillPayload(join(longer));
    // With 34 lines the count check is the only error.
    ASSERT_EQ(many.errors.size(), 1u);
    EXPECT_EQ(many.errors.front().message, "too many lines (34, max 33)");

    // 33 lines, CR LF line ends and a final line feed are all accepted.
    longer.pop_back();
    // Dropping one of the three appended empty lines leaves 33, the maximum.
    EXPECT_TRUE(validateQRBillPayload(join(longer)).ok);
    std::string crlf;
    for (const auto& line : lines)
        crlf += line + "\r\n";
    EXPECT_TRUE(validateQRBillPayload(crlf).ok);
}

TEST(ValidateQRBillPayloadShape, RecordForm)
{
    std::vector<std::string> lines = goldenQrrLines();
    lines[18] = "1234.5";
    lines[30] = "END";
    auto record = validationToJson(validateQRBillPayload(join(lines)));
    EXPECT_EQ(fenira::util::jsonStringify(record),
        R"({"ok":false,"errors":["line 19 invalid amount: 1234.5","line 31 must be EPD, got: END"]})");
    EXPECT_EQ(fenira::util::jsonStringify(validationToJson(validateQRBillPayload(join(goldenQrrLines())))),
        R"({"ok":true,"errors":[]})");
}

TEST(ValidateQRBillPayloadShape, MalformedUtf8IsReported)
{
    std::vector<std::string> lines = goldenQrrLines();
    // Inserts a byte that starts no complete UTF-8 sequence. Only the last error must be a charset
    // error, since others may come before it.
    lines[5] = "Muster \xC3 Sagl";
    auto result = validateQRBillPayload(join(lines));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors.back().code, "charset");
}

}
