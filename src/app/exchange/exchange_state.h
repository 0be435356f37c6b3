#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/exchange/exchange.h"

// What the exchange screens keep between events besides model::State: the import wizard's stage and file, the
// restore point of the last client import, the export's choices and the catalogue import dialog. One instance per
// App; views read it through ViewContext. Never saved.
namespace fenira::app::exchangescreens {

enum class Stage { Upload, Mapping, Preview, Done };
enum class DuplicateAction { Skip, Overwrite, KeepBoth };
std::string_view duplicateActionName(DuplicateAction action); // "skip", "overwrite", "keep_both"
std::optional<DuplicateAction> parseDuplicateAction(std::string_view name);

// One client of the file that was not imported, and why.
struct FailedRow {
    std::size_t row = 0; // 1-based position among the file's clients
    std::string name;
    std::vector<exchange::ClientIssue> issues;
};

struct ImportResults {
    std::size_t imported = 0, updated = 0, skipped = 0;
    std::vector<FailedRow> errors;
};

// The restore point of the last client import: what it added and the records it replaced. Undoing removes the
// former and puts back the latter, so work done since the import is kept.
struct UndoRecord {
    std::string fileName;
    std::vector<std::string> addedClientIds;
    std::vector<Json> changedClients; // copies taken before the import wrote over them
};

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
    std::optional<UndoRecord> undo;
    bool undoAsked = false; // the confirmation banner over the client list is open
    ClientExport exportPage;
    ServiceImportDialog svcImport;
    services::ServiceIds ids;
};

// The apply step of a client import: every client sanitised and checked, duplicates (by the address book's rule,
// against the clients as they stand, this import's included) skipped, updated in place or kept under a new name.
// Fills `undo` with what changed. Never saves.
ImportResults applyClientImport(model::State& state, const std::vector<Json>& clients, DuplicateAction action,
    std::int64_t nowMs, UndoRecord& undo);
// Removes the clients the import added (with deletion markers) and puts back those it replaced, when they still
// exist. Never saves.
void undoClientImport(model::State& state, const UndoRecord& undo, std::int64_t nowMs);

// The pure views.
html::Markup renderImportView(const ViewContext& ctx);
html::Markup renderExportView(const ViewContext& ctx);
html::Markup renderServiceImportOverlay(const ViewContext& ctx);
html::Markup renderServiceActions(const ViewContext& ctx);
html::Markup renderUndoSection(const ViewContext& ctx);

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
