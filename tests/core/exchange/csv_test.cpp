/*
 * Pins down the client-import pipeline step by step. decodeText turns raw file bytes in several
 * encodings into UTF-8, and importParseCSV splits that text into rows. importDetectMapping and
 * importBuildClient turn header names and cells into client JSON. previewClientImport then sorts
 * the results into new, duplicate and faulty rows. readClientFile and detectImportFormat are
 * exercised as the entry points that take a file name and its bytes. Most tests are tables of
 * cases, each with a label streamed into the failure message so a failing row names itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;

namespace {

// Writes each UTF-16 code unit as two bytes, low byte first, optionally preceded by the FF FE
// byte-order mark, so tests can build UTF-16 input without fixture files. A unit 0x1234 yields the
// bytes 34 then 12. Characters outside the basic plane need no special handling, because the u16
// literal already holds them as two surrogate units.
std::string utf16le(std::u16string_view text, bool bom)
{
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Big-endian counterpart of utf16le: high byte first, and always prefixed with the FE FF mark,
// because only the marked case is tested for this byte order.
std::string utf16be(std::u16string_view text)
{
    std::string out = "\xFE\xFF";
    for (char16_t u : text) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

}

// Each case pairs raw bytes with the UTF-8 text decodeText must return. Together they cover
// byte-order-mark detection and UTF-16 without a mark, which has to be recognised from the bytes
// alone. They also cover the single-byte fallback, where the windows-1252 case expects € and curly
// quotes from high bytes. The last case expects an overlong sequence not to be accepted as UTF-8,
// so its output differs from its input.
TEST(Decode, EncodingsOfRealFiles)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        { "utf-8", "M\xC3\xBCller AG", "Müller AG" },
        { "utf-8 with BOM", "\xEF\xBB\xBFM\xC3\xBCller", "Müller" },
        { "windows-1252", "M\xFCller AG \x80 \x93x\x94", "Müller AG € “x”" },
        { "utf-16 LE with BOM", utf16le(u"Müller;Zürich", true), "Müller;Zürich" },
        { "utf-16 BE with BOM", utf16be(u"Müller"), "Müller" },
        { "utf-16 LE without BOM", utf16le(u"Name;Ort\r\nMüller;Bern", false), "Name;Ort\r\nMüller;Bern" },
        { "utf-16 surrogate pair", utf16le(u"a\U0001F600b", true),
            "a\xF0\x9F\x98\x80"
            "b" },
        { "overlong utf-8 is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeText(c.bytes), c.text) << c.what;
}

// The separator is the candidate among comma, semicolon and tab that occurs more often, and a tie
// keeps comma. In "a,b;c" one comma and one semicolon leave comma in charge, so "b;c" stays a
// single cell.
TEST(Csv, SeparatorQuotingAndLineEnds)
{
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
    };
    // Only a quote at the start of a cell, after dropped blanks, opens a quoted field, so the
    // quote in 5" pipe is literal. A doubled quote inside quotes yields one quote. Outside quotes,
    // CR LF, CR alone and LF alone each end a row; inside quotes they stay in the cell. An
    // unclosed quote takes the rest of the text.
    const std::vector<Case> cases = {
        { "comma", "a,b\n1,2", { { "a", "b" }, { "1", "2" } } },
        { "semicolon wins over commas when more frequent", "a;b;c,d\n1;2;3,4",
            { { "a", "b", "c,d" }, { "1", "2", "3,4" } } },
        { "tab wins over fewer semicolons", "a\tb\tc;d\n1\t2\t3", { { "a", "b", "c;d" }, { "1", "2", "3" } } },
        { "tie stays with comma", "a,b;c\n1,2;3", { { "a", "b;c" }, { "1", "2;3" } } },
        { "quoted separator and line break stay one cell", "n;x\n\"Rossi; Bianchi\";\"riga 1\nriga 2\"",
            { { "n", "x" }, { "Rossi; Bianchi", "riga 1\nriga 2" } } },
        { "doubled quote", "a\n\"Hotel \"\"Sole\"\"\"", { { "a" }, { "Hotel \"Sole\"" } } },
        { "white space before a quote is dropped", "a,b\n  \"x,y\" ,z", { { "a", "b" }, { "x,y", "z" } } },
        { "quote inside an unquoted cell is kept", "a,b\n5\" pipe,z", { { "a", "b" }, { "5\" pipe", "z" } } },
        { "CR LF, CR and LF rows; blank lines skipped", "a\r\n1\r\r\n2\r3\n\n4",
            { { "a" }, { "1" }, { "2" }, { "3" }, { "4" } } },
        { "lone CR inside quotes stays", "a\n\"x\ry\"", { { "a" }, { "x\ry" } } },
        { "rows of empty cells dropped, cells trimmed", "a;b\n ; \n x ;y ", { { "a", "b" }, { "x", "y" } } },
        { "BOM removed", "\xEF\xBB\xBFName;Ort\nA;B", { { "Name", "Ort" }, { "A", "B" } } },
        { "missing final line end", "a,b\n1,", { { "a", "b" }, { "1", "" } } },
        { "unclosed quote runs to the end", "a\n\"x\ny", { { "a" }, { "x\ny" } } },
    };
    // Rows compares as nested vectors, so trimming, the dropping of blank and all-empty rows, and
    // the empty last cell kept after "1," are checked exactly.
    for (const Case& c : cases)
        EXPECT_EQ(importParseCSV(c.text), c.rows) << c.what;
}

// The bytes are windows-1252 with CR LF ends and semicolons. readClientFile must decode, parse,
// and map Name and Ort to name and city, leaving one client once the header row is taken off.
TEST(Csv, WindowsExportKeepsUmlaut)
{
    auto file = readClientFile("kunden.csv", "Name;Ort\r\nM\xFCller AG;Z\xFCrich\r\n");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->clients.size(), 1u);
    EXPECT_EQ(file->clients[0]["name"], "Müller AG");
    EXPECT_EQ(file->clients[0]["city"], "Zürich");
}

// An 11 MiB input is refused as TooLarge. A header without data rows and a text of only blank
// lines both count as Empty. readFailureKey maps a failure to its message key.
TEST(Csv, RefusalsBeforeAndAfterReading)
{
    EXPECT_EQ(readClientFile("big.csv", std::string(11 * 1024 * 1024, 'a')).error(), ReadFailure::TooLarge);
    EXPECT_EQ(readClientFile("one.csv", "Name;Ort\n").error(), ReadFailure::Empty);
    EXPECT_EQ(readClientFile("blank.csv", "\n\n").error(), ReadFailure::Empty);
    EXPECT_EQ(readFailureKey(ReadFailure::TooLarge), "import.toast_too_large");
}

// Detection uses both the name and the content. The fattz extension wins in any case and with any
// content, and a JSON object whose magic member is FATTZ counts under another extension. A vcard
// header is found in any case after leading blank lines. The Bexio result needs its header words
// in the first row; the same words spread over later lines leave generic CSV.
TEST(Format, Detection)
{
    EXPECT_EQ(detectImportFormat("backup.FATTZ", "x"), ImportFormat::Fattz);
    EXPECT_EQ(detectImportFormat("x.json", R"({"magic":"FATTZ","clients":[]})"), ImportFormat::Fattz);
    EXPECT_EQ(detectImportFormat("x.json", R"({"magic":"OTHER"})"), ImportFormat::CsvGeneric);
    EXPECT_EQ(detectImportFormat("c.VCF", ""), ImportFormat::VCard);
    EXPECT_EQ(detectImportFormat("c.txt", "\n\nbegin:vcard\nFN:x"), ImportFormat::VCard);
    EXPECT_EQ(detectImportFormat("c.csv", "\"Record ID\";\"Contact type\";\"Name 1\""), ImportFormat::Bexio);
    EXPECT_EQ(detectImportFormat("c.csv", "Name;Contact type\nRecord ID"), ImportFormat::CsvGeneric);
}

// Each header row maps column by column to a client field name or to ignore. Empty and unknown
// headers are ignored, and each field goes to at most one column, with the first Name winning.
// Synonyms across languages and camel-case names are recognised. Among competing columns, value
// columns beat type columns and a street column beats a formatted address. A company column
// becomes name while a first name becomes contactPerson. The business phone gets phone even though
// an assistant's phone comes earlier.
TEST(Mapping, HeadersOfCommonExports)
{
    struct Case {
        const char* what;
        Row headers;
        std::vector<std::string> mapping;
    };
    const std::vector<Case> cases = {
        { "Italian, semicolon file", { "Nome", "E-mail", "CAP", "Località" }, { "name", "email", "zip", "city" } },
        { "Ragione sociale is a name, Tel. a phone", { "Ragione sociale", "Referente", "Tel." },
            { "name", "contactPerson", "phone" } },
        { "French", { "Nom", "Courriel", "Rue", "NPA", "Ville", "Pays", "Langue", "TVA" },
            { "name", "email", "street", "zip", "city", "country", "preferredLang", "vatNumber" } },
        { "empty and unknown headers ignored", { "", "Foo", "Name" }, { "ignore", "ignore", "name" } },
        { "a field goes to one column only", { "Name", "Name" }, { "name", "ignore" } },
        { "camel case", { "OrganisationName", "FirstName", "PostalCode", "Locality", "CountryCode", "EmailWork" },
            { "name", "contactPerson", "zip", "city", "country", "email" } },
        { "Google: values, not types; street not formatted address",
            { "Name", "E-mail 1 - Type", "E-mail 1 - Value", "Phone 1 - Type", "Phone 1 - Value",
                "Address 1 - Formatted", "Address 1 - Street", "Address 1 - City", "Address 1 - PO Box",
                "Address 1 - Postal Code", "Address 1 - Country" },
            { "name", "ignore", "email", "ignore", "phone", "ignore", "street", "city", "ignore", "zip", "country" } },
        { "Outlook: company is the name, business phone beats assistant's",
            { "First Name", "Last Name", "Company", "Business Street", "Business City", "Business Postal Code",
                "Business Country/Region", "Assistant's Phone", "Business Fax", "Business Phone",
                "Business Address PO Box", "E-mail Address", "E-mail Type", "E-mail Display Name" },
            { "contactPerson", "ignore", "name", "street", "city", "zip", "country", "ignore", "ignore", "phone",
                "ignore", "email", "ignore", "ignore" } },
        { "Thunderbird German: a second e-mail is never the street",
            { "Vorname", "Anzeigename", "Primäre E-Mail-Adresse", "Sekundäre E-Mail-Adresse", "Privat: Adresse",
                "Privat: Ort", "Privat: PLZ", "Privat: Land" },
            { "contactPerson", "name", "email", "ignore", "street", "city", "zip", "country" } },
        { "Windows Live German",
            { "Firma", "E-Mail-Adresse", "Straße (privat)", "Postleitzahl (privat)", "Telefon (privat)" },
            { "name", "email", "street", "zip", "phone" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(importDetectMapping(c.headers), c.mapping) << c.what;
}

TEST(Mapping, BuildClientCleansCells)
{
    // In single-line fields, a leading apostrophe is removed and line breaks become spaces, while
    // notes keep theirs. A country name becomes a two-letter code, a blank cell leaves its field
    // out, and of addresses separated by ::: only the first is kept.
    Row row = { "'=Rossi\nSA", "Via Roma 1", "svizzera", "riga 1\nriga 2", " ", "a@b.ch ::: c@d.ch" };
    std::vector<std::string> mapping = { "name", "street", "country", "notes", "city", "email" };
    fenira::Json client = importBuildClient(row, mapping);
    EXPECT_EQ(client["name"], "=Rossi SA");
    EXPECT_EQ(client["country"], "CH");
    EXPECT_EQ(client["notes"], "riga 1\nriga 2");
    EXPECT_FALSE(client.contains("city"));
    EXPECT_EQ(client["email"], "a@b.ch");
    // A person without company becomes the client.
    fenira::Json person = importBuildClient({ "", "Anna Rossi" }, { "name", "contactPerson" });
    EXPECT_EQ(person["name"], "Anna Rossi");
    // The person's name is moved into name, not copied, so contactPerson is absent afterwards.
    EXPECT_FALSE(person.contains("contactPerson"));
}

// splitStreetAndNumber takes a trailing house number, with a letter or a bis or ter suffix, off
// the street name. A leading number, no number at all, or a text that is only a number or a
// letter-digit token leaves everything in the street. A second line of the address is dropped.
TEST(TextUtilities, StreetCountryLanguage)
{
    struct Street {
        const char* in;
        StreetAndNumber out;
    };
    for (const Street& c : std::vector<Street> { { "Via Roma 12a", { "Via Roma", "12a" } },
             { "Bahnhofstrasse 5 bis", { "Bahnhofstrasse", "5 bis" } },
             { "Rue du Lac 7 ter", { "Rue du Lac", "7 ter" } }, { "Hauptgasse 3 B", { "Hauptgasse", "3 B" } },
             { "Postfach", { "Postfach", "" } }, { "12 Main Street", { "12 Main Street", "" } }, { "A1", { "A1", "" } },
             { "123", { "123", "" } }, { "Seestrasse 4\nc/o Muster", { "Seestrasse", "4" } } })
        EXPECT_EQ(splitStreetAndNumber(c.in), c.out) << c.in;
    // normalizeCountry accepts native names, codes in any case, a leading apostrophe and aliases
    // such as UK, and returns two-letter codes; empty input stays empty.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>> { { "Schweiz", "CH" },
             { "Österreich", "AT" }, { "España", "ES" }, { "ch", "CH" }, { "'de", "DE" }, { "Brasil", "BR" },
             { "", "" }, { "UK", "GB" }, { "United States of America", "US" } })
        EXPECT_EQ(normalizeCountry(in), out) << in;
    // normalizeLanguage returns a lowercase two-letter code, or empty when it does not know the
    // name; the accented Français is expected to be unknown while the unaccented francais is
    // recognised.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>> {
             { "Deutsch", "de" }, { "FR", "fr" }, { "Français", "" }, { "francais", "fr" }, { "klingon", "" } })
        EXPECT_EQ(normalizeLanguage(in), out) << in;
}

// Contact type decides the name. For a Person the two Name 1 columns are joined in reverse order,
// giving Mario Rossi; for a Company the company name is used. A row with no data is dropped,
// leaving two clients. Phone 2, Email 2 and Website are appended after Remarks in notes, each with
// a label, separated by a middle dot. When Phone is empty, the mobile fills phone.
TEST(Bexio, PersonsCompaniesAndNotes)
{
    std::string csv = "Record ID;Contact type;Company name;Name 1;Name 1;Address;Postcode;City;Country;Phone;Phone 2;"
                      "Mobile;Email;Email 2;Website;Language;Category;Remarks\n"
                      "1;Person;;Rossi;Mario;Via Roma 12a;6900;Lugano;Svizzera;+41 91 000 00 00;+41 91 111 11 11;;"
                      "m@r.ch;;www.rossi.ch;Italiano;VIP;Cliente storico\n"
                      "2;Company;Muster AG;;;Bahnhofstrasse 1;8001;Zürich;;;;+41 79 000 00 00;info@muster.ch;"
                      "b@muster.ch;;Deutsch;A;B;\n"
                      "3;Person;;;;;;;;;;;;;;;;\n";
    ASSERT_EQ(detectImportFormat("contacts.csv", csv), ImportFormat::Bexio);
    auto clients = parseBexioImport(csv);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]["name"], "Mario Rossi");
    EXPECT_EQ(clients[0]["street"], "Via Roma");
    EXPECT_EQ(clients[0]["number"], "12a");
    EXPECT_EQ(clients[0]["country"], "CH");
    EXPECT_EQ(clients[0]["preferredLang"], "it");
    EXPECT_EQ(clients[0]["notes"], "Cliente storico · Tel 2: +41 91 111 11 11 · Web: www.rossi.ch");
    EXPECT_EQ(clients[1]["name"], "Muster AG");
    EXPECT_EQ(clients[1]["phone"], "+41 79 000 00 00");
    EXPECT_EQ(clients[1]["notes"], "B · Email 2: b@muster.ch"); // the mobile is the phone: not repeated
}

// Each parsed client is classified against the existing list. Row two matches Rossi SA by email
// compared without case. Row three matches by name compared without case and surrounding blanks,
// with the same zip. Preview names are trimmed but keep their case. Any issue makes a row an
// error, so the counts are one new, two duplicates and two errors. A three-digit zip and a country
// that is not a code count as issues.
TEST(Preview, CountsNewDuplicatesAndErrors)
{
    fenira::Json existing
        = fenira::Json::parse(R"([{"id":"c1","name":"Rossi SA","zip":"6900","email":"info@rossi.ch"}])");
    std::vector<fenira::Json> parsed = {
        fenira::Json::parse(R"({"name":"Neu AG","zip":"8001","country":"CH"})"),
        fenira::Json::parse(R"({"name":"Other","email":"INFO@rossi.ch","country":"CH"})"),
        fenira::Json::parse(R"({"name":" rossi sa ","zip":"6900","country":"CH"})"),
        fenira::Json::parse(R"({"email":"bad","zip":"123","country":"CH"})"),
        fenira::Json::parse(R"({"name":"X","country":"ch1x"})"),
    };
    ClientPreview preview = previewClientImport(parsed, existing);
    EXPECT_EQ(preview.newCount, 1u);
    EXPECT_EQ(preview.duplicateCount, 2u);
    EXPECT_EQ(preview.errorCount, 2u);
    EXPECT_EQ(preview.rows[2].client["name"], "rossi sa");
    EXPECT_EQ(preview.rows[3].issues,
        (std::vector<ClientIssue> { ClientIssue::NoName, ClientIssue::BadEmail, ClientIssue::BadZip }));
    EXPECT_EQ(preview.rows[4].issues, std::vector<ClientIssue> { ClientIssue::BadCountry });
}
