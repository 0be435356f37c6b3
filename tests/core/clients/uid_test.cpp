/*
 * Tests the Swiss UID helpers. formatVatInput masks typed text into the CHE-XXX.XXX.XXX shape with
 * an upper-cased suffix, and normalizeVatNumber produces the stored form. Both outputs must
 * satisfy the vat_ch validator and normalise to the same value.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"

using namespace fenira::clients;

TEST(FormatVatInput, Table)
{
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Only text starting with CHE and a digit is masked. "CHEF" and non-Swiss numbers pass
    // unchanged, and digits after the ninth are dropped.
    const Case cases[] = {
        { "che1", "CHE-1" },
        { "CHE116", "CHE-116" },
        { "CHE1162", "CHE-116.2" },
        { "ch e-116.281.710mwst", "CHE-116.281.710 MWST" },
        { "CHE-116.281.710 M", "CHE-116.281.710 M" },
        { "CHE1162817109999", "CHE-116.281.710" },
        { "CHE", "CHE" },
        { "CHEF", "CHEF" },
        { "DE123456789", "DE123456789" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(formatVatInput(c.typed), c.shown);
    }
}

TEST(NormalizeVatNumber, Table)
{
    struct Case {
        const char* text;
        const char* stored;
    };
    // Text that doesn't reduce to nine digits plus an optional suffix is only trimmed, not
    // reshaped, as the eight-digit and "XYZ" cases show.
    const Case cases[] = {
        { " che 116 281 710 mwst ", "CHE-116.281.710 MWST" },
        { "CHE116281710", "CHE-116.281.710" },
        { "CHE-116.281.710 TVA", "CHE-116.281.710 TVA" },
        { "CHE-116.281.71", "CHE-116.281.71" },
        { "CHE116281710XYZ", "CHE116281710XYZ" },
        { " DE123456789 ", "DE123456789" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalizeVatNumber(c.text), c.stored);
    }
}

// Normalising the masked text must equal normalising the raw text, so the stored value doesn't
// depend on whether the mask ran first.
TEST(NormalizeVatNumber, MaskAndNormalFormPassTheValidator)
{
    for (const char* typed : { "che116281710mwst", "CHE 116 281 710", "che.116.281.710.vat" }) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(runValidator("vat_ch", formatVatInput(typed), "CH"));
        EXPECT_FALSE(runValidator("vat_ch", normalizeVatNumber(typed), "CH"));
        EXPECT_EQ(normalizeVatNumber(formatVatInput(typed)), normalizeVatNumber(typed));
    }
}
