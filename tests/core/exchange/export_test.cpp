/*
 * Checks that each exporter writes files the importers read back: client CSV in five interface
 * languages, client vCard, and the service catalogue CSV, plus file names and size formatting.
 * sampleClients supplies records with separators, quotes, line breaks, formula-like text and
 * non-ASCII letters. withoutIds strips the id members, so exported and re-imported records compare
 * directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exchange/exchange.h"
#include "core/util/text.h"

using namespace fenira::exchange;
using fenira::Json;

namespace {

Json sampleClients()
{
    return Json::parse(R"json([
      {"id":"a","name":"Rossi & Figli SA","contactPerson":"Mario Rossi","vatNumber":"CHE-116.281.710 IVA",
       "street":"Via Nassa","number":"5a","zip":"6900","city":"Lugano","country":"CH","phone":"+41 91 123 45 67",
       "email":"info@rossi.ch","preferredLang":"it","tags":"vip, ticino","notes":"riga 1\nriga 2, \"citata\""},
      {"id":"b","name":"=HYPERLINK(\"x\")","street":"Bahnhofstrasse","number":"1","zip":"8001","city":"Zürich",
       "country":"CH","notes":"-5","email":"@home.ch"},
      {"id":"c","name":"Müller; Söhne","zip":"10115","city":"Berlin","country":"DE","notes":"a\rb"}
    ])json");
}

// The fields the import brings back (the ids are new at import).
Json withoutIds(const Json& clients)
{
    Json out = Json::array();
    for (Json c : clients) {
        c.erase("id");
        out.push_back(c);
    }
    return out;
}

}

// For each language, the localized header row must map back to CLIENT_CSV_FIELDS in order. Each
// imported client, re-ordered like its source record, must equal that record without id.
TEST(ClientCsv, RoundTripInEveryLanguage)
{
    for (std::string lang : { "it", "en", "de", "fr", "es" }) {
        SCOPED_TRACE(lang);
        std::string csv = clientsToCsv(sampleClients(), lang);
        ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
        auto file = readClientFile("export.csv", csv);
        ASSERT_TRUE(file);
        for (std::size_t i = 0; i < file->mapping.size(); ++i)
            EXPECT_EQ(file->mapping[i], CLIENT_CSV_FIELDS[i]) << "column " << file->headers[i];
        Json imported = Json::array();
        const Json expected = sampleClients();
        for (Json client : file->clients) {
            // Same member order as the records for the comparison.
            Json ordered = Json::object();
            // imported grows by one per client, so its size is the index of the source record that
            // matches the current client.
            for (const auto& [key, value] : expected[imported.size()].items())
                if (key != "id" && client.contains(key))
                    ordered[key] = client[key];
            // A size difference means the import produced a member the source record lacks.
            EXPECT_EQ(ordered.size(), client.size());
            imported.push_back(ordered);
        }
        EXPECT_EQ(imported, withoutIds(sampleClients()));
    }
}

TEST(ClientCsv, CellsAreSafeForSpreadsheetsAndReaders)
{
    std::string csv = clientsToCsv(sampleClients(), "en");
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos); // formula neutralised, then quoted
    EXPECT_NE(csv.find(",-5\r\n"), std::string::npos); // a plain number stays a number
    EXPECT_NE(csv.find(",'@home.ch,"), std::string::npos);
    EXPECT_NE(csv.find(",'+41 91 123 45 67,"), std::string::npos);
    // A lone CR would end the row for many readers: it is quoted like a line feed.
    EXPECT_NE(csv.find(",\"a\rb\"\r\n"), std::string::npos);
    // Parsing the export again shows that the quoted CR survives: four rows, the header and three
    // clients, each with one cell per field.
    Rows rows = importParseCSV(decodeText(csv));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].back(), "a\rb");
    for (const Row& row : rows)
        EXPECT_EQ(row.size(), CLIENT_CSV_FIELDS.size());
    // An apostrophe goes before text starting with =, +, @, tab or CR, and before a minus sign
    // unless a complete number follows, so -12.50 stays while -12. gains the prefix. An = later in
    // the text and the empty string are left alone.
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>> { { "=1+2", "'=1+2" }, { "+41", "'+41" },
             { "-12.50", "-12.50" }, { "-12.", "'-12." }, { "\tx", "'\tx" }, { "\rx", "'\rx" }, { "a=b", "a=b" },
             { "", "" } })
        EXPECT_EQ(spreadsheetSafe(in), out) << in;
}

// Long notes with non-ASCII letters, a comma, a semicolon and a backslash force line folding and
// escaping. The listed fields must come back unchanged, apart from CR becoming LF.
TEST(ClientVCard, RoundTripKeepsWhatACardCarries)
{
    Json clients = sampleClients();
    clients[0]["notes"] = std::string(200, 'x') + " Zürich, Straße; fin\\e";
    std::string vcf = clientsToVCard(clients);
    // Measures each line up to its CR LF; any text after the last CR LF is not checked.
    for (std::size_t start = 0, end; (end = vcf.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 75u) << "line too long";
    auto file = readClientFile("export.vcf", vcf);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->clients.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json& in = clients[i];
        const Json& out = file->clients[i];
        for (std::string key :
            { "name", "contactPerson", "street", "number", "zip", "city", "country", "phone", "email", "notes" })
            // A card knows one kind of line break.
            EXPECT_EQ(out.value(key, ""), fenira::util::replaceAll(in.value(key, ""), "\r", "\n")) << key;
    }
}

TEST(CatalogueCsv, SortedSafeAndComplete)
{
    Json services = Json::parse(R"([
      {"id":"1","name":"Zeta","code":"Z-1","unitPrice":1250,"unit":"h","vat":8.1,"currency":"CHF"},
      {"id":"2","name":"=cmd","description":"a;b \"c\"","unitPrice":0.5,"vat":2.6,"currency":"EUR","archived":true},
      {"id":"3","name":"Élan","category":"Servizi","unitPrice":19.99}
    ])");
    // Italian output uses semicolons and orders rows by name, with Élan before Zeta. Prices get
    // two decimals. A missing unit becomes pz, a missing VAT 8.1 and a missing currency CHF. The
    // archived service is still written, and the formula-like name gains an apostrophe.
    std::string csv = servicesToCsv(services, "it");
    EXPECT_EQ(csv,
        "\xEF\xBB\xBF"
        "Codice;Nome;Descrizione;Categoria;Prezzo;Unita;IVA;Valuta\r\n"
        ";'=cmd;\"a;b \"\"c\"\"\";;0.50;pz;2.6;EUR\r\n"
        ";Élan;;Servizi;19.99;pz;8.1;CHF\r\n"
        "Z-1;Zeta;;;1250.00;h;8.1;CHF\r\n");
    // The export doubles as an import template.
    auto sheet = readPriceList(csv);
    ASSERT_TRUE(sheet);
    std::vector<std::string> headers;
    for (const Cell& c : sheet->front())
        headers.push_back(c.text);
    EXPECT_EQ(detectServiceMapping(headers),
        (ServiceMapping { "code", "name", "description", "category", "unitPrice", "unit", "vat", "currency" }));
}

TEST(ExportFiles, NamesAndSizes)
{
    EXPECT_EQ(exportFileName("en", ExportFile::FattzFull, "2026-08-24"), "fenira-full-2026-08-24.fattz");
    EXPECT_EQ(exportFileName("it", ExportFile::FattzFull, "2026-08-24"), "fenira-completo-2026-08-24.fattz");
    // The clients label carries the prefix already: never "fenira-fenira-clients".
    EXPECT_EQ(exportFileName("en", ExportFile::ClientsCsv, "2026-08-24"), "fenira-clients-2026-08-24.csv");
    EXPECT_EQ(exportFileName("de", ExportFile::ClientsVCard, "2026-08-24"), "fenira-kunden-2026-08-24.vcf");
    EXPECT_EQ(exportFileName("fr", ExportFile::Catalogue, "2026-08-24"), "fenira-catalogo-2026-08-24.csv");
    // formatBytes shows whole bytes below 1024 and rounded KB up to 1048575, which gives 1024 KB,
    // not MB. It shows one-decimal MB from 1048576 on, so 1535 gives 1 KB and 1536 gives 2 KB.
    EXPECT_EQ(estimateExportBytes(2, 3, true, 1), 200u + 700u + 2400u + 600u + 200u);
    for (auto [n, text] :
        std::vector<std::pair<std::size_t, std::string>> { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" },
            { 1535, "1 KB" }, { 1536, "2 KB" }, { 1048575, "1024 KB" }, { 1048576, "1.0 MB" }, { 1572864, "1.5 MB" } })
        EXPECT_EQ(formatBytes(n), text) << n;
}
