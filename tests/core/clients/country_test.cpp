/*
 * Tests the country selector round trip. countryChoiceFor splits a stored code into either a
 * listed selector value or other plus a typed code. getCountryValue turns the selector back into a
 * stored code, and countryDisplayName gives the localized name shown in the list.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"

using namespace fenira::clients;

TEST(CountryChoiceFor, OpensListedCodesAndOtherForTheRest)
{
    // Listed codes open the selector on themselves, other codes open it on other with the code
    // typed in, and an empty code defaults to CH.
    EXPECT_EQ(countryChoiceFor("CH"), (CountryChoice { "CH", "" }));
    EXPECT_EQ(countryChoiceFor("LI"), (CountryChoice { "LI", "" }));
    EXPECT_EQ(countryChoiceFor("AT"), (CountryChoice { "other", "AT" }));
    EXPECT_EQ(countryChoiceFor(""), (CountryChoice { "CH", "" }));
}

TEST(GetCountryValue, Table)
{
    struct Case {
        const char* name;
        const char* selected;
        const char* other;
        const char* stored;
    };
    // A typed code is trimmed, upper-cased (non-ASCII letters too) and cut to three characters;
    // nothing typed, or an unknown selector value, falls back to CH.
    const Case cases[] = {
        { "listed", "DE", "ignored", "DE" },
        { "other_trimmed_upper", "other", " at ", "AT" },
        { "other_cut_to_three", "other", "austria", "AUS" },
        { "other_non_ascii", "other", "ös", "ÖS" },
        { "other_empty_is_ch", "other", "", "CH" },
        { "other_blank_is_ch", "other", "   ", "CH" },
        { "tampered_selector", "<b>", "", "CH" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getCountryValue(c.selected, c.other), c.stored);
    }
}

TEST(GetCountryValue, StoredCodeOpensTheSelectorOnItself)
{
    // Each stored code, listed or not and up to three letters long, must come back unchanged
    // through the selector.
    for (const char* code : { "CH", "IT", "DE", "FR", "LI", "AT", "USA" }) {
        SCOPED_TRACE(code);
        CountryChoice choice = countryChoiceFor(code);
        EXPECT_EQ(getCountryValue(choice.selected, choice.otherCode), code);
    }
}

// The selector's names: the interface language's own word, written as in a sentence (not the upper-case line of
// an address), and the code where ICU has no name.
TEST(CountryDisplayName, Table)
{
    struct Case {
        const char* name;
        const char* code;
        const char* lang;
        const char* shown;
    };
    const Case cases[] = {
        { "german", "CH", "de", "Schweiz" },
        { "french", "CH", "fr", "Suisse" },
        { "italian", "DE", "it", "Germania" },
        { "english", "FR", "en", "France" },
        { "spanish", "CH", "es", "Suiza" },
        { "liechtenstein", "LI", "de", "Liechtenstein" },
        { "lower_case_code", "it", "de", "Italien" },
        { "no_language_is_english", "CH", "", "Switzerland" },
        { "unknown_code_shown_as_is", "QQ", "de", "QQ" },
        { "empty", "", "de", "" },
    };
    // The code is matched regardless of case, an empty language means English, and an unknown or
    // empty code is shown as given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countryDisplayName(c.code, c.lang), c.shown);
    }
}
