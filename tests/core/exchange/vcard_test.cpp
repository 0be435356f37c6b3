/*
 * Tests parseVCardImport, which turns vCard bytes into one JSON client per usable card. The cases
 * cover quoted-printable with soft breaks, charset parameters, undeclared 8-bit bytes, UTF-16 with
 * a byte-order mark, folding, grouped and escaped properties, and name fallbacks. readClientFile
 * is also checked to recognise the same bytes as the vCard format.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;
using fenira::Json;

namespace {

// Records a test failure unless exactly one client comes out, and returns that client or an empty
// Json so callers can still index it.
Json only(std::string_view bytes)
{
    auto clients = parseVCardImport(bytes);
    EXPECT_EQ(clients.size(), 1u);
    return clients.empty() ? Json() : clients.front();
}

}

TEST(VCard, QuotedPrintableWithSoftBreaksAndCharset)
{
    // A soft break may fall inside an escape ("=C3=" / "=BC"); the continuation has no leading space.
    Json utf8
        = only("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=\r\n=BCrg M=C3=BCller\r\n"
               "END:VCARD\r\n");
    EXPECT_EQ(utf8["name"], "Jürg Müller");
    // The encoding comes as a bare QUOTED-PRINTABLE parameter, without ENCODING=, and is still
    // decoded.
    Json latin = only("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=Windows-1252;QUOTED-PRINTABLE:J=FCrg\nEND:VCARD\n");
    EXPECT_EQ(latin["name"], "Jürg");
    // Without CHARSET, bytes that are not UTF-8 are Windows-1252 (Outlook in German).
    Json raw = only(
        "BEGIN:VCARD\nVERSION:2.1\nFN:R\xE4to\nADR;HOME:;;L\xE4mmerweg 12;Kleindorf;;98765;Deutschland\nEND:VCARD\n");
    EXPECT_EQ(raw["name"], "Räto");
    // The ADR street component is split into street and house number, and the country's name
    // becomes a country code.
    EXPECT_EQ(raw["street"], "Lämmerweg");
    EXPECT_EQ(raw["number"], "12");
    EXPECT_EQ(raw["country"], "DE");
}

TEST(VCard, UnfoldsOnBytesBeforeDecoding)
{
    // "ü" is C3 BC; the fold splits it, so decoding each physical line alone would break it.
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Z\xC3\r\n \xBCrich AG\r\nNOTE:a\r\n  b\r\nEND:VCARD\r\n";
    Json client = only(card);
    EXPECT_EQ(client["name"], "Zürich AG");
    // Unfolding removes the fold's single leading space, so "a", then " b" after a two-space fold,
    // joins to "a b".
    EXPECT_EQ(client["notes"], "a b");
}

TEST(VCard, OrganisationPersonGroupsAndEscapes)
{
    Json client = only("BEGIN:VCARD\nVERSION:3.0\nFN:Anna Rossi\nN:Rossi;Anna;;;\nORG:Rossi\\, Bianchi & Co;Vendite\n"
                       "item1.EMAIL;type=INTERNET:anna@rossi.ch\nitem2.TEL;type=HOME:091 000\nTEL;TYPE=CELL:079 111\n"
                       "item3.ADR;type=WORK:;;Via Nassa 5\\nPiano 2;Lugano;TI;6900;Svizzera\n"
                       "NOTE:riga 1\\nriga 2\\; fine\nitem4.URL:https://rossi.ch\nEND:VCARD\n");
    // ORG's first component, with its escaped comma, becomes the name, and FN becomes
    // contactPerson. The "itemN." group prefixes do not hide properties.
    EXPECT_EQ(client["name"], "Rossi, Bianchi & Co");
    EXPECT_EQ(client["contactPerson"], "Anna Rossi");
    EXPECT_EQ(client["email"], "anna@rossi.ch");
    // Of the two TEL lines, the expected number is the CELL one.
    EXPECT_EQ(client["phone"], "079 111");
    EXPECT_EQ(client["street"], "Via Nassa");
    EXPECT_EQ(client["number"], "5");
    EXPECT_EQ(client["zip"], "6900");
    EXPECT_EQ(client["city"], "Lugano");
    EXPECT_EQ(client["country"], "CH");
    // Escaped \n and \; are decoded, and URL is appended to the notes after " · Web: ".
    EXPECT_EQ(client["notes"], "riga 1\nriga 2; fine · Web: https://rossi.ch");
}

TEST(VCard, NameFallbacksAndSkippedCards)
{
    auto clients
        = parseVCardImport("BEGIN:VCARD\nVERSION:4.0\nN:Muster;Hans;;;\nTEL;VALUE=uri;TYPE=work:tel:+41-31-000\n"
                           "END:VCARD\nBEGIN:VCARD\nVERSION:4.0\nEMAIL:x@y.ch\nEND:VCARD\n"
                           "BEGIN:VCARD\nORG:Solo AG\nFN:Solo AG\nEND:VCARD\n");
    // The second card has only an email and no name, so it yields no client.
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]["name"], "Hans Muster");
    // The tel: prefix of a URI value is removed.
    EXPECT_EQ(clients[0]["phone"], "+41-31-000");
    EXPECT_EQ(clients[1]["name"], "Solo AG");
    // FN equal to ORG gives no separate contactPerson.
    EXPECT_FALSE(clients[1].contains("contactPerson"));
}

TEST(VCard, Utf16File)
{
    std::u16string text = u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Café Zürich\r\nEND:VCARD\r\n";
    // A little-endian byte-order mark, then each UTF-16 code unit with its low byte first.
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    EXPECT_EQ(only(bytes)["name"], "Café Zürich");
    auto file = readClientFile("contacts.vcf", bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format, ImportFormat::VCard);
    EXPECT_EQ(file->clients.size(), 1u);
}
