#include <gtest/gtest.h>

#include "core/clients/clients.h"

using namespace fenira::clients;

TEST(CountryChoiceFor, OpensListedCodesAndOtherForTheRest)
{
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
    for (const char* code : { "CH", "IT", "DE", "FR", "LI", "AT", "USA" }) {
        SCOPED_TRACE(code);
        CountryChoice choice = countryChoiceFor(code);
        EXPECT_EQ(getCountryValue(choice.selected, choice.otherCode), code);
    }
}
