/*
 * Table tests for phone entry. formatPhoneInput turns typed or pasted text plus the currently
 * chosen dial code into dial, local digits, masked display and stored value; parsePhoneParts reads
 * a stored value back into dial and digits. The round-trip test reuses the input table, so both
 * functions must agree on every non-empty value. Further tests fix the per-dial grouping masks,
 * the dial list's order and uniqueness, and formatSwissPhone's nine-digit Swiss normalisation.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"

using namespace fenira::clients;

namespace {

struct InputCase {
    const char* name;
    const char* typed;
    const char* currentDial;
    // Dial, local digits, display text and stored value, in the order of the brace initialisers
    // below.
    PhoneInput expected;
};

// A + or 00 prefix naming a listed code overrides currentDial, three-digit codes such as 423 and
// 352 included. An unlisted prefix keeps currentDial and its digits become local. A national 0 and
// "(0)" are dropped except under 39, and digits beyond the mask are cut. While only "+", "00" or
// "0" is typed, the display echoes it and the value stays empty. An invalid currentDial "1" falls
// back to 41.
const InputCase INPUT_CASES[] = {
    { "pasted_0041", "0041 79 123 45 67", "49", { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
    { "pasted_plus41", "+41 (79) 123-45-67", "39", { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
    { "pasted_trunk_zero_in_parentheses", "+41 (0)79 123 45 67", "41",
        { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
    { "pasted_germany", "+49 30 12345678", "41", { "49", "3012345678", "301 2345 678", "+49 301 2345 678" } },
    { "pasted_liechtenstein", "+423 234 56 78", "41", { "423", "2345678", "234 56 78", "+423 234 56 78" } },
    { "pasted_luxembourg_longest_code", "00352 621 123 456", "41",
        { "352", "621123456", "621 123 456", "+352 621 123 456" } },
    { "national_zero_dropped", "079 123 45 67", "41", { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
    { "digits_beyond_mask_dropped", "079 123 45 67 89", "41",
        { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
    { "partial_number", "7912", "41", { "41", "7912", "79 12", "+41 79 12" } },
    { "france_mask", "612345678", "33", { "33", "612345678", "6 12 34 56 78", "+33 6 12 34 56 78" } },
    { "britain_mask", "7400123456", "44", { "44", "7400123456", "7400 123 456", "+44 7400 123 456" } },
    // Italian landlines keep their 0 after +39.
    { "italy_keeps_zero", "02 1234 5678", "39", { "39", "0212345678", "021 234 5678", "+39 021 234 5678" } },
    { "italy_mobile", "347 123 4567", "39", { "39", "3471234567", "347 123 4567", "+39 347 123 4567" } },
    { "unknown_code_kept_as_local", "+999 123 456", "39", { "39", "999123456", "999 123 456", "+39 999 123 456" } },
    { "plus_typed_first", "+", "39", { "39", "", "+", "" } },
    { "double_zero_typed_first", "00", "41", { "41", "", "00", "" } },
    { "zero_typed_first", "0", "41", { "41", "", "0", "" } },
    { "empty", "", "41", { "41", "", "", "" } },
    { "invalid_current_dial", "791234567", "1", { "41", "791234567", "79 123 45 67", "+41 79 123 45 67" } },
};

// expected is the dial then the local digits.
struct PartsCase {
    const char* name;
    const char* stored;
    PhoneParts expected;
};

// Stored text falls back to dial 41 whenever no listed code follows + or 00, so for "+1 555 1234"
// the 1 becomes a local digit. National and bare numbers lose a leading 0 and read as Swiss, and
// empty text gives 41 with no digits.
const PartsCase PARTS_CASES[] = {
    { "swiss_stored", "+41 79 123 45 67", { "41", "791234567" } },
    { "double_zero", "0041791234567", { "41", "791234567" } },
    { "germany_spaced_zeros", "00 49 30 1234", { "49", "301234" } },
    { "liechtenstein_longest", "+4232345678", { "423", "2345678" } },
    { "trunk_zero_in_parentheses", "+49 (0)30 1234567", { "49", "301234567" } },
    { "unknown_prefix", "+1 555 1234", { "41", "15551234" } },
    { "national", "079 123 45 67", { "41", "791234567" } },
    { "bare_digits", "791234567", { "41", "791234567" } },
    { "empty", "", { "41", "" } },
};

}

TEST(FormatPhoneInput, Table)
{
    for (const InputCase& c : INPUT_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatPhoneInput(c.typed, c.currentDial), c.expected);
    }
}

// Cases with no stored value are skipped. For all others, parsing the value must return exactly
// the dial and digits that formatPhoneInput produced, e.g. "+39 021 234 5678" reads as 39 and
// "0212345678", keeping Italy's zero.
TEST(FormatPhoneInput, StoredValueReadsBackToTheSameParts)
{
    for (const InputCase& c : INPUT_CASES) {
        SCOPED_TRACE(c.name);
        if (c.expected.value.empty())
            continue;
        EXPECT_EQ(parsePhoneParts(c.expected.value), (PhoneParts { c.expected.dial, c.expected.digits }));
    }
}

// Both the masked display and the +41 value must pass the generic "phone" validator; runValidator
// returns an empty optional when it accepts.
TEST(FormatPhoneInput, PastedSwissNumberPassesThePhoneValidator)
{
    PhoneInput input = formatPhoneInput("0041 79 123 45 67", "41");
    EXPECT_FALSE(runValidator("phone", input.display, "CH"));
    EXPECT_FALSE(runValidator("phone", input.value, "CH"));
}

TEST(ParsePhoneParts, Table)
{
    for (const PartsCase& c : PARTS_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePhoneParts(c.stored), c.expected);
    }
}

// Placeholders show each dial's grouping with one X per digit.
TEST(PhoneMask, PlaceholderAndGrouping)
{
    EXPECT_EQ(phonePlaceholder("41"), "XX XXX XX XX");
    EXPECT_EQ(phonePlaceholder("423"), "XXX XX XX XX");
    EXPECT_EQ(phonePlaceholder("49"), "XXX XXXX XXXX");
    EXPECT_EQ(phonePlaceholder("33"), "X XX XX XX XX");
    EXPECT_EQ(phonePlaceholder("43"), "XXX XXX XXXX");
    // The mask caps the digits: fourteen digits under 41 keep only the nine the "XX XXX XX XX"
    // groups hold.
    EXPECT_EQ(formatPhoneLocal("12345678901234", "41"), "12 345 67 89");
    EXPECT_EQ(phoneValue("41", ""), "");
    // Separators in the local text are ignored and the digits regrouped by the 49 mask, giving
    // "301 234".
    EXPECT_EQ(phoneValue("49", "30 1234"), "+49 301 234");
}

// The list has exactly 32 entries, CH first, then 49, 39, 33.
TEST(PhoneDials, ListStartsWithSwitzerlandAndHasNoDuplicates)
{
    auto dials = phoneDials();
    ASSERT_EQ(dials.size(), 32u);
    EXPECT_EQ(dials[0].country, "CH");
    EXPECT_EQ(dials[0].dial, "41");
    EXPECT_EQ(dials[1].dial, "49");
    EXPECT_EQ(dials[2].dial, "39");
    EXPECT_EQ(dials[3].dial, "33");
    // Compares every dial with all later ones, so two countries sharing a dial code fail.
    for (std::size_t i = 0; i < dials.size(); ++i)
        for (std::size_t j = i + 1; j < dials.size(); ++j)
            EXPECT_NE(dials[i].dial, dials[j].dial);
}

// formatSwissPhone returns a value only for exactly nine Swiss digits. +41 and 0041 forms pass as
// they are; a national 0 form passes only with AssumeNational::Yes. Foreign codes, "00" followed
// by a non-41 number, wrong lengths and empty text give nullopt.
TEST(FormatSwissPhone, Table)
{
    struct Case {
        const char* name;
        const char* text;
        AssumeNational national;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "plus41", "+41791234567", AssumeNational::No, "+41 79 123 45 67" },
        { "double_zero", "0041 79 123 45 67", AssumeNational::No, "+41 79 123 45 67" },
        { "national_not_assumed", "079 123 45 67", AssumeNational::No, std::nullopt },
        { "national_assumed", "079 123 45 67", AssumeNational::Yes, "+41 79 123 45 67" },
        { "landline_assumed", "091 234 56 78", AssumeNational::Yes, "+41 91 234 56 78" },
        { "too_few_digits", "+41 79 123 45 6", AssumeNational::No, std::nullopt },
        { "too_many_digits", "0041 79 123 45 678", AssumeNational::No, std::nullopt },
        { "foreign", "+49 30 1234567", AssumeNational::Yes, std::nullopt },
        { "double_zero_national", "00 79 123 45 67", AssumeNational::Yes, std::nullopt },
        { "empty", "", AssumeNational::Yes, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatSwissPhone(c.text, c.national), c.expected);
    }
}
