/*
 * Table tests for the client list helpers: text folding for search, matching a query against a
 * client's fields, initials and group letters, sorted grouping with an optional filter, tag
 * splitting and address lines. Per-client totals, profile statistics and document lists are
 * computed from a fixed invoice array. The figure tests read gross amounts and the overdue state
 * through two fixture functions, so the expected sums follow directly from the gross and overdue
 * fields of INVOICES.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"
#include "core/util/access.h"
#include "core/util/text_fold.h"

using namespace fenira;
using namespace fenira::clients;

TEST(NormDiacritics, RemovesCombiningMarksOnly)
{
    EXPECT_EQ(normDiacritics("Müller"), "Muller");
    EXPECT_EQ(normDiacritics("Mu\xCC\x88ller"), "Muller");
    EXPECT_EQ(normDiacritics("Éloïse Çà"), "Eloise Ca");
    // Letters that do not decompose stay as they are.
    EXPECT_EQ(normDiacritics("Øresund Straße"), "Øresund Straße");
    EXPECT_EQ(fenira::util::foldForSearch("ZÜRICH"), "zurich");
    // Upper-casing expands ß to SS, so the result can be longer than the input.
    EXPECT_EQ(upperCase("straße"), "STRASSE");
}

TEST(ClientMatchesSearch, Table)
{
    // Matching folds case and diacritics, so bar finds Bär. Numbers are matched with or without
    // their separators, so 116281, che116 and 116.281 all hit the VAT number. The notes field is
    // not searched.
    const Json client = Json::parse(R"({
        "name": "Müller AG", "contactPerson": "Anna Bär", "city": "Zürich", "street": "Seestrasse",
        "email": "info@mueller.ch", "phone": "+41 44 123 45 67", "zip": 8001, "tags": "vip, garten",
        "vatNumber": "CHE-116.281.710 MWST", "notes": "secret remark"
    })");
    struct Case {
        const char* query;
        bool matches;
    };
    // Empty and blank queries match every client, while a lone # matches nothing.
    const Case cases[] = {
        { "", true },
        { "   ", true },
        { "muller", true },
        { "MÜLLER", true },
        { "zurich", true },
        { "8001", true },
        { "bar", true },
        { "garten", true },
        { "44 123", true },
        { "116281", true },
        { "che116", true },
        { "116.281", true },
        { "remark", false },
        { "xyz", false },
        { "#", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(clientMatchesSearch(client, c.query), c.matches);
    }
}

TEST(ClientInitials, Table)
{
    // Only the first letters of the first two words are taken, upper-cased with accents kept; Sàrl
    // is ignored, and blank names give ?.
    EXPECT_EQ(clientInitials("Rossi SA"), "RS");
    EXPECT_EQ(clientInitials("  élodie   dupont  Sàrl"), "ÉD");
    EXPECT_EQ(clientInitials("x"), "X");
    EXPECT_EQ(clientInitials(""), "?");
    EXPECT_EQ(clientInitials("   "), "?");
}

TEST(ClientGroupLetter, Table)
{
    // É loses its accent but Ø has no decomposition and stays; a digit is kept as the letter.
    EXPECT_EQ(clientGroupLetter("Émile"), "E");
    EXPECT_EQ(clientGroupLetter("  anna"), "A");
    EXPECT_EQ(clientGroupLetter("1st Choice"), "1");
    EXPECT_EQ(clientGroupLetter("Ørsted"), "Ø");
    EXPECT_EQ(clientGroupLetter(""), "?");
}

TEST(GroupClients, SortsByCollationAndGroupsByCharacterCode)
{
    const Json clients = Json::parse(R"([
        { "name": "Zeta" }, { "name": "émile" }, { "name": "Anna" }, { "name": "Éric" },
        { "name": "1 Test" }, { "name": "!Bang" }, { "name": "Edgar" }, { "name": "" }, { "name": "eva" }
    ])");
    auto groups = groupClients(clients, "", "it");
    std::string layout;
    for (const ClientGroup& group : groups) {
        layout += group.letter + ":";
        for (std::size_t i : group.members)
            layout += util::str(clients[i], "name") + ",";
        layout += " ";
    }
    // Names sort by Italian collation, so case and accents do not split the E names. Groups,
    // though, follow the character code of their letter: !, 1, ?, A, E, Z. The empty name lands
    // under ?.
    EXPECT_EQ(layout, "!:!Bang, 1:1 Test, ?:, A:Anna, E:Edgar,émile,Éric,eva, Z:Zeta, ");

    // Filter E keeps only names containing an e, each still in its own group.
    auto filtered = groupClients(clients, "E", "it");
    ASSERT_EQ(filtered.size(), 3u); // "Zeta", the E group, "Test"
    EXPECT_EQ(filtered[0].letter, "1");
    EXPECT_EQ(filtered[1].letter, "E");
    EXPECT_EQ(filtered[1].members.size(), 4u);
    EXPECT_EQ(filtered[2].letter, "Z");
}

TEST(ClientTags, TrimsAndDropsEmpty)
{
    EXPECT_EQ(clientTags(" vip, ,garten ,  ,bau,x"), (std::vector<std::string> { "vip", "garten", "bau", "x" }));
    EXPECT_TRUE(clientTags("").empty());
    EXPECT_TRUE(clientTags(" , ").empty());
}

TEST(ClientAddressLines, Table)
{
    struct Case {
        const char* client;
        const char* street;
        const char* place;
        const char* address;
    };
    const Case cases[] = {
        { R"({ "street": "Via Nassa", "number": "5", "zip": "6900", "city": "Lugano", "country": "CH" })",
            "Via Nassa 5", "6900 Lugano · CH", "Via Nassa 5, 6900 Lugano · CH" },
        { R"({ "street": "Via Nassa", "city": "Lugano" })", "Via Nassa", "Lugano", "Via Nassa, Lugano" },
        { R"({ "zip": "6900", "country": "CH" })", "", "6900 · CH", "6900 · CH" },
        { R"({ "country": "DE" })", "", "DE", "DE" },
        { R"({})", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        Json client = Json::parse(c.client);
        EXPECT_EQ(clientStreetLine(client), c.street);
        EXPECT_EQ(clientPlaceLine(client), c.place);
        EXPECT_EQ(clientAddressLine(client), c.address);
    }
}

namespace {

// Stands in for calcInvoice(...).gross: the fixture records carry their gross total.
double fixtureGross(const Json& invoice) { return util::num(invoice, "gross"); }

// Overdue is read from the record's own flag, not worked out from dates.
bool fixtureOverdue(const Json& invoice) { return util::truthy(invoice, "overdue"); }

// c1 has a template (t1) that totals must skip, a credit note, records with no kind, and a paid
// invoice (i5) without paidAt; x1 has no clientId.
const Json INVOICES = Json::parse(R"([
    { "id": "i1", "clientId": "c1", "kind": "invoice", "gross": 100, "status": "paid", "date": "2026-01-01",
      "paidAt": "2026-01-11T09:00:00.000Z" },
    { "id": "n1", "clientId": "c1", "kind": "credit_note", "gross": 30, "status": "paid", "date": "2026-02-01" },
    { "id": "t1", "clientId": "c1", "kind": "invoice", "isTemplate": true, "gross": 999, "status": "open", "date": "2026-03-01" },
    { "id": "i2", "clientId": "c1", "gross": 50, "status": "open", "overdue": true, "date": "2026-01-15" },
    { "id": "i3", "clientId": "c1", "gross": 20, "status": "open", "date": "2026-02-01" },
    { "id": "i4", "clientId": "c1", "gross": 10, "status": "paid", "date": "2026-02-10", "paidAt": "2026-02-13" },
    { "id": "i5", "clientId": "c1", "gross": 5, "status": "paid", "date": "2026-02-10" },
    { "id": "x1", "gross": 20, "status": "open", "date": "2026-01-01" },
    { "id": "i6", "clientId": "c2", "gross": 40, "status": "open", "date": "2026-01-05" }
])");

}

TEST(ClientTotals, InvoicesNetOfCreditNotes)
{
    // Records without clientId form no group, so only c1 and c2 appear. A missing kind counts as
    // an invoice, and the credit note subtracts, giving 155 for c1.
    ClientTotalsMap totals = clientTotals(INVOICES, fixtureGross);
    EXPECT_EQ(totals.size(), 2u);
    EXPECT_EQ(totalsFor(totals, "c1").invoiceCount, 5);
    EXPECT_DOUBLE_EQ(totalsFor(totals, "c1").amount, 100 - 30 + 50 + 20 + 10 + 5);
    EXPECT_EQ(totalsFor(totals, "c2").invoiceCount, 1);
    EXPECT_DOUBLE_EQ(totalsFor(totals, "c2").amount, 40);
    EXPECT_EQ(totalsFor(totals, "nobody").invoiceCount, 0);

    // One invoice of 100 and one credit note of 30: 1 invoice, 70 on the card.
    Json pair = Json::array({ INVOICES[0], INVOICES[1], INVOICES[2] });
    ClientTotals one = totalsFor(clientTotals(pair, fixtureGross), "c1");
    EXPECT_EQ(one.invoiceCount, 1);
    EXPECT_DOUBLE_EQ(one.amount, 70);
}

TEST(ClientStats, ProfileFiguresLeaveTemplatesOut)
{
    // Billed sums the five invoices: 100+50+20+10+5 = 185. Paid is 100+10+5 = 115, and open is
    // 50+20 = 70, of which i2's 50 is overdue.
    ClientStats stats = clientStats("c1", INVOICES, fixtureGross, fixtureOverdue);
    EXPECT_DOUBLE_EQ(stats.totalBilled, 185);
    EXPECT_EQ(stats.invoiceCount, 5);
    EXPECT_EQ(stats.creditNoteCount, 1);
    EXPECT_DOUBLE_EQ(stats.paid, 115);
    EXPECT_DOUBLE_EQ(stats.open, 70);
    EXPECT_DOUBLE_EQ(stats.overdue, 50);
    EXPECT_DOUBLE_EQ(stats.creditNotes, 30);
    // 10 days and 3 days: 6.5 rounds half up to 7; the paid invoice without a payment date does not count.
    EXPECT_EQ(stats.averageDaysToPayment, 7);

    ClientStats none = clientStats("c2", INVOICES, fixtureGross, fixtureOverdue);
    EXPECT_EQ(none.averageDaysToPayment, std::nullopt);
    EXPECT_DOUBLE_EQ(none.open, 40);
}

TEST(ClientStats, PaymentBeforeTheDocumentDateCountsZeroDays)
{
    // Only the date part of paidAt counts, so 23:59:59.999Z on the 13th is still 3 days after the
    // 10th. A payment before the document date gives 0, never a negative count.
    Json invoices = Json::parse(R"([
        { "clientId": "c", "gross": 1, "status": "paid", "date": "2026-03-10", "paidAt": "2026-03-01" },
        { "clientId": "c", "gross": 1, "status": "paid", "date": "2026-03-10", "paidAt": "2026-03-13T23:59:59.999Z" }
    ])");
    EXPECT_EQ(clientStats("c", invoices, fixtureGross, fixtureOverdue).averageDaysToPayment, 2); // (0 + 3) / 2
}

TEST(ClientDocuments, NewestFirstWithTemplates)
{
    std::vector<std::string> ids;
    for (std::size_t i : clientDocuments("c1", INVOICES))
        ids.push_back(util::str(INVOICES[i], "id"));
    // Newest date first; i4 and i5 share a date and keep their input order, as do n1 and i3.
    EXPECT_EQ(ids, (std::vector<std::string> { "t1", "i4", "i5", "n1", "i3", "i2", "i1" }));
    // An empty client id lists nothing, not even x1, which has no clientId.
    EXPECT_TRUE(clientDocuments("", INVOICES).empty());
}
