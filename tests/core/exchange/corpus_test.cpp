/*
 * Runs the exchange importers and exporters against sample files under FENIRA_SHARED_DIR/corpus,
 * and skips when that folder is absent. Address book files (vCard and CSV) must yield the expected
 * client count and field values, and plain CSV tables and workbooks must yield specific cells. One
 * price list must map and import into services, and the vCard samples must survive export and
 * re-import. Each test that walks a folder also requires every file in it to appear in its table,
 * so a new sample fails until it gets expectations.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;
using fenira::Json;
namespace fs = std::filesystem;

// Every public sample file of the vcard, csv and xlsx folders is read, and what a person reads in it comes out.

namespace {

// Built from the compile-time FENIRA_SHARED_DIR; nothing here checks that it exists, so each test
// first checks the corpus folder.
fs::path corpus(std::string_view folder) { return fs::path(FENIRA_SHARED_DIR) / "corpus" / folder; }

// Reads the whole file in binary mode with no text conversion, so encodings and line endings reach
// the parsers unchanged. A file that can't be opened gives an empty string.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// One client expected in a file: the fields to compare ("" = must be absent).
struct Expected {
    // Position of the client in the order the file produces them; it must be below count.
    std::size_t index;
    // Compared through field(), which turns a missing key into "".
    std::map<std::string, std::string> fields;
};
struct ClientCase {
    std::string file;
    // Exact number of clients the file must produce; only the listed indices are checked field by
    // field.
    std::size_t count;
    std::vector<Expected> clients;
};

// Built once on first call as a function-local static. The expectations show how the importer
// reads files: a company becomes name with the person in contactPerson, a listed country becomes a
// two-letter code, and a phone is kept as written.
const std::vector<ClientCase>& clientCases()
{
    static const std::vector<ClientCase> cases = {
        { "android_v21.vcf", 4,
            { { 0, { { "name", "Ñ Ñ Ñ Ñ Ñ" }, { "phone", "123456789" } } },
                { 2, { { "name", "ÑÑÑÑÑÑÑÑÑÑÑÑ" }, { "email", "bob@company.com" } } },
                { 3, { { "email", "henry@company.com" }, { "phone", "55556666" } } } } },
        { "apple_iphone_v30.vcf", 1,
            { { 0,
                { { "name", "IBM" }, { "contactPerson", "Mr. John Richter James Doe Sr." },
                    { "email", "john.doe@ibm.com" }, { "phone", "905-555-1234" }, { "city", "New York" },
                    { "zip", "12345" }, { "country", "US" } } } } },
        { "apple_macos_addressbook_v30.vcf", 1,
            { { 0,
                { { "name", "IBM" }, { "contactPerson", "Mr. John Richter,James Doe Sr." },
                    { "email", "john.doe@ibm.com" }, { "city", "New York" }, { "country", "US" } } } } },
        { "de_v21_b.vcf", 1,
            { { 0,
                { { "name", "Firma" }, { "contactPerson", "Maxl" }, { "email", "privat@folker-kinzel.de" },
                    { "street", "Firmenstraße" }, { "city", "Ort Firma" } } } } },
        { "de_v21_c.vcf", 1, { { 0, { { "name", "Sören Täve Nüßlebaum" }, { "city", "Mößlitz" } } } } },
        { "de_v30_d.vcf", 2,
            { { 0,
                  { { "name", "Folker Kinzel" }, { "email", "email1@wumms.de" }, { "street", "Berliner Str." },
                      { "number", "85" }, { "city", "Halle" }, { "zip", "06789" }, { "country", "DE" } } },
                { 1, { { "name", "KMS Außenstelle" }, { "email", "blablö@blub.com" } } } } },
        { "erika_mustermann_multi.vcf", 3,
            { { 0,
                  { { "name", "Wikimedia" }, { "contactPerson", "Dr. Erika Mustermann" },
                      { "email", "erika@mustermann.de" }, { "street", "Heidestraße" }, { "number", "17" },
                      { "city", "Köln" }, { "zip", "51147" }, { "country", "DE" }, { "phone", "+49-221-9999123" } } },
                { 1, { { "street", "Heidestrasse" }, { "city", "Koeln" }, { "phone", "(0221) 9999123" } } } } },
        { "evolution_v30.vcf", 1,
            { { 0,
                { { "name", "IBM" }, { "email", "john.doe@ibm.com" }, { "street", "15 Crescent moon drive" },
                    { "city", "Albaney" } } } } },
        { "google_gmail_v30.vcf", 1,
            { { 0,
                { { "name", "IBM" }, { "contactPerson", "Mr. John Richter, James Doe Sr." },
                    { "email", "john.doe@ibm.com" } } } } },
        { "mixed_v21.vcf", 5,
            { { 0, { { "name", "Bike Shop" }, { "street", "DDDDDDDDDDDDDDD-Staße" }, { "number", "2" } } },
                { 1,
                    { { "name", "Field after Address broken" }, { "street", "AAAAAAA-AäAAAAA" }, { "number", "11" },
                        { "city", "Urt" }, { "zip", "00000" } } } } },
        { "outlook_2007_v21.vcf", 1,
            { { 0,
                { { "name", "TheCompany" }, { "contactPerson", "Mr. Michael Angstadt Jr." },
                    { "email", "mike.angstadt@gmail.com" }, { "street", "222 Broadway" }, { "city", "New York" },
                    { "zip", "99999" }, { "country", "US" } } } } },
        { "outlook_de_v21.vcf", 1,
            { { 0,
                { { "name", "Ralf Rastral" }, { "street", "Lämmerweg" }, { "number", "12" }, { "city", "Kleindorf" },
                    { "zip", "98765" }, { "country", "DE" } } } } },
        { "owncloud_v30.vcf", 1,
            { { 0,
                { { "notes",
                    "Длинный комментарий на русском языке, чтобы в результате получилась строка более 70 "
                    "символов." } } } } },
        { "thunderbird_cardbook_de_v40.vcf", 2,
            { { 0,
                  { { "name", "KiTa Öhrdingen" }, { "contactPerson", "Möhrke Gerda" },
                      { "email", "info@kinderland-blubblub.de" } } },
                { 1, { { "name", "SED" }, { "phone", "Mobil" }, { "city", "Entenhausen" }, { "country", "DE" } } } } },
        { "thunderbird_v30.vcf", 1,
            { { 0,
                { { "name", "TheOrganization" }, { "contactPerson", "John Doe" }, { "email", "doe.john@hotmail.com" },
                    { "city", "New York" }, { "zip", "98765" }, { "country", "US" } } } } },
        { "banana_contacts.csv", 4,
            { { 0,
                  { { "name", "Redford SA" }, { "contactPerson", "Andrew" }, { "city", "New York" },
                      { "country", "US" } } },
                { 1, { { "name", "James" }, { "city", "London" }, { "zip", "EC3R7AD" }, { "country", "GB" } } },
                { 3,
                    { { "name", "Nexus SA" }, { "zip", "3400" }, { "city", "Zurich" },
                        { "preferredLang", "de" } } } } },
        { "google_contacts.csv", 1,
            { { 0,
                { { "name", "Dr. Max Middle Name Mustermann jr." }, { "email", "ohneLabel@folker.de" },
                    { "street", "Eisenbahnstraße" }, { "city", "Leipzig" }, { "zip", "04315" }, { "country", "DE" },
                    { "notes", "Kommentar ÄÄÄÄÄÄ ääääää ÖÖÖÖÖÖ öööööö ÜÜÜÜÜÜ üüüüüü ßßßßßß" } } } } },
        { "outlook365_contacts.csv", 6,
            { { 0,
                  { { "name", "Contoso" }, { "contactPerson", "Anita" }, { "email", "Anita@contoso.com" },
                      { "phone", "555-555-1212" } } },
                { 5,
                    { { "name", "Google" }, { "street", "Gartenallee" }, { "city", "Magdeburg" },
                        { "zip", "39104" } } } } },
        { "smartbusiness_clients.csv", 2,
            { { 0,
                  { { "name", "Pinco Pallino" }, { "email", "prova@example.ch" }, { "street", "Via Alle Stalle" },
                      { "number", "28" }, { "city", "Cadenazzo" }, { "country", "CH" }, { "preferredLang", "it" } } },
                { 1,
                    { { "name", "Pinco Pallino SA" }, { "city", "Cadro" },
                        { "notes", "noleggio autogru,trasporti, piattaforme," } } } } },
        { "thunderbird_contacts_de.csv", 1,
            { { 0,
                { { "name", "Firma" }, { "email", "privat@folker-kinzel.de" }, { "street", "Privatstr. 88" },
                    { "city", "Wohnort" }, { "zip", "06779" }, { "country", "DE" },
                    { "notes", "Kommentar für Maxl" } } } } },
        { "windows_live_mail_contacts_de.csv", 1,
            { { 0,
                { { "name", "Firma" }, { "email", "privat@folker-kinzel.de" }, { "street", "Straße 42" },
                    { "city", "Ort" }, { "country", "DE" }, { "notes", "Kommentar Äöü" } } } } },
    };
    return cases;
}

// Files of the csv folder that are not address books: read as tables, checked by a cell a person sees.
struct TableCase {
    std::string file;
    // Exact number of rows the parser must return.
    std::size_t rows;
    // Zero-based row and column of the checked cell.
    std::size_t row, column;
    // Cell text after decoding and CSV unquoting; quoted cells keep their newlines, as the second
    // bank row shows.
    std::string cell;
};
// Same static pattern as clientCases; one file may appear several times to check several cells.
const std::vector<TableCase>& tableCases()
{
    static const std::vector<TableCase> cases = {
        { "bank_cler_2024_fr.csv", 6, 0, 2, "Libellé" },
        { "bank_cler_2024_fr.csv", 6, 3, 2, "TEST\nTEST\nTEST\nTEST" },
        { "bank_postfinance_2009_it.csv", 24, 0, 1, "Testo d'avviso" },
        { "bank_ubs_2024_it.csv", 15, 1, 1, "CH00 0000 0000 0000 0000 N" },
        { "smartbusiness_products.csv", 6, 3, 1, "AC/DC Umwandler 200Watt" },
        { "smartbusiness_services.csv", 4, 2, 1, "Beratung & Projektierung" },
    };
    return cases;
}

// Reads a member as a string and returns "" when the key is missing, so absent and empty compare
// the same.
std::string field(const Json& client, const std::string& key)
{
    return client.contains(key) ? client[key].get<std::string>() : std::string();
}

}

// Each client file is read from the folder its extension selects, and readClientFile must succeed.
// The count and each listed field must match, and the import preview must flag no row for a
// missing name. Table files go through decodeText and importParseCSV instead.
TEST(Corpus, EveryClientFileImports)
{
    // Checks the corpus folder itself; the later folder walks assume vcard and csv exist under it.
    if (!fs::is_directory(corpus("csv").parent_path()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    std::set<std::string> covered;
    for (const ClientCase& c : clientCases()) {
        SCOPED_TRACE(c.file);
        std::string folder = c.file.ends_with(".vcf") ? "vcard" : "csv";
        auto file = readClientFile(c.file, slurp(corpus(folder) / c.file));
        ASSERT_TRUE(file);
        covered.insert(c.file);
        ASSERT_EQ(file->clients.size(), c.count);
        for (const Expected& e : c.clients)
            for (const auto& [key, value] : e.fields)
                EXPECT_EQ(field(file->clients[e.index], key), value) << "client " << e.index << " " << key;
        // Every client that has a name passes the import's checks as far as the file allows.
        ClientPreview preview = previewClientImport(file->clients, Json::array());
        for (const ClientPreviewRow& row : preview.rows)
            EXPECT_FALSE(std::count(row.issues.begin(), row.issues.end(), ClientIssue::NoName)) << row.client.dump();
    }
    for (const TableCase& t : tableCases()) {
        SCOPED_TRACE(t.file);
        // The bytes are decoded to text before CSV parsing, so each bank export's encoding is
        // handled before cells are split.
        Rows rows = importParseCSV(decodeText(slurp(corpus("csv") / t.file)));
        covered.insert(t.file);
        ASSERT_EQ(rows.size(), t.rows);
        ASSERT_LT(t.column, rows[t.row].size());
        EXPECT_EQ(rows[t.row][t.column], t.cell);
    }
    // Walks the actual folder contents, so a file added without a table entry fails with its path.
    for (std::string folder : { "vcard", "csv" })
        for (const auto& entry : fs::directory_iterator(corpus(folder)))
            EXPECT_TRUE(covered.contains(entry.path().filename().string())) << "not in the table: " << entry.path();
}

// The products CSV is read with readPriceList. Its first row's cell texts feed
// detectServiceMapping, which maps columns 1, 3, 4 and 5 to name, unitPrice, unit and vat.
// Importing into an empty state must create five services with none rejected and every VAT rate
// replaced.
TEST(Corpus, PriceListsFromTheCsvFolderImport)
{
    if (!fs::is_directory(corpus("csv").parent_path()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    fenira::model::State state;
    fenira::services::ServiceIds ids;
    auto sheet = readPriceList(slurp(corpus("csv") / "smartbusiness_products.csv"));
    ASSERT_TRUE(sheet);
    // The lambda runs at once and collects the header texts from the first row; front() requires
    // the sheet to have at least one row.
    ServiceMapping mapping = detectServiceMapping([&] {
        std::vector<std::string> headers;
        for (const Cell& c : sheet->front())
            headers.push_back(c.text);
        return headers;
    }());
    EXPECT_EQ(mapping[1], "name");
    EXPECT_EQ(mapping[3], "unitPrice");
    EXPECT_EQ(mapping[4], "unit");
    EXPECT_EQ(mapping[5], "vat");
    // The result reports created, rejected and vatReplaced counts, checked below.
    ServiceImportResult result = importServicesFromRows(state, *sheet, mapping, {}, ids, 1'700'000'000'000);
    EXPECT_EQ(result.created, 5u);
    EXPECT_TRUE(result.rejected.empty());
    EXPECT_EQ(result.vatReplaced, 5u); // 7.7 is no longer in force
    // Price and VAT compare as numbers, so the importer converted the file's text cells.
    EXPECT_EQ(state.services[0]["name"], "Schrauben 8x30mm");
    EXPECT_EQ(state.services[0]["unitPrice"], 0.18);
    EXPECT_EQ(state.services[0]["unit"], "pz");
    EXPECT_EQ(state.services[0]["vat"], 8.1);
    EXPECT_EQ(state.services[3]["unit"], "m");
}

// Each workbook is read with readPriceList and one cell per case is checked for its text and
// number. As the table shows, number holds the value for numeric cells and nullopt for text,
// "FALSE" included. Every file in the xlsx folder must be in the table.
TEST(Corpus, EveryWorkbookReads)
{
    if (!fs::is_directory(corpus("csv").parent_path()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    struct Case {
        std::string file;
        std::size_t row, column;
        std::string text;
        std::optional<double> number;
    };
    const std::vector<Case> cases = {
        { "any_sheets.xlsx", 0, 1, "2", 2 },
        { "banana_invoices_template.xlsx", 1, 5, "Quota sociale", std::nullopt },
        { "banana_invoices_template.xlsx", 1, 8, "60", 60 },
        { "bexio_journal_export_2022.xlsx", 0, 6, "Buchungswährung", std::nullopt },
        { "bexio_journal_export_2022.xlsx", 3, 5, "428.27", 428.27 },
        { "encoded_entities.xlsx", 0, 0, "&", std::nullopt },
        { "has_x000D_.xlsx", 0, 0, "ABC\r\nDEF", std::nullopt },
        { "inlineStr_cdata.xlsx", 0, 0, "Hello CDATA", std::nullopt },
        { "inventory-table.xlsx", 2, 1, "Banana", std::nullopt },
        { "issue_261.xlsx", 1, 6, "901", 901 },
        { "issues.xlsx", 3, 0, "FALSE", std::nullopt },
        { "nonstandard-xml-ns-prefix.xlsx", 1, 1, "3", 3 },
        { "richtext-namespaced.xlsx", 0, 0, "inline string\nLine 2\nLine 3", std::nullopt },
        { "rph.xlsx", 0, 0, "課きく　毛こ", std::nullopt },
        { "strict_iso_paths.xlsx", 1, 0, "150-031260-001_B", std::nullopt },
        { "table_with_absolute_paths.xlsx", 1, 1, "North", std::nullopt },
    };
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto sheet = readPriceList(slurp(corpus("xlsx") / c.file));
        ASSERT_TRUE(sheet);
        covered.insert(c.file);
        // Bounds are asserted before indexing, so a short sheet fails instead of reading out of
        // range.
        ASSERT_LT(c.row, sheet->size());
        ASSERT_LT(c.column, (*sheet)[c.row].size());
        EXPECT_EQ((*sheet)[c.row][c.column].text, c.text);
        // std::optional comparison: a nullopt expectation requires the cell to carry no number.
        EXPECT_EQ((*sheet)[c.row][c.column].number, c.number);
    }
    // As in the client test, any workbook without a case fails with its path.
    for (const auto& entry : fs::directory_iterator(corpus("xlsx")))
        EXPECT_TRUE(covered.contains(entry.path().filename().string())) << "not in the table: " << entry.path();
}

// Each vCard sample is parsed, exported with clientsToVCard and parsed again, and the nine listed
// fields must match client by client. The same clients exported to CSV with language "de" and read
// back must keep their count and names.
TEST(Corpus, SampleCardsSurviveExportAndImport)
{
    if (!fs::is_directory(corpus("csv").parent_path()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    for (const auto& entry : fs::directory_iterator(corpus("vcard"))) {
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<Json> clients = parseVCardImport(slurp(entry.path()));
        // Compared per field with value(key, ""), so a field absent on both passes is treated as
        // equal.
        std::vector<Json> again = parseVCardImport(clientsToVCard(Json(clients)));
        ASSERT_EQ(again.size(), clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i)
            for (std::string key :
                { "name", "contactPerson", "email", "phone", "street", "number", "zip", "city", "country" })
                EXPECT_EQ(again[i].value(key, ""), clients[i].value(key, "")) << key;
        // The name passed ends in .csv, like the CSV samples given to readClientFile in the first
        // test.
        auto csv = readClientFile("again.csv", clientsToCsv(Json(clients), "de"));
        ASSERT_TRUE(csv);
        ASSERT_EQ(csv->clients.size(), clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i)
            EXPECT_EQ(csv->clients[i].value("name", ""), clients[i].value("name", ""));
    }
}
