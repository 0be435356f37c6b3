/*
 * Tests how a price list becomes services. Price cells go through parseImportPrice and
 * detectDecimalSeparator, VAT, unit and text cells through parseImportVat, parseImportUnit and
 * tidyImportText, and headers through detectServiceMapping. parseXlsxRows reads rows out of
 * archives that makeZip and workbook build in memory. The last tests run rows through
 * previewServiceImport, importServicesFromRows and undoServiceImport against one
 * fenira::model::State. Each step there passes a growing integer (1, 2, 3, 4), and the last test
 * finds that value again as isoTimestamp(2) in updatedAt.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "core/exchange/exchange.h"
#include "core/util/dates.h"

using namespace fenira::exchange;
using fenira::Json;

namespace {

// The optional second member is empty, so the cell has no numeric value and parsing must read the
// raw text by its separators.
Cell text(std::string s) { return Cell { std::move(s), std::nullopt }; }

// An xlsx archive made in memory from (name, content) parts, deflated.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& parts)
{
    // One error record serves both the buffer source and the archive, and it is released by
    // zip_error_fini before returning.
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable memory source that the archive is written into.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's reference to its source. This extra reference keeps the buffer
    // alive so the written bytes can still be read back afterwards.
    zip_source_keep(buffer);
    // ZIP_TRUNCATE starts from an empty archive rather than reading the empty buffer as one.
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : parts) {
        // Flag 0 means libzip does not free content's bytes. The data is only compressed at
        // zip_close, so parts must outlive this loop, which holds because the caller keeps the
        // vector.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // This is where the entries are compressed and written into buffer.
    zip_close(archive);
    // The buffer is reopened for reading: seeking to the end and telling gives the archive's byte
    // count, then the position goes back to the start.
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    // Releases the reference taken by zip_source_keep, which frees the buffer.
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// The sheet is reached only through workbook.xml's relationship id rId7 and an absolute Target,
// and the elements use the x and rel prefixes. The reader therefore has to resolve the sheet by
// relationship and by namespace.
std::string workbook(const std::string& sheetXml, const std::string& sharedXml = "")
{
    std::vector<std::pair<std::string, std::string>> parts = {
        { "xl/workbook.xml",
            R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets><x:sheet name="Listino" sheetId="1" rel:id="rId7"/></x:sheets></x:workbook>)" },
        { "xl/_rels/workbook.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Type="worksheet" Target="/xl/worksheets/listino.xml"/></Relationships>)" },
        { "xl/worksheets/listino.xml", sheetXml },
    };
    // The shared-strings part exists only when text is given, and its name is capitalised. The
    // Xlsx test expects its strings to resolve all the same.
    if (!sharedXml.empty())
        parts.emplace_back("xl/SharedStrings.xml", sharedXml);
    return makeZip(parts);
}

// A default-namespace attribute for the unprefixed worksheet elements in the refusal tests.
const std::string NS = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

}

TEST(Price, ReadingTable)
{
    struct Case {
        std::string raw;
        Decimal decimal;
        std::optional<double> price;
    };
    // Undecided means the column settled nothing. There, a single separator followed by exactly
    // three digits ("1,250") is ambiguous and gives nullopt, while Comma reads it as 1.25 and
    // Point as 1250. Results round to two places: "0,075" gives 0.08 and "19.995" gives 20.00. A
    // currency prefix is dropped. Negative, bracketed, empty or wordy text gives nullopt.
    const std::vector<Case> cases = {
        { "16,75", Decimal::Comma, 16.75 },
        { "1.234,50", Decimal::Comma, 1234.50 },
        { "1'234.50", Decimal::Undecided, 1234.50 },
        { "CHF 1,234.50", Decimal::Undecided, 1234.50 },
        { "1.234.567", Decimal::Undecided, 1234567 },
        { "1,250", Decimal::Undecided, std::nullopt }, // 1.25 or 1250
        { "1,250", Decimal::Comma, 1.25 },
        { "1,250", Decimal::Point, 1250 },
        { "0,075", Decimal::Undecided, 0.08 },
        { "0.0125", Decimal::Undecided, 0.01 }, // never 125: a thousands group has three digits
        { "1.2345", Decimal::Undecided, 1.23 },
        { "0.0125", Decimal::Comma, std::nullopt }, // "." as thousands needs groups of three
        { "1.23.45", Decimal::Undecided, std::nullopt },
        { "1,5,0", Decimal::Comma, std::nullopt },
        { "19.995", Decimal::Point, 20.00 },
        { "12", Decimal::Undecided, 12 },
        { ".5", Decimal::Undecided, 0.5 },
        { "CHF -12.00", Decimal::Undecided, std::nullopt },
        { "(12.00)", Decimal::Undecided, std::nullopt },
        { "", Decimal::Undecided, std::nullopt },
        { "gratis", Decimal::Undecided, std::nullopt },
    };
    // The raw text labels each failing expectation.
    for (const Case& c : cases)
        EXPECT_EQ(parseImportPrice(text(c.raw), c.decimal), c.price) << c.raw;
}

TEST(Price, WorkbookNumbersAreNumbersNotLocaleText)
{
    // A number cell is taken as written by the workbook, whatever the column's separator.
    EXPECT_EQ(parseImportPrice(Cell { "1.25", 1.25 }, Decimal::Comma), 1.25);
    // The value 1250 is used as it is; the column's separator plays no part.
    EXPECT_EQ(parseImportPrice(Cell { "1250", 1250.0 }, Decimal::Point), 1250);
    // Rounding to two places still applies to number cells, so 0.0125 becomes 0.01.
    EXPECT_EQ(parseImportPrice(Cell { "0.0125", 0.0125 }, Decimal::Undecided), 0.01);
    EXPECT_EQ(parseImportPrice(Cell { "0.075", 0.075 }, Decimal::Undecided), 0.08);
    // The value 0.015 is used rather than the exponent text, and it rounds to 0.02.
    EXPECT_EQ(parseImportPrice(Cell { "1.5E-2", 0.015 }, Decimal::Undecided), 0.02);
    // A negative value is refused even when it comes as a number.
    EXPECT_EQ(parseImportPrice(Cell { "-3", -3.0 }, Decimal::Undecided), std::nullopt);
}

TEST(Price, ColumnSeparator)
{
    auto cells = [](std::vector<std::string> raw) {
        std::vector<Cell> out;
        for (auto& r : raw)
            out.push_back(text(r));
        return out;
    };
    // The last separator of each cell is a comma followed by two digits, so the column is Comma.
    EXPECT_EQ(detectDecimalSeparator(cells({ "16,75", "1.234,50" })), Decimal::Comma);
    EXPECT_EQ(detectDecimalSeparator(cells({ "16.75", "1,234.50" })), Decimal::Point);
    // One ambiguous cell is no evidence either way.
    EXPECT_EQ(detectDecimalSeparator(cells({ "1,250" })), Decimal::Undecided);
    // "0,125" settles Comma, consistent with ReadingTable reading "0,075" as a decimal, and the
    // ambiguous "1,250" does not contradict it.
    EXPECT_EQ(detectDecimalSeparator(cells({ "0,125", "1,250" })), Decimal::Comma);
    // One cell says comma and the other says point, so the evidence conflicts and the result is
    // Undecided.
    EXPECT_EQ(detectDecimalSeparator(cells({ "1,5", "2.5" })), Decimal::Undecided);
    std::vector<Cell> numbers = { Cell { "1.5", 1.5 }, text("2,5") };
    // The number cell adds no separator evidence, so the text "2,5" alone decides Comma.
    EXPECT_EQ(detectDecimalSeparator(numbers), Decimal::Comma);
}

TEST(Vat, RatesUnitsAndTexts)
{
    struct Case {
        std::string raw;
        double rate;
        bool replaced;
    };
    // The default is 3.8 here. Empty or unreadable text takes it without replacement. "0.026" is a
    // fraction and becomes 2.6, and "8.08" snaps to 8.1. Rates outside the accepted set (7.7, 3.7,
    // 2.5, 19) become the default and are flagged as replaced. "esente" and "0" give 0.
    for (const Case& c : std::vector<Case> { { "", 3.8, false }, { "0.026", 2.6, false }, { "7.7 %", 3.8, true },
             { "esente", 0, false }, { "8,1%", 8.1, false }, { "8.08", 8.1, false }, { "3.7", 3.8, true },
             { "0", 0, false }, { "abc", 3.8, false }, { "2.5", 3.8, true }, { "19", 3.8, true } }) {
        VatReading vat = parseImportVat(c.raw, 3.8);
        EXPECT_EQ(vat.rate, c.rate) << c.raw;
        EXPECT_EQ(vat.replaced, c.replaced) << c.raw;
    }
    EXPECT_EQ(parseImportVat("", 7.7).rate, 8.1); // a profile rate out of force is no default
    EXPECT_EQ(importDefaultVat(Json::parse(R"({"vatRate":2.6})")), 2.6);
    EXPECT_EQ(importDefaultVat(Json::parse(R"({"vatRate":7.7})")), 8.1);
    // Unit words from several languages map to short codes. Empty or unknown words fall back to
    // "pz", and "ml" gives "m".
    for (auto [in, out] :
        std::vector<std::pair<std::string, std::string>> { { "Stunden", "h" }, { "Pezzi", "pz" }, { "ml", "m" },
            { "Flat rate", "forfait" }, { "", "pz" }, { "barrels", "pz" }, { "%", "%" }, { "Ora", "h" } })
        EXPECT_EQ(parseImportUnit(in), out) << in;
    // Control characters and whitespace runs collapse to single spaces and the ends are trimmed.
    // The 120 cap is not reached here.
    EXPECT_EQ(tidyImportText("  a\tb\n\x01"
                             "c  \x7F d ",
                  120),
        "a b c d");
    // The cap cuts the text to its first 3 characters.
    EXPECT_EQ(tidyImportText("abcdef", 3), "abc");
}

TEST(ServiceMapping, ExactThenContainingThenDescriptionAsName)
{
    // There is no name column, so "Descrizione" is used as the name. The mapping holds one field
    // per column, in column order.
    EXPECT_EQ(detectServiceMapping({ "Descrizione", "Prezzo" }), (ServiceMapping { "name", "unitPrice" }));
    EXPECT_EQ(detectServiceMapping({ "Art.-Nr.", "Bezeichnung", "Preis (CHF)", "MWST-Satz", "Einheit" }),
        (ServiceMapping { "code", "name", "unitPrice", "vat", "unit" }));
    // "Prezzo netto" is only a containing match, while "Codice articolo" and "Nome" still resolve
    // in their own positions.
    EXPECT_EQ(detectServiceMapping({ "Prezzo netto", "Codice articolo", "Nome" }),
        (ServiceMapping { "unitPrice", "code", "name" }));
    // Unknown and empty headers map to an empty field, so the mapping keeps one entry per column.
    EXPECT_EQ(detectServiceMapping({ "Foo", "" }), (ServiceMapping { "", "" }));
}

TEST(Xlsx, PrefixesSharedInlineNumbersAndBooleans)
{
    // The sheet uses the s: prefix. Its cells are: an empty row; cells without r, placed after the
    // previous cell; a boolean; shared index 99, past the two strings; an str cell with the
    // _x000D_ escape; and column XFE, past the last column.
    std::string sheet
        = R"(<?xml version="1.0"?><s:worksheet xmlns:s="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><s:sheetData>)"
          R"(<s:row><s:c r="A1" t="s"><s:v>0</s:v></s:c><s:c r="C1" t="inlineStr"><s:is><s:t>Prezzo</s:t></s:is></s:c></s:row>)"
          R"(<s:row/><s:row><s:c r="A3" t="s"><s:v>1</s:v></s:c><s:c t="b"><s:v>1</s:v></s:c><s:c><s:v>0.0125</s:v></s:c></s:row>)"
          R"(<s:row><s:c r="XFE4"><s:v>9</s:v></s:c><s:c r="A4" t="s"><s:v>99</s:v></s:c><s:c r="B4" t="str"><s:v>a_x000D_b</s:v></s:c></s:row>)"
          R"(</s:sheetData></s:worksheet>)";
    std::string shared
        = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Nome</t></si>)"
          R"(<si><r><t>Vite </t></r><r><t xml:space="preserve">M&amp;8 </t></r><rPh><t>ビ</t></rPh></si></sst>)";
    auto rows = parseXlsxRows(workbook(sheet, shared));
    ASSERT_TRUE(rows);
    // The empty <s:row/> yields no row.
    ASSERT_EQ(rows->size(), 3u);
    // B1 has no cell, so the gap between A1 and C1 is filled with empty text.
    EXPECT_EQ((*rows)[0], (std::vector<Cell> { text("Nome"), text(""), text("Prezzo") }));
    // Rich-text runs are joined, the phonetic rPh text is left out and &amp; is decoded. The
    // preserved trailing space survives here and is trimmed on import.
    EXPECT_EQ((*rows)[1], (std::vector<Cell> { text("Vite M&8 "), text("TRUE"), Cell { "0.0125", 0.0125 } }));
    EXPECT_EQ((*rows)[2], (std::vector<Cell> { text(""), text("a\rb"), text("") })); // XFE is beyond the last column
    // Through the import: the numeric cell is a price, not the text "0.0125" read as thousands.
    fenira::model::State state;
    fenira::services::ServiceIds ids;
    // The mapping ignores the second column.
    ServiceMapping mapping = { "name", "", "unitPrice" };
    // Only the header and the first data row.
    Sheet two(rows->begin(), rows->begin() + 2);
    auto result = importServicesFromRows(state, two, mapping, {}, ids, 1);
    ASSERT_EQ(result.created, 1u);
    EXPECT_EQ(state.services[0]["name"], "Vite M&8");
    // The number 0.0125 is rounded to two places.
    EXPECT_EQ(state.services[0]["unitPrice"], 0.01);
}

TEST(Xlsx, RefusesWhatIsNotASafeWorkbook)
{
    std::string ok
        = "<worksheet" + NS + "><sheetData><row><c t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>";
    ASSERT_TRUE(parseXlsxRows(workbook(ok)));
    std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY e SYSTEM "file:///etc/passwd">]>)"
                          "<worksheet"
        + NS + "><sheetData><row><c t=\"inlineStr\"><is><t>&e;</t></is></c></row></sheetData></worksheet>";
    // A part with a DOCTYPE and an entity declaration is refused as a whole instead of having its
    // entity expanded.
    EXPECT_EQ(parseXlsxRows(workbook(doctype)).error(), ReadFailure::WorkbookUnreadable);
    // Bytes that start with a zip signature but are no archive.
    EXPECT_EQ(parseXlsxRows("PK\x03\x04 not really a zip").error(), ReadFailure::WorkbookUnreadable);
    // A real archive that has none of the workbook parts.
    EXPECT_EQ(parseXlsxRows(makeZip({ { "hello.txt", "hi" } })).error(), ReadFailure::WorkbookUnreadable);
    // A part that inflates beyond the cap is refused as a whole (stored small, deflated from 49 MB of zeros).
    std::string huge
        = "<worksheet" + NS + "><sheetData>" + std::string(49 * 1024 * 1024, ' ') + "</sheetData></worksheet>";
    EXPECT_EQ(parseXlsxRows(workbook(huge)).error(), ReadFailure::WorkbookUnreadable);
    std::string many = "<worksheet" + NS + "><sheetData>";
    // The bound "<=" makes XLSX_MAX_ROWS + 1 rows, one past the limit.
    for (std::size_t i = 0; i <= XLSX_MAX_ROWS; ++i)
        many += "<row><c><v>1</v></c></row>";
    many += "</sheetData></worksheet>";
    EXPECT_EQ(parseXlsxRows(workbook(many)).error(), ReadFailure::WorkbookUnreadable);
    // looksLikeZip accepts this other signature followed by more bytes, but refuses the bare
    // four-byte form in the next line.
    EXPECT_TRUE(looksLikeZip("PK\x05\x06xx"));
    EXPECT_FALSE(looksLikeZip("PK\x03\x04"));
    // Empty input has its own failure, Empty, instead of WorkbookUnreadable.
    EXPECT_EQ(readPriceList("").error(), ReadFailure::Empty);
}

TEST(ServiceImport, PreviewImportAndUndo)
{
    fenira::model::State state;
    fenira::services::ServiceIds ids;
    ASSERT_EQ(
        fenira::services::createService(state,
            Json::parse(
                R"({"name":"Consulenza","description":"Ore di consulenza","category":"Servizi","unitPrice":120,"unit":"h","vat":8.1})"),
            ids, 1)
            .kind,
        fenira::services::Change::Kind::Saved);
    Sheet rows = sheetFromRows({
        { "Codice", "Descrizione", "Prezzo", "IVA", "Valuta" },
        { "", "Consulenza", "150,00", "", "" }, // existing by name: update of the price only
        { "A1", "Vite", "0,10", "7.7%", "eur" },
        { "A2", "Vite", "0,12", "", "" }, // same name, other code: another service
        { "A1", "Vite doppia", "0,11", "", "" }, // repeats A1
        { "", "", "5", "", "" }, // no name
        { "B1", "Dado", "1,250", "", "" }, // no evidence for the comma... but the column decided ","
        { "B2", "Rondella", "-1", "", "" },
        { "B3", "Molla", "2000000", "", "" },
    });
    // One field per header: "Valuta" is the currency column.
    ServiceMapping mapping = { "code", "name", "unitPrice", "vat", "currency" };
    // With 8.1 as the default VAT, the preview finds 3 creations (A1, A2, B1) and 1 update of
    // Consulenza's price. The second A1 is a repeat, and the 7.7% rate is replaced.
    ServiceImportPreview preview = previewServiceImport(state, rows, mapping, { true, false, 8.1 });
    EXPECT_EQ(preview.creations.size(), 3u); // A1, A2, B1
    ASSERT_EQ(preview.updates.size(), 1u);
    EXPECT_EQ(preview.updates[0].changedFields, std::vector<std::string> { "unitPrice" });
    EXPECT_EQ(preview.updates[0].draft["description"], "Ore di consulenza");
    EXPECT_EQ(preview.updates[0].draft["category"], "Servizi");
    EXPECT_EQ(preview.repeats, 1u);
    EXPECT_EQ(preview.repeatedNames, std::vector<std::string> { "Vite doppia" });
    EXPECT_EQ(preview.vatReplaced, 1u);
    ASSERT_EQ(preview.rejected.size(), 3u);
    EXPECT_EQ(preview.rejected[0].line, 6u);
    EXPECT_EQ(preview.rejected[0].reason, "name");
    EXPECT_EQ(preview.rejected[1].reason, "price");
    // "2000000" parses as a price but fails the service's own unitPrice check, so the reason names
    // that field instead of "price".
    EXPECT_EQ(preview.rejected[2].reason, "unitPrice");
    EXPECT_EQ(state.services.size(), 1u); // the preview changes nothing

    // The second option is false, so the existing Consulenza is skipped and keeps 120. The other
    // three are created.
    ServiceImportResult skipped = importServicesFromRows(state, rows, mapping, { true, false, 8.1 }, ids, 2);
    EXPECT_EQ(skipped.created, 3u);
    EXPECT_EQ(skipped.skipped, 1u);
    EXPECT_EQ(state.services[0]["unitPrice"], 120);
    // services[1] is A1: its currency is upper-cased and its VAT of 7.7 is replaced by the 8.1
    // default.
    EXPECT_EQ(state.services[1]["currency"], "EUR");
    EXPECT_EQ(state.services[1]["vat"], 8.1);
    // services[3] is B1, whose "1,250" was read with the Comma decided for the column.
    EXPECT_EQ(state.services[3]["unitPrice"], 1.25);
    for (const Json& service : state.services)
        EXPECT_TRUE(fenira::services::validateService(service).ok()) << service.dump();

    // Something arrives from another device meanwhile; the undo keeps it and drops only what the import made.
    ASSERT_EQ(
        fenira::services::createService(state, Json::parse(R"({"name":"Da altrove","unitPrice":1})"), ids, 3).kind,
        fenira::services::Change::Kind::Saved);
    // The undo removes exactly the ids in createdIds and returns them, so the service created at
    // time 3 stays.
    std::vector<std::string> removed = undoServiceImport(state, skipped);
    EXPECT_EQ(removed, skipped.createdIds);
    ASSERT_EQ(state.services.size(), 2u);
    EXPECT_EQ(state.services[0]["name"], "Consulenza");
    EXPECT_EQ(state.services[1]["name"], "Da altrove");

    // With the second option true, the existing Consulenza takes the new price of 150 while
    // unmapped fields such as description are kept.
    ServiceImportResult overwritten = importServicesFromRows(state, rows, mapping, { true, true, 8.1 }, ids, 4);
    EXPECT_EQ(overwritten.updated, 1u);
    EXPECT_EQ(state.services[0]["unitPrice"], 150);
    EXPECT_EQ(state.services[0]["description"], "Ore di consulenza");
}

TEST(ServiceImport, BlankPriceKeepsAKnownItemsPrice)
{
    fenira::model::State state;
    fenira::services::ServiceIds ids;
    fenira::services::createService(
        state, Json::parse(R"({"name":"Trasferta","unitPrice":80,"unit":"forfait"})"), ids, 1);
    std::string id = state.services[0]["id"];
    ASSERT_TRUE(fenira::services::setServiceArchived(state, id, true, 1));
    state.services[0]["_sync"] = Json::parse(R"({"rev":"1.0","by":"dev"})");
    Sheet rows
        = sheetFromRows({ { "Nome", "Prezzo", "Categoria" }, { "Trasferta", "", "Viaggi" }, { "Nuovo", "", "" } });
    ServiceImportResult result
        = importServicesFromRows(state, rows, { "name", "unitPrice", "category" }, { true, true, 8.1 }, ids, 2);
    EXPECT_EQ(result.updated, 1u);
    ASSERT_EQ(result.rejected.size(), 1u);
    EXPECT_EQ(result.rejected[0].reason, "price");
    EXPECT_EQ(state.services[0]["unitPrice"], 80);
    EXPECT_EQ(state.services[0]["category"], "Viaggi");
    EXPECT_EQ(state.services[0]["unit"], "forfait");
    // An update never touches the record's identity, its archive flag or its merge metadata.
    EXPECT_EQ(state.services[0]["id"], id);
    EXPECT_EQ(state.services[0]["archived"], true);
    EXPECT_EQ(state.services[0]["_sync"]["rev"], "1.0");
    // updatedAt carries the import's time 2, not the creation time 1.
    EXPECT_EQ(state.services[0]["updatedAt"], fenira::util::isoTimestamp(2));
}
