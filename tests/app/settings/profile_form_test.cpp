/*
 * Tests the profile form's pure functions. formFromConfig turns a saved config into text fields.
 * submitConfig checks a form against the saved config and returns either an error key, with field
 * issues where a field is to blame, or the new config. configFormDirty compares a form with the
 * saved values, and checkProfileField checks one field for a given country. Most tests build the
 * form from savedProfile, change one field and check the outcome. IBANs come from makeSwissIban,
 * so their check digits are right without using the code under test.
 */
#include <gtest/gtest.h>

#include "app/profile/profile_form.h"
#include "core/model/model.h"
#include "core/util/util.h"
#include "iban_maker.h"

using namespace fenira;
using namespace fenira::app::profile;

namespace {

// PostFinance: IID 09000 for ordinary accounts, 30000 for QR-IBANs.
const std::string NORMAL_IBAN = makeSwissIban("09000000012345678");
// Same account digits under a different institution id, so this IBAN is valid and counts as a
// QR-IBAN.
const std::string QR_IBAN = makeSwissIban("30000000012345678");
// Keeps the first 20 characters of the 21 and swaps the last digit, so the format still holds and
// only the check digits fail.
const std::string BAD_QR = QR_IBAN.substr(0, 20) + (QR_IBAN.back() == '1' ? "2" : "1");
// The same IBAN in lower case, with a space after the check digits and another after the next four
// characters; submitConfig must store it as NORMAL_IBAN.
const std::string LOWER_GROUPED
    = "ch" + NORMAL_IBAN.substr(2, 2) + " " + NORMAL_IBAN.substr(4, 4) + " " + NORMAL_IBAN.substr(8);

// The default config with a complete Swiss address and an IBAN. Payment days are 45 and the
// counter is 17 for 2025; the tables compare against these values.
Json savedProfile()
{
    Json c = model::DEFAULT_CONFIG();
    c["name"] = "Studio Rossi SA";
    c["street"] = "Via Nassa";
    c["number"] = "5";
    c["zip"] = "6900";
    c["city"] = "Lugano";
    c["email"] = "info@rossi.ch";
    c["phone"] = "+41 91 123 45 67";
    c["iban"] = NORMAL_IBAN;
    c["paymentDays"] = 45;
    c["nextNumber"] = 17;
    c["nextNumberYear"] = 2025;
    return c;
}

// The context every test uses: year 2026 and not read-only. ReadOnlyDeviceRefusesFirst passes true
// as the second value.
SubmitContext january() { return SubmitContext { 2026, false }; }

}

// A refused submit returns a null config. A field fault returns val.form_invalid with that field
// first among the issues, while a rule refusal has its own key and no issues.
TEST(SubmitConfig, RefusalTable)
{
    struct Case {
        const char* name;
        const char* field;
        const char* value;
        const char* key;
        const char* issueField; // "" when the refusal is a rule, not a highlighted field
    };
    const Case cases[] = {
        { "missing_iban", "iban", "", "val.form_invalid", "iban" },
        { "german_iban", "iban", "DE89 3704 0044 0532 0130 00", "val.form_invalid", "iban" },
        { "bad_checksum", "iban", "CH93 0076 2011 6238 5295 8", "val.form_invalid", "iban" },
        { "qr_field_with_normal_iban", "qrIban", NORMAL_IBAN.c_str(), "toast.qriban_not_qr", "" },
        { "qr_field_bad_checksum", "qrIban", BAD_QR.c_str(), "toast.iban_invalid", "" },
        { "qr_field_not_an_iban", "qrIban", "hello", "toast.iban_invalid", "" },
        { "saldo_without_rate", "vatMethod", "saldo", "acc.saldo_rate_required", "" },
        { "missing_name", "name", "  ", "val.form_invalid", "name" },
        { "bad_zip_for_ch", "zip", "12", "val.form_invalid", "zip" },
    };
    const Json saved = savedProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json form = formFromConfig(saved);
        // Form values are strings, as the form posts them; the cases put text even into numeric
        // fields.
        form[c.field] = c.value;
        SubmitOutcome out = submitConfig(saved, form, january());
        EXPECT_EQ(out.errorKey, c.key);
        EXPECT_TRUE(out.config.is_null());
        if (std::string(c.issueField).empty()) {
            EXPECT_TRUE(out.issues.empty());
        } else {
            ASSERT_FALSE(out.issues.empty());
            EXPECT_EQ(out.issues.front().field, c.issueField);
        }
    }
}

TEST(SubmitConfig, ReadOnlyDeviceRefusesFirst)
{
    Json form = formFromConfig(savedProfile());
    form["iban"] = "";
    // The IBAN is empty, which would otherwise give val.form_invalid; the read-only key wins, so
    // that check comes before validation.
    EXPECT_EQ(submitConfig(savedProfile(), form, SubmitContext { 2026, true }).errorKey, "sync.config_readonly");
}

TEST(SubmitConfig, StoredValuesTable)
{
    struct Case {
        const char* name;
        const char* field;
        const char* value;
        const char* storedField;
        Json expected;
    };
    // Numbers are clamped, rounded or replaced: paymentDays 0 becomes 1, 400 becomes 365 and 29.6
    // becomes 30, an empty value keeps the saved 45, and a logo size of 99 becomes 40 while -3 or
    // text falls back to 22.
    const Case cases[] = {
        { "payment_days_empty_keeps_saved", "paymentDays", "", "paymentDays", 45 },
        { "payment_days_zero_is_one", "paymentDays", "0", "paymentDays", 1 },
        { "payment_days_400_is_365", "paymentDays", "400", "paymentDays", 365 },
        { "payment_days_rounded", "paymentDays", "29.6", "paymentDays", 30 },
        { "logo_size_above_range", "docLogoSize", "99", "docLogoSize", 40 },
        { "logo_size_negative_default", "docLogoSize", "-3", "docLogoSize", 22 },
        { "logo_size_text_default", "docLogoSize", "abc", "docLogoSize", 22 },
        { "name_size_one_decimal", "docNameSize", "20.26", "docNameSize", 20.3 },
        { "name_size_below_range", "docNameSize", "3", "docNameSize", 12 },
        { "seal_size_below_range", "docSealSize", "10", "docSealSize", 18 },
        { "unknown_font", "docNameFont", "comic-sans", "docNameFont", "serif-italic" },
        { "known_font", "docNameFont", "georgia", "docNameFont", "georgia" },
        { "notes_odd_value", "notesPosition", "middle", "notesPosition", "bottom" },
        { "vat_number_masked", "vatNumber", "che116281710 mwst", "vatNumber", "CHE-116.281.710 MWST" },
        { "website_gets_scheme", "website", "rossi.ch", "website", "https://rossi.ch" },
        { "iban_compact_upper", "iban", LOWER_GROUPED.c_str(), "iban", NORMAL_IBAN },
        { "qr_iban_kept", "qrIban", QR_IBAN.c_str(), "qrIban", QR_IBAN },
        { "unknown_layout_default", "postalLayout", "c4-top", "postalLayout", "c65-right" },
        { "offset_clamped", "postalOffsetX", "9", "postalOffsetX", 5 },
        { "effective_rate_zero", "saldoRate", "4.5", "saldoRate", 0 },
        { "bad_colour_keeps_saved", "brandColor", "#12345", "brandColor", "#0e0e0c" },
        { "colour_without_hash", "brandColor", "d52b1e", "brandColor", "#d52b1e" },
    };
    const Json saved = savedProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json form = formFromConfig(saved);
        form[c.field] = c.value;
        SubmitOutcome out = submitConfig(saved, form, january());
        // Every case must pass validation, and the error key is printed when one does not.
        ASSERT_TRUE(out.ok()) << out.errorKey;
        EXPECT_EQ(out.config[c.storedField], c.expected);
    }
}

// Outside Switzerland the VAT number is only trimmed, without the CHE mask, and a five-digit zip
// is accepted.
TEST(SubmitConfig, ForeignVatNumberStoredAsTyped)
{
    const Json saved = savedProfile();
    Json form = formFromConfig(saved);
    form["country"] = "IT";
    form["zip"] = "20100";
    form["city"] = "Milano";
    form["vatNumber"] = " IT12345678901 ";
    SubmitOutcome out = submitConfig(saved, form, january());
    ASSERT_TRUE(out.ok()) << out.errorKey << (out.issues.empty() ? "" : " " + out.issues.front().field);
    EXPECT_EQ(out.config["vatNumber"], "IT12345678901");
    EXPECT_EQ(out.config["country"], "IT");
}

TEST(SubmitConfig, CounterYearMovesOnlyWithTheCounter)
{
    const Json saved = savedProfile();
    Json form = formFromConfig(saved);
    form["name"] = "Studio Rossi & Figli SA";
    SubmitOutcome kept = submitConfig(saved, form, january());
    ASSERT_TRUE(kept.ok()) << kept.errorKey;
    // The counter is unchanged, so its year stays the saved 2025 although the context year is
    // 2026.
    EXPECT_EQ(kept.config["nextNumberYear"], 2025);
    EXPECT_EQ(kept.config["nextNumber"], 17);
    // Without a saved year the current year is written.
    EXPECT_EQ(kept.config["nextCreditNumberYear"], 2026);

    // Changing the counter stamps the context year: 40 is stored with 2026.
    form["nextNumber"] = "40";
    SubmitOutcome moved = submitConfig(saved, form, january());
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.config["nextNumberYear"], 2026);
    EXPECT_EQ(moved.config["nextNumber"], 40);
}

TEST(SubmitConfig, SaldoWithRateAndBankFromDirectory)
{
    const Json saved = savedProfile();
    Json form = formFromConfig(saved);
    form["vatMethod"] = "saldo";
    form["saldoRate"] = "6.2";
    form["qrIban"] = QR_IBAN;
    SubmitOutcome out = submitConfig(saved, form, january());
    ASSERT_TRUE(out.ok()) << out.errorKey;
    EXPECT_EQ(out.config["vatMethod"], "saldo");
    EXPECT_EQ(out.config["saldoRate"], 6.2);
    // Empty bank fields come from the directory, the ordinary IBAN first.
    EXPECT_EQ(out.config["bankBic"], "POFICHBEXXX");
    EXPECT_EQ(out.config["bankName"], "PostFinance AG");

    // Typed bank fields are kept: "my bic" is stored upper case without spaces as "MYBIC", and the
    // bank name as typed.
    form["bankBic"] = "my bic";
    form["bankName"] = "Meine Bank";
    out = submitConfig(saved, form, january());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.config["bankBic"], "MYBIC");
    EXPECT_EQ(out.config["bankName"], "Meine Bank");
}

TEST(SubmitConfig, KeepsFieldsTheFormDoesNotCarry)
{
    Json saved = savedProfile();
    saved["reminderFee2"] = 45;
    saved["sync"]["groupId"] = "g-1";
    saved["customThing"] = "kept";
    // A submit with an unchanged form keeps keys the form has no field for, including nested sync
    // values.
    SubmitOutcome out = submitConfig(saved, formFromConfig(saved), january());
    ASSERT_TRUE(out.ok()) << out.errorKey;
    EXPECT_EQ(out.config["reminderFee2"], 45);
    EXPECT_EQ(out.config["sync"]["groupId"], "g-1");
    EXPECT_EQ(out.config["customThing"], "kept");
}

TEST(ConfigFormDirty, OldProfileWithoutMeasuresOpensClean)
{
    Json old = savedProfile();
    // These keys are removed to stand for an older profile.
    for (const char* key : { "docLogoSize", "docNameSize", "docSealSize", "docNameFont", "notesPosition",
             "creditPrefix", "nextCreditNumber", "brandColor", "postalLayout", "postalOffsetX", "postalOffsetY" })
        old.erase(key);
    Json form = formFromConfig(old);
    EXPECT_EQ(form["docLogoSize"], "22");
    EXPECT_EQ(form["postalLayout"], "none");
    // The form shows defaults for the missing keys ("22", "none"), and the dirty check counts
    // those defaults as saved, so the form opens clean.
    EXPECT_FALSE(configFormDirty(old, form));
    form["docLogoSize"] = "23";
    EXPECT_TRUE(configFormDirty(old, form));
}

TEST(ConfigFormDirty, ComparisonTable)
{
    const Json saved = savedProfile();
    struct Case {
        const char* name;
        const char* field;
        std::string value;
        bool dirty;
    };
    // Values are normalised before comparing: a lower-case, grouped IBAN, "45.0" against 45, and
    // an empty saldoRate against 0 all count as unchanged.
    const Case cases[] = {
        { "iban_grouped_lower_case", "iban", "ch" + NORMAL_IBAN.substr(2, 2) + " " + NORMAL_IBAN.substr(4), false },
        { "iban_changed", "iban", QR_IBAN, true },
        { "payment_days_same_number", "paymentDays", "45.0", false },
        { "payment_days_changed", "paymentDays", "30", true },
        { "name_changed", "name", "Other SA", true },
        { "country_same", "country", "CH", false },
        { "country_changed", "country", "IT", true },
        { "saldo_rate_empty_is_zero", "saldoRate", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json form = formFromConfig(saved);
        // Each case first checks that the untouched form is clean, so a true result can only come
        // from the changed field.
        EXPECT_FALSE(configFormDirty(saved, form));
        form[c.field] = c.value;
        EXPECT_EQ(configFormDirty(saved, form), c.dirty);
    }
}

TEST(FormFromConfig, PhoneAndIbanAsShown)
{
    Json c = savedProfile();
    c["phone"] = "+49 301 2345 6789";
    c["country"] = "AT";
    Json form = formFromConfig(c);
    // The phone is split into the dial code without "+" and the rest.
    EXPECT_EQ(form["phoneDial"], "49");
    EXPECT_EQ(form["phoneLocal"], "301 2345 6789");
    // A country outside the form's list shows as "other", with the code in countryOther.
    EXPECT_EQ(form["country"], "other");
    EXPECT_EQ(form["countryOther"], "AT");
    // The IBAN is shown in groups: "CH", the two check digits, then a space.
    EXPECT_EQ(form["iban"].get<std::string>().substr(0, 5), NORMAL_IBAN.substr(0, 4) + " ");
}

TEST(CheckProfileField, Table)
{
    // NORMAL_IBAN with its last digit swapped: correct format, wrong check digits.
    const std::string badDigits = NORMAL_IBAN.substr(0, 20) + (NORMAL_IBAN.back() == '1' ? "2" : "1");
    struct Case {
        const char* name;
        const char* field;
        std::string value;
        const char* country;
        const char* key; // "" when accepted
    };
    const Case cases[] = {
        { "iban_missing", "iban", "", "CH", "val.required" },
        { "iban_short", "iban", "CH93 0076", "CH", "val.iban_invalid" },
        { "iban_german", "iban", "DE89 3704 0044 0532 0130 00", "CH", "val.iban_invalid" },
        { "iban_check_digits", "iban", badDigits, "CH", "form.iban_checksum_bad_text" },
        { "iban_valid", "iban", NORMAL_IBAN, "CH", "" },
        { "zip_five_digits_ch", "zip", "12345", "CH", "val.zip_ch_invalid" },
        { "zip_five_digits_de", "zip", "12345", "DE", "" },
        { "name_blank", "name", "  ", "CH", "val.required" },
        { "email_without_at", "email", "info.rossi.ch", "CH", "val.email_invalid" },
        { "field_without_validators", "bankName", "", "CH", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = checkProfileField(c.field, c.value, c.country);
        // A missing error reads as "", so accepted values and error keys fit in the same column.
        EXPECT_EQ(error ? error->key : std::string(), c.key);
    }
}
