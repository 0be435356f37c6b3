#include <string>

#include <gtest/gtest.h>

#include "core/qrbill/qrbill.h"

using namespace fenira::qrbill;

namespace {

struct IbanCase {
    const char* name;
    const char* iban;
    bool format;
    bool valid;
    bool qr;
};

constexpr IbanCase kIbans[] = {
    { "published_example", "CH93 0076 2011 6238 5295 7", true, true, false },
    { "published_one_digit_changed", "CH93 0076 2011 6238 5295 8", true, false, false },
    { "published_swapped_digits", "CH93 0076 2011 6238 5259 7", true, false, false },
    { "lower_case_and_tabs", "ch93\t0076 2011 6238 5295 7", true, true, false },
    { "six_sample_qr_iban", "CH44 3199 9123 0008 8901 2", true, true, true },
    { "liechtenstein", "LI21 0881 0000 2324 013A A", true, true, false },
    { "liechtenstein_qr_range_never_qr", "LI00 3000 0000 0000 0000 0", true, false, false },
    { "qr_iid_30000", "CH00 3000 0000 0000 0000 0", true, false, true },
    { "qr_iid_31999", "CH00 3199 9000 0000 0000 0", true, false, true },
    { "iid_29999_not_qr", "CH00 2999 9000 0000 0000 0", true, false, false },
    { "iid_32000_not_qr", "CH00 3200 0000 0000 0000 0", true, false, false },
    { "iid_with_letter_not_qr", "CH00 3000 A000 0000 0000 0", true, false, false },
    { "german_iban", "DE89 3704 0044 0532 0130 00", false, false, false },
    { "too_short", "CH93 0076 2011 6238 5295", false, false, false },
    { "letters_in_check_digits", "CHAB 0076 2011 6238 5295 7", false, false, false },
    { "non_ascii", "CH93 0076 2011 6238 5295 \xC3\xA9", false, false, false },
    { "empty", "", false, false, false },
};

TEST(Iban, Table)
{
    for (const auto& c : kIbans) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ibanFormatOnly(c.iban), c.format);
        EXPECT_EQ(validIBAN(c.iban), c.valid);
        EXPECT_EQ(isQRIBAN(c.iban), c.qr);
    }
}

TEST(Iban, FormatInGroupsOfFour)
{
    EXPECT_EQ(formatIBAN("ch9300762011623852957"), "CH93 0076 2011 6238 5295 7");
    EXPECT_EQ(formatIBAN(" CH93 0076 2011 6238 5295 7 "), "CH93 0076 2011 6238 5295 7");
    EXPECT_EQ(formatIBAN(""), "");
    EXPECT_EQ(compactIban("li21 0881\t0000 2324 013a a"), "LI21088100002324013AA");
}

}

namespace {

struct ProfileCase {
    const char* name;
    const char* iban;
    const char* qrIban;
    const char* error; // nullptr: may be saved
};

constexpr ProfileCase kProfile[] = {
    { "iban_only", "CH93 0076 2011 6238 5295 7", "", nullptr },
    { "both", "CH9300762011623852957", "CH44 3199 9123 0008 8901 2", nullptr },
    { "iban_missing", "  ", "", "toast.iban_required" },
    { "iban_other_country", "DE89370400440532013000", "", "toast.iban_format" },
    { "iban_bad_checksum", "CH9300762011623852958", "", "toast.iban_invalid" },
    { "qr_iban_bad_checksum", "CH9300762011623852957", "CH4431999123000889013", "toast.iban_invalid" },
    { "qr_iban_bad_format", "CH9300762011623852957", "CH44", "toast.iban_invalid" },
    { "ordinary_iban_in_qr_field", "CH9300762011623852957", "CH9300762011623852957", "toast.qriban_not_qr" },
    // The QR-IBAN is checked first, so its error wins over a missing IBAN.
    { "qr_iban_error_first", "", "CH9300762011623852957", "toast.qriban_not_qr" },
    { "qr_iban_without_iban", "", "CH4431999123000889012", "toast.iban_required" },
};

TEST(ProfileIbanError, Table)
{
    for (const auto& c : kProfile) {
        SCOPED_TRACE(c.name);
        auto error = profileIbanError(c.iban, c.qrIban);
        if (c.error) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, c.error);
        } else {
            EXPECT_FALSE(error.has_value()) << *error;
        }
    }
}

}
