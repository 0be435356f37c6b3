/*
 * Tests importFindDuplicate, which looks for an imported client among the existing ones and
 * returns the matching index with its reason. Also tests clientHasDocuments, which tells whether
 * invoices, templates or a draft refer to a client.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"

using namespace fenira;
using namespace fenira::clients;

namespace {

// The clients cover each place combination: zip and city, zip only, city only, no place at all,
// and a numeric zip.
const Json CLIENTS = Json::parse(R"([
    { "id": "a", "name": "Rossi SA", "email": "info@rossi.ch", "zip": "6900", "city": "Lugano" },
    { "id": "b", "name": "Müller AG", "zip": "8001", "city": "Zürich" },
    { "id": "c", "name": "Bianchi", "city": "Locarno" },
    { "id": "d", "name": "Neri" },
    { "id": "e", "name": "Verdi", "zip": 6500 }
])");

struct Case {
    const char* name;
    const char* candidate;
    std::optional<Duplicate> expected;
};

// Email matches ignore case and surrounding spaces, and they win over a name match. A name match
// (trimmed, case-insensitive, Unicode included) also needs the places to agree. That means equal
// zips when both sides have one, otherwise equal cities when one side lacks a zip, or no place on
// either side. Differing zips rule out a match even when the cities agree.
const Case CASES[] = {
    { "email_ignoring_case", R"({ "name": "Someone else", "email": "INFO@Rossi.CH" })",
        Duplicate { 0, DuplicateReason::Email } },
    { "email_wins_over_name", R"({ "name": "Neri", "email": " info@rossi.ch " })",
        Duplicate { 0, DuplicateReason::Email } },
    { "name_and_zip", R"({ "name": " rossi sa ", "email": "new@rossi.ch", "zip": "6900" })",
        Duplicate { 0, DuplicateReason::Name } },
    { "name_other_zip", R"({ "name": "Rossi SA", "zip": "6500", "city": "Lugano" })", std::nullopt },
    { "name_city_when_one_lacks_zip", R"({ "name": "ROSSI SA", "city": " lugano " })",
        Duplicate { 0, DuplicateReason::Name } },
    { "name_unicode_case", R"({ "name": "MÜLLER AG", "zip": "8001" })", Duplicate { 1, DuplicateReason::Name } },
    { "name_same_city", R"({ "name": "Bianchi", "zip": "6600", "city": "Locarno" })",
        Duplicate { 2, DuplicateReason::Name } },
    { "name_other_city", R"({ "name": "Bianchi", "city": "Ascona" })", std::nullopt },
    { "name_no_place_either_side", R"({ "name": "Neri" })", Duplicate { 3, DuplicateReason::Name } },
    { "name_place_on_one_side", R"({ "name": "Neri", "city": "Bern" })", std::nullopt },
    { "numeric_zip", R"({ "name": "Verdi", "zip": "6500" })", Duplicate { 4, DuplicateReason::Name } },
    { "different_name", R"({ "name": "Gialli", "zip": "6900" })", std::nullopt },
    { "empty_candidate", R"({})", std::nullopt },
    { "blank_name_and_email", R"({ "name": "  ", "email": "" })", std::nullopt },
};

}

TEST(ImportFindDuplicate, Table)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importFindDuplicate(Json::parse(c.candidate), CLIENTS), c.expected);
    }
}

TEST(ImportFindDuplicate, OddCollectionsFindNothing)
{
    Json candidate = { { "name", "Rossi SA" } };
    // A null, an object or an array of non-objects gives no match rather than an error.
    EXPECT_FALSE(importFindDuplicate(candidate, Json()));
    EXPECT_FALSE(importFindDuplicate(candidate, Json::object()));
    EXPECT_FALSE(importFindDuplicate(candidate, Json::parse(R"([null, 3, "Rossi SA"])")));
}

TEST(ClientHasDocuments, InvoicesTemplatesAndDraftBlockDeletion)
{
    Json invoices = Json::parse(R"([
        { "id": "i1", "clientId": "a" },
        { "id": "t1", "clientId": "b", "isTemplate": true },
        { "id": "i2" }
    ])");
    Json draft = { { "clientId", "c" } };
    // A template or a draft tied to the client counts as a document; an empty id matches nothing,
    // not even the record without clientId.
    EXPECT_TRUE(clientHasDocuments("a", invoices, nullptr));
    EXPECT_TRUE(clientHasDocuments("b", invoices, nullptr));
    EXPECT_TRUE(clientHasDocuments("c", invoices, draft));
    EXPECT_FALSE(clientHasDocuments("c", invoices, nullptr));
    EXPECT_FALSE(clientHasDocuments("d", invoices, draft));
    EXPECT_FALSE(clientHasDocuments("", invoices, draft));
}
