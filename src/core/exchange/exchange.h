#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/model/model.h"
#include "core/services/services.h"
#include "core/util/json.h"
#include "core/util/result.h"

// Data exchange with other programs: client files (CSV, tab-separated, vCard 2.1/3.0/4.0, Bexio contacts) read
// into client records, clients written as CSV and vCard, the catalogue written as CSV, and price lists (xlsx or
// CSV) read into services. Everything here is pure: bytes in, records out. Reading never changes the state; the
// catalogue import changes `state.services` only through the services module and never saves.
namespace fenira::exchange {

// ---- reading failures -----------------------------------------------------------------------------------------

// Why a file was refused as a whole. Each has a text in the dictionaries (readFailureKey).
enum class ReadFailure {
    TooLarge, // above MAX_IMPORT_BYTES, refused before reading
    Empty, // no usable rows
    Unreadable, // text that does not parse
    WorkbookUnreadable, // an xlsx file that breaks the format or a limit
};
std::string_view readFailureKey(ReadFailure failure);

template <class T> using ReadResult = tl::expected<T, ReadFailure>;

inline constexpr std::size_t MAX_IMPORT_BYTES = 10 * 1024 * 1024;

// ---- text decoding --------------------------------------------------------------------------------------------

bool isValidUtf8(std::string_view bytes);
// Windows-1252 bytes as UTF-8 (the five undefined bytes map to the C1 controls, as browsers do).
std::string windows1252ToUtf8(std::string_view bytes);
// UTF-16 bytes (no BOM) as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);
// A file's bytes as UTF-8 text: a UTF-16 file (by its BOM, or by its zero bytes when it has none) is converted,
// a UTF-8 BOM is removed, valid UTF-8 is kept, anything else is read as Windows-1252 (Swiss spreadsheet exports).
std::string decodeText(std::string_view bytes);

// ---- CSV ------------------------------------------------------------------------------------------------------

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// The separator of a file from its first line: ',' unless ';' occurs more often, then tab when it occurs more
// often than that choice.
char detectSeparator(std::string_view firstLine);
// importParseCSV: quoted fields (doubled quotes, separators and line breaks inside), CR/LF/CR LF rows, blank lines
// skipped, cells trimmed, rows whose cells are all empty dropped. A leading BOM is ignored.
Rows importParseCSV(std::string_view text);

// ---- client files ---------------------------------------------------------------------------------------------

enum class ImportFormat { Fattz, Bexio, VCard, CsvGeneric };
std::string_view importFormatName(ImportFormat format); // "fattz", "bexio", "vcard", "csv-generic"
ImportFormat detectImportFormat(std::string_view fileName, std::string_view text);

// The client fields a column may be mapped to, in the order of the mapping choice.
inline constexpr std::array<std::string_view, 13> CLIENT_IMPORT_FIELDS = { "name", "contactPerson", "email", "phone",
    "street", "number", "zip", "city", "country", "vatNumber", "preferredLang", "notes", "tags" };
inline constexpr std::string_view IGNORE_COLUMN = "ignore";

// importNormalize: camel case split into words ("PostalCode" → "postal code"), lower case, trimmed, accents
// removed, ".", "_", "-", "/" as spaces, runs of white space collapsed.
std::string importNormalize(std::string_view header);
// A field (or IGNORE_COLUMN) per column. A header equal to a keyword beats one that contains a keyword as whole
// words; among those the longer keyword wins, generic words ("address", "name", "no") counting half; each column
// competes only for its best field, so a second e-mail column never becomes the street. Columns naming a type,
// a phonetic reading, a fax, a pager, a formatted address or a post-office box are left out.
std::vector<std::string> importDetectMapping(const Row& headers);
// One client from a mapped row (country "CH" unless mapped). Empty when nothing was mapped.
Json importBuildClient(const Row& row, const std::vector<std::string>& mapping);

std::string stripApostrophe(std::string_view text);
std::string normalizeCountry(std::string_view text);
std::string normalizeLanguage(std::string_view text);
struct StreetAndNumber {
    std::string street;
    std::string number;
    bool operator==(const StreetAndNumber&) const = default;
};
StreetAndNumber splitStreetAndNumber(std::string_view text);

// Contacts exported by the Bexio accounting service ("Record ID", "Contact type", two "Name 1" columns).
std::vector<Json> parseBexioImport(std::string_view text);
// vCard 2.1, 3.0 and 4.0 from the file's bytes: folded lines joined on bytes before decoding, quoted-printable
// soft breaks joined, CHARSET honoured (else UTF-8, else Windows-1252 per value), UTF-16 files read, group
// prefixes ("item1.EMAIL") dropped, "\," "\;" "\n" unescaped.
std::vector<Json> parseVCardImport(std::string_view bytes);

// A client file read: its format, for a generic CSV its header, data rows and detected mapping, and the clients
// (for a generic CSV, built with the detected mapping; rebuild with buildClients after the user changes it).
struct ClientFile {
    ImportFormat format = ImportFormat::CsvGeneric;
    Row headers;
    Rows rows; // data rows, without the header
    std::vector<std::string> mapping;
    std::vector<Json> clients;
};
// Refuses files above MAX_IMPORT_BYTES and a generic CSV with fewer than two rows. A ".fattz" file is recognised
// but read by the full import, not here: its result has the format and no clients.
ReadResult<ClientFile> readClientFile(std::string_view fileName, std::string_view bytes);
std::vector<Json> buildClients(const Rows& dataRows, const std::vector<std::string>& mapping);

// The preview of a client import against the address book.
enum class ClientIssue { NoName, BadEmail, BadCountry, BadZip };
std::string_view clientIssueKey(ClientIssue issue); // "import.err_no_name" ...
struct ClientPreviewRow {
    enum class Kind { New, Duplicate, Error };
    Kind kind = Kind::New;
    Json client; // sanitised
    std::vector<ClientIssue> issues; // Error: why
    std::optional<std::size_t> duplicateOf; // Duplicate: position in the address book
};
struct ClientPreview {
    std::size_t newCount = 0, duplicateCount = 0, errorCount = 0;
    std::vector<ClientPreviewRow> rows;
};
// Texts trimmed and cut to their stored shape, unknown members dropped.
Json sanitizeImportedClient(const Json& client);
std::vector<ClientIssue> importValidateClient(const Json& client);
ClientPreview previewClientImport(const std::vector<Json>& clients, const Json& existingClients);

// ---- client export --------------------------------------------------------------------------------------------

// The columns of the client CSV, headed by the `import.field_` labels of `lang` so the import recognises them.
inline constexpr std::array<std::string_view, 13> CLIENT_CSV_FIELDS = { "name", "contactPerson", "vatNumber", "street",
    "number", "zip", "city", "country", "phone", "email", "preferredLang", "tags", "notes" };
// A cell for a spreadsheet: a leading apostrophe before "=", "+", "-", "@", tab or CR unless a plain number.
std::string spreadsheetSafe(std::string_view value);
// BOM, "," separator, CR LF rows; cells with ",", '"', LF or CR quoted.
std::string clientsToCsv(const Json& clients, std::string_view lang);
// vCard 3.0, CR LF lines folded at 75 bytes: FN the contact person and ORG the name when there is a contact
// person, else FN the name; N, ADR, TEL, EMAIL, NOTE.
std::string clientsToVCard(const Json& clients);

// What an export file is called: "fenira-full-2026-08-24.fattz", "fenira-clients-2026-08-24.csv" (the clients
// label already carries the prefix), "fenira-catalogo-2026-08-24.csv". `date` is YYYY-MM-DD (UTC for the client
// export, local for the catalogue, as the caller decides).
enum class ExportFile { FattzFull, FattzClients, ClientsCsv, ClientsVCard, Catalogue };
std::string exportFileName(std::string_view lang, ExportFile kind, std::string_view date);
// The export wizard's size estimate in bytes: 200 + 350 per client + 800 per invoice + 600 with the configuration
// + 200 per service.
std::size_t estimateExportBytes(std::size_t clients, std::size_t invoices, bool configuration, std::size_t services);
// "512 B", "3 KB", "1.5 MB".
std::string formatBytes(std::size_t bytes);

// ---- catalogue export -----------------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 8> SERVICE_CSV_HEADERS
    = { "Codice", "Nome", "Descrizione", "Categoria", "Prezzo", "Unita", "IVA", "Valuta" };
// Every service (archived too) sorted by name in the collation of `lang`; ";" separated, BOM, CR LF.
std::string servicesToCsv(const Json& services, std::string_view lang);

// ---- price lists ----------------------------------------------------------------------------------------------

// A cell of a price list: its text, and its number when the workbook stored one.
struct Cell {
    std::string text;
    std::optional<double> number;
    bool operator==(const Cell&) const = default;
};
using Sheet = std::vector<std::vector<Cell>>;
Sheet sheetFromRows(const Rows& rows);

// Workbook limits.
inline constexpr std::size_t XLSX_MAX_ENTRIES = 4096;
inline constexpr std::size_t XLSX_MAX_PART_BYTES = 48 * 1024 * 1024;
inline constexpr std::size_t XLSX_MAX_COLUMN_REF = 16384;
inline constexpr std::size_t XLSX_MAX_COLUMNS = 512;
inline constexpr std::size_t XLSX_MAX_ROWS = 200000;
inline constexpr std::size_t XLSX_MAX_SHARED_STRINGS = 1000000;
inline constexpr std::size_t XLSX_MAX_CELLS_PER_ROW = 2048;

// The first worksheet of an xlsx workbook. No DTD and no entity beyond the XML ones is ever expanded; sizes are
// checked before use; namespace prefixes, shared and inline strings, booleans and numbers are read.
ReadResult<Sheet> parseXlsxRows(std::string_view bytes);
bool looksLikeZip(std::string_view bytes);
// A price list by content: a workbook, else text through decodeText and importParseCSV.
ReadResult<Sheet> readPriceList(std::string_view bytes);

inline constexpr std::array<std::string_view, 8> SERVICE_IMPORT_FIELDS
    = { "name", "code", "description", "unitPrice", "unit", "vat", "currency", "category" };
// normalizeHeader: as importNormalize without the camel-case split, also "(" and ")" as spaces.
std::string normalizeHeader(std::string_view header);
// Column index → field (absent: ignored).
using ServiceMapping = std::vector<std::string>; // one per column, "" when ignored
ServiceMapping detectServiceMapping(const std::vector<std::string>& headers);

enum class Decimal { Undecided, Comma, Point };
Decimal detectDecimalSeparator(const std::vector<Cell>& values);
// A price in currency units, rounded half up to centimes, or nothing when unreadable, negative or ambiguous.
// A number cell of a workbook is taken as its value; "0.0125" reads as 0.01 (a thousands group never follows a
// lone leading zero).
std::optional<double> parseImportPrice(const Cell& raw, Decimal decimal);
struct VatReading {
    double rate = 8.1;
    bool replaced = false; // a rate no longer in force became the default
};
VatReading parseImportVat(std::string_view raw, double fallback);
// The default rate of an import: the profile's when it is one in force, else 8.1.
double importDefaultVat(const Json& config);
std::string parseImportUnit(std::string_view raw);
std::string tidyImportText(std::string_view raw, std::size_t maxLength);

struct ServiceImportOptions {
    bool hasHeader = true;
    bool overwrite = false; // duplicates: update instead of skip
    double defaultVat = 8.1;
};
struct RejectedRow {
    std::size_t line = 0; // 1-based line of the file, header included
    std::string name;
    std::string reason; // name, price, price_ambiguous, a field name, create, update
};
struct ServiceUpdate {
    std::size_t line = 0;
    std::size_t index = 0; // position in state.services
    Json draft; // the merged record to write
    std::vector<std::string> changedFields;
};
struct ServiceImportPreview {
    std::vector<std::pair<std::size_t, Json>> creations; // line, draft
    std::vector<ServiceUpdate> updates;
    std::vector<RejectedRow> rejected;
    std::size_t repeats = 0;
    std::vector<std::string> repeatedNames; // the first six
    std::size_t vatReplaced = 0;
    std::size_t priceAmbiguous = 0;
};
ServiceImportPreview previewServiceImport(
    const model::State& state, const Sheet& rows, const ServiceMapping& mapping, const ServiceImportOptions& options);

struct ServiceImportResult {
    std::size_t created = 0, updated = 0, skipped = 0;
    std::vector<std::string> createdIds;
    std::vector<RejectedRow> rejected;
    std::size_t repeats = 0, vatReplaced = 0, priceAmbiguous = 0;
    Json before; // the catalogue before the import, for the undo
};
ServiceImportResult importServicesFromRows(model::State& state, const Sheet& rows, const ServiceMapping& mapping,
    const ServiceImportOptions& options, services::ServiceIds& ids, std::int64_t nowMs);
// The catalogue as before the import, followed by services that arrived meanwhile and were not created by it.
// Returns the ids removed (for the deletion markers the caller records).
std::vector<std::string> undoServiceImport(model::State& state, const ServiceImportResult& result);

}

namespace fenira::exchange {

// ---- the apply step of an import ------------------------------------------------------------------------------

enum class DuplicateAction { Skip, Overwrite, KeepBoth };
std::string_view duplicateActionName(DuplicateAction action); // "skip", "overwrite", "keep_both"
std::optional<DuplicateAction> parseDuplicateAction(std::string_view name);

// What the wizard hands to the apply step: the file's clients (each possibly with `_origId`, its id in the file)
// and, from a .fattz, its invoices, configuration, catalogue and accounting with the user's choices.
struct ImportInput {
    std::string format = "csv-generic"; // importFormatName
    std::string fileName;
    std::vector<Json> clients;
    Json invoices = nullptr; // an array when the file brought invoices
    Json config = nullptr;
    Json services = Json::array();
    Json accounting = nullptr;
    bool applyConfig = false;
    bool applyServices = false;
    DuplicateAction duplicateAction = DuplicateAction::Skip;
};

// One client of the file that was not imported, and why.
struct FailedRow {
    std::size_t row = 0; // 1-based position among the file's clients
    std::string name;
    std::vector<ClientIssue> issues;
};
enum class KeyMigration { None, Migrated, Failed };
struct ImportResults {
    std::size_t imported = 0, updated = 0, skipped = 0;
    std::vector<FailedRow> errors;
    std::size_t invoicesImported = 0, invoicesSkipped = 0;
    bool configApplied = false;
    bool servicesApplied = false;
    KeyMigration key = KeyMigration::None;
    std::string keyError;
};
// Seals a plain private JWK for this machine: the `bizKeyEnc` text, or why it could not.
using KeyProtector = std::function<Result<std::string>(const Json& privateJwk)>;
struct ImportOutcome {
    ImportResults results;
    Json undo; // the last-import record: snapshots and what this import added or replaced
};
// The import on the state: clients sanitised, checked and merged by the duplicate rule (this import's own
// earlier rows included), invoices linked to their clients and added once (by number, else by `_importId`), the
// configuration overlaid with the file's well-typed members and its signing key adopted, the catalogue merged by
// id, the accounting replaced. Never saves; may throw on data it cannot take, so the caller keeps a copy.
ImportOutcome applyImport(
    model::State& state, const ImportInput& input, std::int64_t nowMs, const KeyProtector& protectKey = {});

}
