#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/exchange/exchange.h"

// What the exchange screens keep between events besides model::State: the import wizard's stage and file, the
// export's choices and the catalogue import dialog. One instance per
// App; views read it through ViewContext. Never saved.
namespace fenira::app::exchangescreens {

enum class Stage { Upload, Mapping, Preview, Done };
// The apply step and its results are core's (core/exchange): every import ends in the same one.
using DuplicateAction = exchange::DuplicateAction;
using exchange::duplicateActionName;
using exchange::parseDuplicateAction;
using FailedRow = exchange::FailedRow;
using ImportResults = exchange::ImportResults;

struct ImportWizard {
    Stage stage = Stage::Upload;
    exchange::ImportFormat format = exchange::ImportFormat::CsvGeneric;
    std::string fileName;
    exchange::Row headers;
    exchange::Rows rows;
    std::vector<std::string> mapping;
    std::vector<Json> clients; // parsed, before sanitising
    exchange::ClientPreview preview;
    DuplicateAction duplicateAction = DuplicateAction::Skip;
    // A .fattz brings more than clients: its invoices, configuration, catalogue and accounting, and the user's
    // choice whether the configuration and the catalogue are taken too.
    Json invoices = nullptr;
    Json config = nullptr;
    Json services = Json::array();
    Json accounting = nullptr;
    bool applyConfig = false;
    bool applyServices = false;
    ImportResults results;
};

enum class ExportFormat { Csv, VCard };

struct ClientExport {
    bool started = false; // selection filled with every client when the page opens
    std::vector<std::string> selectedIds;
    std::string search;
    ExportFormat format = ExportFormat::Csv;
};

struct ServiceImportDialog {
    bool open = false;
    std::string fileName;
    exchange::Sheet rows;
    bool hasHeader = true;
    exchange::ServiceMapping mapping;
    bool overwrite = false;
    std::optional<exchange::ServiceImportPreview> preview; // prepared by the actions, drawn by the view
    std::optional<exchange::ServiceImportResult> result; // after the import: the summary and its undo
};

struct ScreenState {
    ImportWizard wizard;
    ClientExport exportPage;
    ServiceImportDialog svcImport;
    services::ServiceIds ids;
};

// The pure views.
html::Markup renderImportView(const ViewContext& ctx);
html::Markup renderExportView(const ViewContext& ctx);
html::Markup renderServiceImportOverlay(const ViewContext& ctx);
html::Markup renderServiceActions(const ViewContext& ctx);

// ": " after a label, with the narrow no-break space French typography puts before the colon.
inline std::string colon(std::string_view lang) { return lang == "fr" ? "\u202f: " : ": "; }

// Clients of the export list matching the search (name, city or e-mail containing it, ignoring case): positions
// in state.clients.
std::vector<std::size_t> exportMatches(const Json& clients, std::string_view search);

// Ids the actions, tests and the page name.
inline constexpr const char* IMPORT_FILE_ID = "import-file";
inline constexpr const char* SVC_IMPORT_FILE_ID = "svcx-file";
inline constexpr const char* SVC_DIALOG_ID = "svcx-dialog";
inline constexpr const char* EXPORT_SEARCH_ID = "export-search";
inline constexpr const char* EXPORT_LIST_ID = "export-list";

}
