/*
 * Checks the IBAN helpers against one table: shape only, shape plus check digits, and QR-IBAN
 * detection. Then it checks grouping and compaction, and the single problem profileIbanProblem
 * picks for the two IBAN fields of a profile. Each row carries a name for SCOPED_TRACE, so a
 * failure points at its row.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/qrbill/qrbill.h"

using namespace fenira::qrbill;

namespace {

// format, valid and qr are independent expectations: a row may have the right shape and a QR IID
// yet fail the check digits, as qr_iid_30000 does with check digits 00.
struct IbanCase {
    const char* name;
    const char* iban;
    bool format;
    bool valid;
    bool qr;
};

// Only CH and LI shapes pass the format check. QR detection looks at IIDs 30000 to 31999 and does
// not need valid check digits, but an LI IBAN in that range is never QR.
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
    // The institution identifier is numeric: a letter there is no Swiss IBAN (the client form's copy of the rule
    // always said so; the QR-bill's accepted the shape).
    { "iid_with_letter", "CH00 3000 A000 0000 0000 0", false, false, false },
    // Pasted from a web page or a PDF: no-break and thin spaces go like blanks (the QR-bill's copy refused them).
    { "no_break_spaces",
        "CH93\xC2\xA0"
        "0076\xE2\x80\x89"
        "2011 6238 5295 7",
        true, true, false },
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
        // All three predicates run on the raw text, so each must do its own upper-casing and blank
        // removal.
        EXPECT_EQ(ibanFormatOnly(c.iban), c.format);
        EXPECT_EQ(validIBAN(c.iban), c.valid);
        EXPECT_EQ(isQRIBAN(c.iban), c.qr);
    }
}

TEST(Iban, FormatInGroupsOfFour)
{
    // formatIBAN upper-cases, drops the blanks and regroups in fours, so 21 characters end in a
    // group of one; compactIban also drops tabs and multi-byte blank sequences.
    EXPECT_EQ(formatIBAN("ch9300762011623852957"), "CH93 0076 2011 6238 5295 7");
    EXPECT_EQ(formatIBAN(" CH93 0076 2011 6238 5295 7 "), "CH93 0076 2011 6238 5295 7");
    EXPECT_EQ(formatIBAN(""), "");
    EXPECT_EQ(compactIban("li21 0881\t0000 2324 013a a"), "LI21088100002324013AA");
    EXPECT_EQ(compactIban("CH93\xC2\xA0"
                          "0076\xE3\x80\x80"
                          "2011"),
        "CH9300762011");
}

}

namespace {

struct ProfileCase {
    const char* name;
    const char* iban;
    const char* qrIban;
    // A set value names the one problem reported for the pair, even when several apply.
    std::optional<IbanProblem> problem; // nullopt: may be saved
};

// The rows fix the priority: a faulty QR-IBAN field is reported first, and any malformed QR-IBAN,
// even "CH44", counts as Invalid rather than Format. A value of blanks only is Required, and a
// valid QR-IBAN does not remove the need for an ordinary IBAN.
const ProfileCase kProfile[] = {
    { "iban_only", "CH93 0076 2011 6238 5295 7", "", std::nullopt },
    { "both", "CH9300762011623852957", "CH44 3199 9123 0008 8901 2", std::nullopt },
    { "iban_missing", "  ", "", IbanProblem::Required },
    { "iban_other_country", "DE89370400440532013000", "", IbanProblem::Format },
    { "iban_bad_checksum", "CH9300762011623852958", "", IbanProblem::Invalid },
    { "qr_iban_bad_checksum", "CH9300762011623852957", "CH4431999123000889013", IbanProblem::Invalid },
    { "qr_iban_bad_format", "CH9300762011623852957", "CH44", IbanProblem::Invalid },
    { "ordinary_iban_in_qr_field", "CH9300762011623852957", "CH9300762011623852957", IbanProblem::NotQrIban },
    // The QR-IBAN is checked first, so its error wins over a missing IBAN.
    { "qr_iban_error_first", "", "CH9300762011623852957", IbanProblem::NotQrIban },
    { "qr_iban_without_iban", "", "CH4431999123000889012", IbanProblem::Required },
};

TEST(ProfileIbanProblem, Table)
{
    for (const auto& c : kProfile) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a nullopt expectation fails on any reported problem.
        EXPECT_EQ(profileIbanProblem(c.iban, c.qrIban), c.problem);
    }
}

}
