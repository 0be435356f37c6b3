/*
 * Table tests for runValidator. It takes a validator name, a value and a country code, and returns
 * an empty optional when it accepts or an error with a message key and variables. Further tests
 * check that every validator but required accepts blank text, and that validateField runs a
 * space-separated annotation and stops at the first refusal. They also check that uidCheckDigit
 * agrees with the vat_ch rule for every possible last digit, and that iban_ch answers exactly as
 * the QR-bill IBAN check does.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"
#include "core/qrbill/qrbill.h"

using namespace fenira::clients;

namespace {

// expected "" = accepted.
struct Case {
    const char* name;
    // Looked up by name; an unknown name accepts everything, as the last case shows.
    const char* validator;
    const char* value;
    // Used only by the country-dependent rules zip_client and vat_client.
    const char* country;
    const char* expected;
};

// Values are trimmed before checking. The phone rule accepts 7 to 15 digits once separators are
// removed, and imposes nine Swiss digits only after +41 or 0041; "41 79 123 45 6" without a prefix
// is judged by count alone. zip_client applies the Swiss four-digit rule under CH and LI and a
// generic rule elsewhere, and vat_client refuses a German number under CH.
constexpr Case CASES[] = {
    { "required_empty", "required", "", "CH", "val.required" },
    { "required_blank", "required", " \t ", "CH", "val.required" },
    { "required_text", "required", "x", "CH", "" },

    { "email_plain", "email", "anna@rossi.ch", "CH", "" },
    { "email_trimmed", "email", "  anna@rossi.ch ", "CH", "" },
    { "email_subdomain", "email", "a@mail.rossi.ch", "CH", "" },
    { "email_no_dot", "email", "anna@rossi", "CH", "val.email_invalid" },
    { "email_blank_inside", "email", "anna maria@rossi.ch", "CH", "val.email_invalid" },
    { "email_two_at", "email", "anna@@rossi.ch", "CH", "val.email_invalid" },
    { "email_no_local", "email", "@rossi.ch", "CH", "val.email_invalid" },
    { "email_dot_first", "email", "anna@.ch", "CH", "val.email_invalid" },
    { "email_dot_last", "email", "anna@rossi.", "CH", "val.email_invalid" },

    { "phone_ch_9_digits", "phone", "+41 79 123 45 67", "CH", "" },
    { "phone_ch_8_digits", "phone", "+41 79 123 45 6", "CH", "val.phone_invalid" },
    { "phone_ch_10_digits", "phone", "+41 79 123 45 678", "CH", "val.phone_invalid" },
    { "phone_0041_9_digits", "phone", "0041 79 123 45 67", "CH", "" },
    { "phone_0041_8_digits", "phone", "0041 79 123 45 6", "CH", "val.phone_invalid" },
    { "phone_national", "phone", "079 123 45 67", "CH", "" },
    { "phone_41_without_plus", "phone", "41 79 123 45 6", "CH", "" },
    { "phone_separators", "phone", "(079) 123-45/67.8", "CH", "" },
    { "phone_germany", "phone", "+49 30 12345678", "CH", "" },
    { "phone_6_digits", "phone", "123 456", "CH", "val.phone_invalid" },
    { "phone_7_digits", "phone", "123 45 67", "CH", "" },
    { "phone_15_digits", "phone", "123456789012345", "CH", "" },
    { "phone_16_digits", "phone", "1234567890123456", "CH", "val.phone_invalid" },
    { "phone_letters", "phone", "079 123 45 67 ext", "CH", "val.phone_invalid" },
    { "phone_double_plus", "phone", "++41 79 123 45 67", "CH", "val.phone_invalid" },
    { "phone_plus_only", "phone", "+", "CH", "val.phone_invalid" },

    { "iban_ch", "iban_ch", "CH93 0076 2011 6238 5295 7", "CH", "" },
    { "iban_ch_lower_compact", "iban_ch", "ch9300762011623852957", "CH", "" },
    { "iban_li", "iban_ch", "LI21 0881 0000 2324 013A A", "CH", "" },
    { "iban_wrong_check", "iban_ch", "CH93 0076 2011 6238 5295 8", "CH", "val.iban_invalid" },
    { "iban_germany", "iban_ch", "DE89 3704 0044 0532 0130 00", "CH", "val.iban_invalid" },
    { "iban_short", "iban_ch", "CH93 0076 2011 6238 5295", "CH", "val.iban_invalid" },

    { "uid_with_suffix", "vat_ch", "CHE-116.281.710 MWST", "CH", "" },
    { "uid_without_suffix", "vat_ch", "CHE-116.281.710", "CH", "" },
    { "uid_compact", "vat_ch", "CHE116281710", "CH", "" },
    { "uid_lower_tva", "vat_ch", "che-116.281.710 tva", "CH", "" },
    { "uid_iva", "vat_ch", "CHE-116.281.710 IVA", "CH", "" },
    { "uid_wrong_check_digit", "vat_ch", "CHE-116.281.711 MWST", "CH", "val.vat_invalid" },
    { "uid_wrong_check_no_suffix", "vat_ch", "CHE-116.281.711", "CH", "val.vat_invalid" },
    { "uid_unknown_suffix", "vat_ch", "CHE-116.281.710 UST", "CH", "val.vat_invalid" },
    { "uid_8_digits", "vat_ch", "CHE-116.281.71", "CH", "val.vat_invalid" },
    // Sum 12: 11 - 1 = 10 is no valid check digit, whatever the ninth digit says.
    { "uid_check_ten", "vat_ch", "CHE-000.000.030", "CH", "val.vat_invalid" },

    { "zip_ch_ok", "zip_ch", "6500", "CH", "" },
    { "zip_ch_trimmed", "zip_ch", " 6500 ", "CH", "" },
    { "zip_ch_three", "zip_ch", "650", "CH", "val.zip_ch_invalid" },
    { "zip_ch_five", "zip_ch", "65000", "CH", "val.zip_ch_invalid" },
    { "zip_ch_letter", "zip_ch", "65a0", "CH", "val.zip_ch_invalid" },

    { "zip_generic_uk", "zip_generic", "SW1A 1AA", "GB", "" },
    { "zip_generic_short", "zip_generic", "12", "DE", "val.zip_invalid" },
    { "zip_generic_long", "zip_generic", "12345678901", "DE", "val.zip_invalid" },
    { "zip_generic_symbol", "zip_generic", "12#45", "DE", "val.zip_invalid" },

    { "zip_client_de_under_de", "zip_client", "10115", "DE", "" },
    { "zip_client_de_under_ch", "zip_client", "10115", "CH", "val.zip_ch_invalid" },
    { "zip_client_li", "zip_client", "9490", "LI", "" },
    { "zip_client_li_five", "zip_client", "94900", "LI", "val.zip_ch_invalid" },
    { "zip_client_it", "zip_client", "00184", "IT", "" },
    { "zip_client_other_code", "zip_client", "A-1010", "AT", "" },

    { "vat_client_de_under_de", "vat_client", "DE123456789", "DE", "" },
    { "vat_client_de_under_ch", "vat_client", "DE123456789", "CH", "val.vat_invalid" },
    { "vat_client_uid_under_li", "vat_client", "CHE-116.281.710 MWST", "LI", "" },
    { "vat_client_it", "vat_client", "IT 123.456-78901", "IT", "" },
    { "vat_client_fr_short", "vat_client", "FR1", "FR", "val.vat_invalid" },
    { "vat_generic_digit_first", "vat_generic", "1E123456", "FR", "val.vat_invalid" },

    { "number_int", "number", "12", "CH", "" },
    { "number_negative_decimal", "number", "-3.5", "CH", "" },
    { "number_trailing_dot", "number", "1.", "CH", "val.number_invalid" },
    { "number_leading_dot", "number", ".5", "CH", "val.number_invalid" },
    { "number_exponent", "number", "1e3", "CH", "val.number_invalid" },
    { "number_comma", "number", "1,5", "CH", "val.number_invalid" },

    { "url_https", "url", "https://rossi.ch", "CH", "" },
    { "url_http_upper", "url", "HTTP://ROSSI.CH/x", "CH", "" },
    { "url_no_scheme", "url", "rossi.ch", "CH", "val.url_invalid" },
    { "url_ftp", "url", "ftp://rossi.ch", "CH", "val.url_invalid" },
    { "url_no_dot", "url", "https://localhost", "CH", "val.url_invalid" },
    { "url_blank_inside", "url", "https://ros si.ch", "CH", "val.url_invalid" },

    { "unknown_validator", "no_such_rule", "anything", "CH", "" },
};

}

TEST(RunValidator, Table)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        auto refused = runValidator(c.validator, c.value, c.country);
        // Only the message key is compared here, never the variables; an accepted value maps to
        // "".
        EXPECT_EQ(refused ? refused->key : std::string(), std::string(c.expected));
    }
}

// Both empty and whitespace-only text count as empty, and only required refuses them.
TEST(RunValidator, EveryValidatorButRequiredAcceptsEmpty)
{
    for (std::string_view name : validatorNames()) {
        SCOPED_TRACE(std::string(name));
        for (const char* empty : { "", "   " }) {
            auto refused = runValidator(name, empty, "CH");
            EXPECT_EQ(refused.has_value(), name == "required");
        }
    }
    // Exactly twelve names are registered, so adding a validator means updating this count.
    EXPECT_EQ(validatorNames().size(), 12u);
}

// The email refusal carries one variable named example.
TEST(RunValidator, EmailMessageNamesAnExample)
{
    auto refused = runValidator("email", "nope", "CH");
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->vars.size(), 1u);
    EXPECT_EQ(refused->vars[0].first, "example");
    // The example must itself pass the email rule, so the message never suggests an invalid
    // address.
    EXPECT_FALSE(runValidator("email", refused->vars[0].second, "CH"));
}

// Names run left to right and the first refusal is returned, so empty input reports required
// before email. Unknown names and doubled spaces are skipped, an empty annotation accepts
// anything, and zip_client uses the country passed in.
TEST(ValidateField, RunsTheAnnotationInOrder)
{
    EXPECT_EQ(validateField("required email", "", "CH")->key, "val.required");
    EXPECT_EQ(validateField("required email", "x", "CH")->key, "val.email_invalid");
    EXPECT_EQ(validateField("bogus  email", "x", "CH")->key, "val.email_invalid");
    EXPECT_FALSE(validateField("required email", "a@b.ch", "CH"));
    EXPECT_FALSE(validateField("", "anything", "CH"));
    EXPECT_EQ(validateField("zip_client", "10115", "CH")->key, "val.zip_ch_invalid");
    EXPECT_FALSE(validateField("zip_client", "10115", "DE"));
}

// uidCheckDigit needs exactly eight digits; a wrong length or a non-digit gives nullopt. It also
// gives nullopt for a prefix whose computed check would be 10.
TEST(UidCheckDigit, Computes)
{
    EXPECT_EQ(uidCheckDigit("11628171"), 0);
    EXPECT_EQ(uidCheckDigit("00000003"), std::nullopt);
    EXPECT_EQ(uidCheckDigit("1162817"), std::nullopt);
    EXPECT_EQ(uidCheckDigit("1162817a"), std::nullopt);
    // Every other check digit of a prefix fails the validator; the computed one passes.
    for (const char* prefix : { "10000000", "12345678", "99999999" }) {
        SCOPED_TRACE(prefix);
        auto check = uidCheckDigit(prefix);
        for (int digit = 0; digit <= 9; ++digit) {
            std::string uid = "CHE" + std::string(prefix) + char('0' + digit);
            bool valid = !runValidator("vat_ch", uid, "CH");
            EXPECT_EQ(valid, check && *check == digit) << uid;
        }
    }
}

// The client form's "iban_ch" validator is the QR-bill's IBAN rule: every text gets the same answer from both.
TEST(RunValidator, IbanIsTheQrBillRule)
{
    // Accepted forms (spaced, lower-case compact, LI) are mixed with a wrong check digit, another
    // country, wrong lengths and further edge inputs, so the rules are compared on both sides.
    const char* texts[] = { "CH93 0076 2011 6238 5295 7", "ch9300762011623852957", "LI21 0881 0000 2324 013A A",
        "CH93 0076 2011 6238 5295 8", "CH00 3000 A000 0000 0000 0",
        "CH93\xC2\xA0"
        "0076 2011 6238 5295 7",
        "DE89 3704 0044 0532 0130 00", "CH4431999123000889012", "CH93 0076 2011 6238 5295 7 0" };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Both sides are reduced to a plain bool, so any disagreement in either direction fails.
        bool accepted = !fenira::clients::runValidator("iban_ch", text, "CH").has_value();
        EXPECT_EQ(accepted, fenira::qrbill::validIBAN(text));
    }
}
