/*
 * Checks the two structured references an invoice number can give: the 27-digit QR reference with
 * its recursive modulo-10 check digit, and the RF creditor reference with modulo-97 check digits.
 * It also checks the grouping used to display them. Fixed vectors pin the exact output, and the
 * checksum and mod97 loops check the arithmetic rules themselves.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/qrbill/qrbill.h"

using namespace fenira::qrbill;

namespace {

struct QrrCase {
    const char* name;
    const char* number;
    const char* reference;
};

// Only the digits survive. F-2026-0007 keeps 20260007, which is padded on the left to 26 digits
// and then gets check digit 6; a number with no digits becomes 27 zeros.
constexpr QrrCase kQrr[] = {
    { "invoice_number", "F-2026-0007", "000000000000000000202600076" },
    // SIX sample reference 21 00000 00003 13947 14300 09017.
    { "six_sample", "21000000000313947143000901", "210000000003139471430009017" },
    { "no_digits", "ABC", "000000000000000000000000000" },
    { "empty", "", "000000000000000000000000000" },
    // A longer digit string keeps its last 26 digits.
    { "longer_than_26", "9921000000000313947143000901", "210000000003139471430009017" },
};

TEST(GenerateQRRReference, Vectors)
{
    for (const auto& c : kQrr) {
        SCOPED_TRACE(c.name);
        std::string reference = generateQRRReference(c.number);
        EXPECT_EQ(reference, c.reference);
        EXPECT_EQ(reference.size(), 27u);
    }
    // The prefixes drop out with the letters, so an invoice and a credit note with the same digits
    // share one reference.
    EXPECT_EQ(generateQRRReference("F-2026-0001"), generateQRRReference("NC-2026-0001"));
}

TEST(QrrChecksum, DetectsEverySingleDigitChange)
{
    std::string body = "00000000000000000020260007";
    EXPECT_EQ(qrrChecksum(body), '6');
    // The recursive modulo 10 catches every single-digit error.
    for (std::size_t i = 0; i < body.size(); ++i) {
        // 26 positions times 9 other digits make 234 variants, and each must change the check
        // digit.
        for (char d = '0'; d <= '9'; ++d) {
            if (d == body[i])
                continue;
            std::string changed = body;
            changed[i] = d;
            EXPECT_NE(qrrChecksum(changed), '6') << changed;
        }
    }
}

struct ScorCase {
    const char* name;
    const char* number;
    const char* reference; // nullptr: none
};

// Non-alphanumerics are dropped and letters upper-cased. The base may hold up to 21 characters,
// and "--" still yields the base "0" (RF040), while 22 characters give no reference.
constexpr ScorCase kScor[] = {
    { "invoice_number", "F-2026-0007", "RF44F20260007" },
    // ISO 11649 published example RF18 5390 0754 7034.
    { "iso_example", "539007547034", "RF18539007547034" },
    { "lower_case_letters", "f-2026-0007", "RF44F20260007" },
    { "nothing_usable", "--", "RF040" },
    { "twenty_one_characters", "ABCDEFGHIJKLMNOPQRSTU", "RF95ABCDEFGHIJKLMNOPQRSTU" },
    { "twenty_two_characters", "ABCDEFGHIJKLMNOPQRSTUV", nullptr },
};

TEST(GenerateScorReference, Vectors)
{
    for (const auto& c : kScor) {
        SCOPED_TRACE(c.name);
        auto reference = generateScorReference(c.number);
        if (!c.reference) {
            EXPECT_FALSE(reference.has_value());
            continue;
        }
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(*reference, c.reference);
        // ISO 11649: base + "RF" + check digits is 1 modulo 97.
        EXPECT_EQ(detail::mod97(reference->substr(4) + reference->substr(0, 4)), 1);
    }
}

TEST(FormatReferences, Groups)
{
    // QR references group as two digits and then five blocks of five. RF references group in
    // fours, and an already spaced one comes back unchanged.
    EXPECT_EQ(formatRef("000000000000000000202600076"), "00 00000 00000 00000 02026 00076");
    EXPECT_EQ(formatRef("210000000003139471430009017"), "21 00000 00003 13947 14300 09017");
    EXPECT_EQ(formatRef(""), "");
    EXPECT_EQ(formatScor("RF44F20260007"), "RF44 F202 6000 7");
    EXPECT_EQ(formatScor("RF18539007547034"), "RF18 5390 0754 7034");
    EXPECT_EQ(formatScor("RF18 5390 0754 7034"), "RF18 5390 0754 7034");
}

}
