// The exchange screens' actions: a picked file read through core/exchange, the wizard's stages, the apply step and
// its undo, the exports through the host (save dialog on the desktop, a download in serve mode), and the
// catalogue's import dialog. Every rule of reading and building lives in core/exchange; this file turns page
// events into those calls.
#include "app/exchange/exchange_screens.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/exchange/exchange_state.h"
#include "app/ui/ui.h"
#include "core/backup/backup.h"
#include "core/clients/clients.h"
#include "core/model/model.h"
#include "core/profile/profile.h"
#include "core/storage/storage.h"
#include "core/util/util.h"

namespace fenira::app {

namespace xs = exchangescreens;
namespace ex = fenira::exchange;

namespace {

    using G = ActionGuard;

    // Every handler below shares this one screen-state slot; the epoch bump replaces it whole.
    xs::ScreenState& screenOf(App& app) { return app.screen<xs::ScreenState>(); }

    // ---- files in ----

    // The page sends a picked file as {name, size, type, data: a data URL}; above the page's own limit it sends
    // no data. The size is checked before anything is decoded.
    struct PickedFile {
        std::string name;
        std::string bytes;
    };
    // A value that is not an object is dropped without a toast. Every other rejection toasts. The
    // claimed size is checked first so an oversized file is refused before its data URL is
    // decoded.
    std::optional<PickedFile> takeFile(App& app, const Json& file)
    {
        if (!file.is_object())
            return std::nullopt;
        // A missing size reads as 0, so this check passes and only the decoded size below guards
        // the limit.
        double size = util::numOr(file, "size", 0);
        if (size > static_cast<double>(ex::MAX_IMPORT_BYTES)) {
            app.toast(app.t("import.toast_too_large"), page::TOAST_ERR);
            return std::nullopt;
        }
        std::string data = util::str(file, "data");
        // Empty data covers both a file above the page's limit, which is sent without data, and a
        // failed read.
        if (data.empty()) {
            app.toast(app.t("import.toast_read_error"), page::TOAST_ERR);
            return std::nullopt;
        }
        PickedFile picked { util::str(file, "name"), profile::decodeDataUrl(data) };
        // The decoded size is what counts: the page's figure is only a claim.
        if (picked.bytes.size() > ex::MAX_IMPORT_BYTES) {
            app.toast(app.t("import.toast_too_large"), page::TOAST_ERR);
            return std::nullopt;
        }
        return picked;
    }

    // ---- files out ----

    // A file the user chose in a save dialog, replaced whole: written beside it first, then renamed over it, so a
    // failure never leaves half a file under the chosen name.
    Result<void> writeChosenFile(const std::filesystem::path& path, std::string_view data)
    {
        // The replacement goes through a sibling with the ".part" suffix. Its error detail is
        // carried into FileWriteFailed.
        storage::PosixFileAccess files;
        if (auto written = storage::replaceFile(files, path, data, ".part"); !written)
            return fail(ErrorCode::FileWriteFailed, written.error().detail);
        return {};
    }

    // Hands `bytes` to the user: the save dialog on the desktop, a download in serve mode. `doneKey` is said once
    // the file is written; a cancelled dialog is silent; a failure is said with common.save_failed.
    void offerFile(App& app, const std::string& fileName, const std::string& mime, const FileFilter& filter,
        std::string bytes, std::string doneKey)
    {
        // In serve mode the download is handed over and the done toast shown at once; there is no
        // dialog to wait for.
        if (!app.host().hasNativeDialogs()) {
            app.host().download(fileName, mime, bytes);
            app.toast(app.t(doneKey));
            return;
        }
        // The bytes move into a shared buffer so the write and the second callable of the
        // continuation work on the same copy. chosen is filled by the dialog callback just before
        // write runs.
        auto content = std::make_shared<std::string>(std::move(bytes));
        auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
        App* self = &app;
        // Locked while the dialog was open: the data of the old session is not written out afterwards.
        auto write = app.continuation(
            [self, content, chosen, doneKey] {
                // A cancelled dialog leaves chosen empty: no toast and no flush.
                if (!*chosen)
                    return;
                if (auto written = writeChosenFile(**chosen, *content); !written)
                    self->toast(self->t("common.save_failed") + xs::colon(self->state().lang) + written.error().detail,
                        page::TOAST_ERR);
                else
                    self->toast(self->t(doneKey));
                self->flush();
            },
            [content] { content->clear(); });
        app.host().saveDialog(
            app.t("common.save_as"), fileName, { filter }, [chosen, write](std::optional<std::filesystem::path> path) {
                *chosen = std::move(path);
                write();
            });
    }

    // ---- client import ----

    void resetWizard(App& app)
    {
        // The whole wizard is replaced, so files, mapping, results and stage all go back to the
        // defaults of ImportWizard.
        screenOf(app).wizard = xs::ImportWizard {};
        app.render();
    }

    void showPreview(App& app, std::vector<Json> clients)
    {
        auto& wizard = screenOf(app).wizard;
        wizard.clients = std::move(clients);
        // This preview compares each row only with the clients already saved.
        wizard.preview = ex::previewClientImport(wizard.clients, app.state().clients);
        // The apply step also finds duplicates among the file's own earlier rows; the preview counts them as such,
        // or it would promise more new clients than the import adds.
        auto& preview = wizard.preview;
        // This holds the file's own earlier new rows. For rows A and A2, where A2 duplicates A and
        // neither is saved yet, A is kept here. A2 then turns Duplicate, newCount drops from 2 to
        // 1 and duplicateCount gains 1.
        Json earlier = Json::array();
        for (auto& row : preview.rows) {
            if (row.kind != ex::ClientPreviewRow::Kind::New)
                continue;
            if (clients::importFindDuplicate(row.client, earlier)) {
                row.kind = ex::ClientPreviewRow::Kind::Duplicate;
                --preview.newCount;
                ++preview.duplicateCount;
                continue;
            }
            earlier.push_back(row.client);
        }
        // Each preview starts with Skip, so a choice made for an earlier file never carries over.
        wizard.duplicateAction = xs::DuplicateAction::Skip;
        wizard.stage = xs::Stage::Preview;
        app.render();
    }

    void onImportFile(App& app, const Json& value)
    {
        // takeFile has already shown a toast for every rejection that deserves one.
        auto picked = takeFile(app, value);
        if (!picked)
            return;
        // A read failure is mapped to its own translation key.
        auto read = ex::readClientFile(picked->name, picked->bytes);
        if (!read) {
            app.toast(app.t(ex::readFailureKey(read.error())), page::TOAST_ERR);
            return;
        }
        auto& wizard = screenOf(app).wizard;
        // The wizard is rebuilt before it is filled, so nothing from an earlier file survives into
        // this one.
        wizard = xs::ImportWizard {};
        wizard.format = read->format;
        wizard.fileName = picked->name;
        // A Fattz file is parsed again by the backup reader for its invoices, config, services and
        // accounting. A parse failure leaves the wizard empty.
        if (read->format == ex::ImportFormat::Fattz) {
            auto fattz = backup::parseFattzImport(picked->bytes);
            if (!fattz) {
                wizard = xs::ImportWizard {};
                app.toast(app.t("import.toast_fattz"), page::TOAST_ERR);
                return;
            }
            wizard.invoices = std::move(fattz->invoices);
            wizard.config = std::move(fattz->config);
            wizard.services = std::move(fattz->services);
            wizard.accounting = std::move(fattz->accounting);
            // The config is offered for applying only when the file carries an object.
            wizard.applyConfig = wizard.config.is_object();
            // The services are offered only when the file carries a non-empty array.
            wizard.applyServices = wizard.services.is_array() && !wizard.services.empty();
            std::vector<Json> clients;
            for (auto& client : fattz->clients)
                clients.push_back(std::move(client));
            // A Fattz file with nothing in any of its four parts is refused as empty.
            if (clients.empty() && wizard.invoices.empty() && !wizard.applyConfig && !wizard.applyServices) {
                wizard = xs::ImportWizard {};
                app.toast(app.t("import.toast_empty"), page::TOAST_ERR);
                return;
            }
            showPreview(app, std::move(clients));
            return;
        }
        // A generic CSV has no known columns, so it stops at the mapping stage. Every other format
        // goes straight to the preview.
        if (read->format == ex::ImportFormat::CsvGeneric) {
            wizard.headers = std::move(read->headers);
            wizard.rows = std::move(read->rows);
            wizard.mapping = std::move(read->mapping);
            wizard.stage = xs::Stage::Mapping;
            app.render();
            return;
        }
        // The wizard was already reset above, so an empty file leaves it at its default stage.
        if (read->clients.empty()) {
            app.toast(app.t("import.toast_empty"), page::TOAST_ERR);
            return;
        }
        showPreview(app, std::move(read->clients));
    }

    // Events outside the mapping stage, columns past the mapping and unknown field names are
    // ignored. For [name, ignore, email], setting column 1 to "name" gives [ignore, name, email].
    void setMapping(App& app, std::size_t column, const std::string& field)
    {
        auto& wizard = screenOf(app).wizard;
        if (wizard.stage != xs::Stage::Mapping || column >= wizard.mapping.size())
            return;
        bool known = field == ex::IGNORE_COLUMN
            || std::find(ex::CLIENT_IMPORT_FIELDS.begin(), ex::CLIENT_IMPORT_FIELDS.end(), field)
                != ex::CLIENT_IMPORT_FIELDS.end();
        if (!known)
            return;
        // One column per field: the column that had it lets it go.
        if (field != ex::IGNORE_COLUMN)
            for (auto& other : wizard.mapping)
                if (other == field)
                    other = std::string(ex::IGNORE_COLUMN);
        wizard.mapping[column] = field;
        app.render();
    }

    void confirmMapping(App& app)
    {
        auto& wizard = screenOf(app).wizard;
        if (wizard.stage != xs::Stage::Mapping)
            return;
        // The name is the one field that must be mapped before the rows become clients.
        if (std::find(wizard.mapping.begin(), wizard.mapping.end(), "name") == wizard.mapping.end()) {
            app.toast(app.t("import.toast_need_name"), page::TOAST_ERR);
            return;
        }
        showPreview(app, ex::buildClients(wizard.rows, wizard.mapping));
    }

    // The wizard's data is copied into the input, not moved. If the import fails, the wizard still
    // holds the file and can run again.
    void executeImport(App& app)
    {
        auto& wizard = screenOf(app).wizard;
        if (wizard.stage != xs::Stage::Preview)
            return;
        ex::ImportInput input;
        input.format = std::string(ex::importFormatName(wizard.format));
        input.fileName = wizard.fileName;
        input.clients = wizard.clients;
        input.duplicateAction = wizard.duplicateAction;
        input.invoices = wizard.invoices;
        input.config = wizard.config;
        input.services = wizard.services;
        input.accounting = wizard.accounting;
        input.applyConfig = wizard.applyConfig;
        input.applyServices = wizard.applyServices;

        auto& state = app.state();
        std::int64_t now = app.host().now().unixMillis;
        auto keep = app.hooks().keepImportUndo;
        // All or nothing: the data and the previous undo record come back on any failure.
        model::State before = state;
        // The outer optional is empty when keep was never called. The inner value is the undo
        // record that keep returned when it took the new one.
        std::optional<std::optional<Json>> previous;
        bool ok = false;
        ex::ImportOutcome outcome;
        try {
            outcome = ex::applyImport(state, input, now, app.hooks().protectSigningKey);
            // The state is normalised after applying, before anything is saved.
            storage::normalizeData(state, { state.deviceId, now });
            const auto& r = outcome.results;
            // An import that changes nothing counts as done without saving and without touching
            // the undo record.
            bool changed = r.imported + r.updated + r.invoicesImported > 0 || r.configApplied || r.servicesApplied;
            ok = true;
            if (changed) {
                if (keep)
                    previous = keep(app, std::move(outcome.undo));
                ok = app.saveState();
            }
        } catch (const std::exception& error) {
            app.host().log(std::string("[import] ") + error.what());
        }
        // An exception, a failed save or a failed keep all end here. The snapshot comes back, the
        // earlier undo record goes back through keep, and the restored state is saved.
        if (!ok) {
            state = std::move(before);
            if (previous && keep)
                keep(app, std::move(*previous));
            app.saveState();
            app.toast(app.t("import.failed_restored"), page::TOAST_ERR);
            app.render();
            return;
        }
        wizard.results = std::move(outcome.results);
        // The key migration result is reported apart from the import's own counts.
        if (wizard.results.key == ex::KeyMigration::Migrated)
            app.toast(app.t("import.key_migrated_ok"));
        else if (wizard.results.key == ex::KeyMigration::Failed)
            app.toast(
                app.t("import.key_migrate_failed") + xs::colon(state.lang) + wizard.results.keyError, page::TOAST_ERR);
        // The imported data is dropped, but the results stay for the Done stage to show.
        wizard.clients.clear();
        wizard.invoices = nullptr;
        wizard.config = nullptr;
        wizard.services = Json::array();
        wizard.accounting = nullptr;
        wizard.stage = xs::Stage::Done;
        app.render();
    }

    // ---- client export ----

    void runExport(App& app)
    {
        // The export follows the order of the saved clients, not the order in which they were
        // selected. Ids that no longer match a client are skipped.
        auto& page = screenOf(app).exportPage;
        const auto& state = app.state();
        Json chosen = Json::array();
        if (state.clients.is_array())
            for (const auto& client : state.clients)
                if (std::find(page.selectedIds.begin(), page.selectedIds.end(), util::text(client, "id"))
                    != page.selectedIds.end())
                    chosen.push_back(client);
        if (chosen.empty()) {
            app.toast(app.t("export.toast_no_clients"), page::TOAST_ERR);
            return;
        }
        // The first ten characters of the ISO timestamp, its YYYY-MM-DD part, go into the file
        // name.
        std::string date = util::isoTimestamp(app.host().now().unixMillis).substr(0, 10);
        if (page.format == xs::ExportFormat::VCard)
            offerFile(app, ex::exportFileName(state.lang, ex::ExportFile::ClientsVCard, date), "text/vcard",
                { "VCF", { "vcf" } }, ex::clientsToVCard(chosen), "export.toast_done");
        else
            offerFile(app, ex::exportFileName(state.lang, ex::ExportFile::ClientsCsv, date), "text/csv",
                { "CSV", { "csv" } }, ex::clientsToCsv(chosen, state.lang), "export.toast_done");
    }

    // ---- catalogue import ----

    void refreshServicePreview(App& app)
    {
        // The preview is cleared first, so a mapping without both name and unitPrice shows no
        // preview at all.
        auto& dialog = screenOf(app).svcImport;
        dialog.preview.reset();
        bool complete = std::find(dialog.mapping.begin(), dialog.mapping.end(), "name") != dialog.mapping.end()
            && std::find(dialog.mapping.begin(), dialog.mapping.end(), "unitPrice") != dialog.mapping.end();
        if (!complete)
            return;
        ex::ServiceImportOptions options { dialog.hasHeader, dialog.overwrite,
            ex::importDefaultVat(app.state().config) };
        dialog.preview = ex::previewServiceImport(app.state(), dialog.rows, dialog.mapping, options);
    }

    // A file picked while the catalogue is not the current view is ignored.
    void onServiceFile(App& app, const Json& value)
    {
        if (app.ui().view != "services")
            return;
        auto picked = takeFile(app, value);
        if (!picked)
            return;
        auto sheet = ex::readPriceList(picked->bytes);
        if (!sheet) {
            // Only the empty failure gets the catalogue's own message; other failures use the
            // shared read keys.
            auto failure = sheet.error();
            app.toast(app.t(failure == ex::ReadFailure::Empty ? "svc.import_empty" : ex::readFailureKey(failure)),
                page::TOAST_ERR);
            return;
        }
        if (sheet->empty()) {
            app.toast(app.t("svc.import_empty"), page::TOAST_ERR);
            return;
        }
        auto& dialog = screenOf(app).svcImport;
        dialog = xs::ServiceImportDialog {};
        dialog.open = true;
        dialog.fileName = picked->name;
        dialog.rows = std::move(*sheet);
        // The rows may differ in length, so the widest row sets the column count. For rows of 3
        // and 5 cells the mapping gets 5 entries, and the added ones stay empty (unmapped).
        std::size_t columns = 0;
        for (const auto& row : dialog.rows)
            columns = std::max(columns, row.size());
        std::vector<std::string> headers;
        // The first row exists here because an empty sheet was refused above. It is read as
        // headers for detection whatever hasHeader says.
        for (const auto& cell : dialog.rows.front())
            headers.push_back(cell.text);
        dialog.mapping = ex::detectServiceMapping(headers);
        dialog.mapping.resize(columns);
        refreshServicePreview(app);
        app.render();
    }

    // An empty field unmaps the column. Once a result exists, the mapping can no longer change.
    void setServiceMapping(App& app, std::size_t column, const std::string& field)
    {
        auto& dialog = screenOf(app).svcImport;
        if (!dialog.open || dialog.result || column >= dialog.mapping.size())
            return;
        if (!field.empty()
            && std::find(ex::SERVICE_IMPORT_FIELDS.begin(), ex::SERVICE_IMPORT_FIELDS.end(), field)
                == ex::SERVICE_IMPORT_FIELDS.end())
            return;
        if (!field.empty())
            for (auto& other : dialog.mapping)
                if (other == field)
                    other.clear();
        dialog.mapping[column] = field;
        refreshServicePreview(app);
        app.render();
    }

    void confirmServiceImport(App& app)
    {
        auto& screen = screenOf(app);
        auto& dialog = screen.svcImport;
        if (!dialog.open || dialog.result)
            return;
        // The preview is rebuilt so the import runs only with a complete mapping. Without one, the
        // dialog re-renders and nothing is imported.
        refreshServicePreview(app);
        if (!dialog.preview) {
            app.render();
            return;
        }
        ex::ServiceImportOptions options { dialog.hasHeader, dialog.overwrite,
            ex::importDefaultVat(app.state().config) };
        // The ids kept in the screen state go into the import next to the rows.
        dialog.result = ex::importServicesFromRows(
            app.state(), dialog.rows, dialog.mapping, options, screen.ids, app.host().now().unixMillis);
        // The rows are dropped, but the result stays, because the undo works from it.
        dialog.preview.reset();
        dialog.rows.clear();
        app.saveState();
        app.render();
    }

    // Undo needs an open dialog that holds a result. Each service it removes gets a tombstone
    // dated now.
    void undoServiceImport(App& app)
    {
        auto& dialog = screenOf(app).svcImport;
        if (!dialog.open || !dialog.result)
            return;
        auto& state = app.state();
        auto removed = ex::undoServiceImport(state, *dialog.result);
        auto now = app.host().now().unixMillis;
        for (const auto& id : removed)
            model::recordTombstone(state, id, "services", state.deviceId, now);
        // The dialog closes after an undo, so the result cannot be undone twice.
        dialog = xs::ServiceImportDialog {};
        app.saveState();
        app.toast(app.t("svc.import_undone"));
        app.render();
    }

    // An empty or missing catalogue offers no file and says nothing.
    void exportServices(App& app)
    {
        const auto& state = app.state();
        if (!state.services.is_array() || state.services.empty())
            return;
        std::string name = ex::exportFileName(state.lang, ex::ExportFile::Catalogue, app.host().now().today);
        offerFile(app, name, "text/csv", { "CSV", { "csv" } }, ex::servicesToCsv(state.services, state.lang),
            "svc.export_done");
    }

    // Only 1 to 6 decimal digits are accepted, so stoul cannot throw or overflow. "12" gives 12,
    // while "", "-1" and "1e3" give nullopt.
    std::optional<std::size_t> columnArg(const Event& e)
    {
        std::string column = util::str(e.args, "column");
        if (column.empty() || column.size() > 6 || !std::all_of(column.begin(), column.end(), ::isdigit))
            return std::nullopt;
        return static_cast<std::size_t>(std::stoul(column));
    }

}

// Every action is registered with the Profile guard.
void registerExchangeScreens(App& app)
{
    const ArgSpec idArg { "id", ArgType::String };
    const ArgSpec columnSpec { "column", ArgType::String };
    const ArgSpec modeArg { "mode", ArgType::String };

    app.registerPage("clients-import", xs::renderImportView);
    // On the first visit every client is selected. On later visits only the ids of clients deleted
    // meanwhile are dropped from the choice.
    app.registerPage("clients-export", xs::renderExportView, [](App& a) {
        // The export opens with every client chosen; a client deleted meanwhile leaves the choice.
        auto& page = screenOf(a).exportPage;
        std::vector<std::string> ids;
        if (a.state().clients.is_array())
            for (const auto& client : a.state().clients)
                ids.push_back(util::text(client, "id"));
        if (!page.started) {
            page = xs::ClientExport {};
            page.started = true;
            page.selectedIds = ids;
            return;
        }
        std::erase_if(page.selectedIds,
            [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) == ids.end(); });
    });
    // The wizard and the export belong to their views, the import dialog to the catalogue: leaving them clears them.
    app.registerOverlay(xs::renderServiceImportOverlay, [](App& a) {
        auto& screen = screenOf(a);
        const auto& view = a.ui().view;
        // The wizard is kept while its view is shown, or while it is still at the upload stage.
        if (view != "clients-import" && screen.wizard.stage != xs::Stage::Upload)
            screen.wizard = xs::ImportWizard {};
        if (view != "clients-export")
            screen.exportPage = xs::ClientExport {};
        if (view != "services" && screen.svcImport.open)
            screen.svcImport = xs::ServiceImportDialog {};
    });
    // A lock drops what was read from files with the rest of the session.
    app.onEpochBump([](App& a) { screenOf(a) = xs::ScreenState {}; });
    // The catalogue view gets its import and export buttons through this section.
    app.registerSection("services.actions", xs::renderServiceActions);

    // ---- client import ----
    app.registerAction("import.file", { {}, G::Profile, [](App& a, const Event& e) { onImportFile(a, e.value); } });
    app.registerAction("import.mapping", { { columnSpec }, G::Profile, [](App& a, const Event& e) {
                                              // An invalid column argument drops the event without
                                              // a change.
                                              if (auto column = columnArg(e))
                                                  setMapping(a, *column, util::text(e.value));
                                          } });
    app.registerAction("import.confirmMapping", { {}, G::Profile, [](App& a, const Event&) { confirmMapping(a); } });
    app.registerAction("import.duplicates", { { modeArg }, G::Profile, [](App& a, const Event& e) {
                                                 // An unknown mode name leaves the duplicate choice
                                                 // as it was.
                                                 auto mode = xs::parseDuplicateAction(util::str(e.args, "mode"));
                                                 if (!mode)
                                                     return;
                                                 screenOf(a).wizard.duplicateAction = *mode;
                                                 a.render();
                                             } });
    app.registerAction("import.applyConfig", { {}, G::Profile, [](App& a, const Event& e) {
                                                  screenOf(a).wizard.applyConfig = util::truthy(e.value);
                                                  a.render();
                                              } });
    app.registerAction("import.applyServices", { {}, G::Profile, [](App& a, const Event& e) {
                                                    screenOf(a).wizard.applyServices = util::truthy(e.value);
                                                    a.render();
                                                } });
    app.registerAction("import.execute", { {}, G::Profile, [](App& a, const Event&) { executeImport(a); } });
    app.registerAction("import.reset", { {}, G::Profile, [](App& a, const Event&) { resetWizard(a); } });

    // ---- client export ----
    app.registerAction("export.search", { {}, G::Profile, [](App& a, const Event& e) {
                                             screenOf(a).exportPage.search = util::text(e.value);
                                             // The page is asked to focus the search field again,
                                             // since the render that follows rebuilds it.
                                             a.command(Json { { "focus", xs::EXPORT_SEARCH_ID } });
                                             a.render();
                                         } });
    app.registerAction("export.toggle", { { idArg }, G::Profile, [](App& a, const Event& e) {
                                             auto& ids = screenOf(a).exportPage.selectedIds;
                                             std::string id = util::str(e.args, "id");
                                             auto found = std::find(ids.begin(), ids.end(), id);
                                             // A selected id is removed. An unselected one is
                                             // added only when a client with that id exists.
                                             if (found != ids.end())
                                                 ids.erase(found);
                                             else if (model::findClient(a.state(), id))
                                                 ids.push_back(id);
                                             a.render();
                                         } });
    // Select all and none act on the clients the search shows.
    app.registerAction("export.all",
        { {}, G::Profile, [](App& a, const Event&) {
             auto& page = screenOf(a).exportPage;
             const auto& clients = a.state().clients;
             // Only the clients that match the current search are added, and each id at most once.
             for (auto index : xs::exportMatches(clients, page.search)) {
                 std::string id = util::text(clients[index], "id");
                 if (std::find(page.selectedIds.begin(), page.selectedIds.end(), id) == page.selectedIds.end())
                     page.selectedIds.push_back(id);
             }
             a.render();
         } });
    app.registerAction("export.none", { {}, G::Profile, [](App& a, const Event&) {
                                           auto& page = screenOf(a).exportPage;
                                           const auto& clients = a.state().clients;
                                           for (auto index : xs::exportMatches(clients, page.search))
                                               std::erase(page.selectedIds, util::text(clients[index], "id"));
                                           a.render();
                                       } });
    app.registerAction("export.format", { { { "format", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                             // Any format other than "vcard" selects CSV.
                                             screenOf(a).exportPage.format = util::str(e.args, "format") == "vcard"
                                                 ? xs::ExportFormat::VCard
                                                 : xs::ExportFormat::Csv;
                                             a.render();
                                         } });
    app.registerAction("export.run", { {}, G::Profile, [](App& a, const Event&) { runExport(a); } });

    // ---- catalogue ----
    app.registerAction("svcx.file", { {}, G::Profile, [](App& a, const Event& e) { onServiceFile(a, e.value); } });
    app.registerAction("svcx.mapping", { { columnSpec }, G::Profile, [](App& a, const Event& e) {
                                            if (auto column = columnArg(e))
                                                setServiceMapping(a, *column, util::text(e.value));
                                        } });
    app.registerAction("svcx.header", { {}, G::Profile, [](App& a, const Event& e) {
                                           auto& dialog = screenOf(a).svcImport;
                                           // After an import the header setting is locked, like
                                           // the mapping.
                                           if (!dialog.open || dialog.result)
                                               return;
                                           dialog.hasHeader = util::truthy(e.value);
                                           refreshServicePreview(a);
                                           a.render();
                                       } });
    app.registerAction("svcx.duplicates", { { modeArg }, G::Profile, [](App& a, const Event& e) {
                                               auto& dialog = screenOf(a).svcImport;
                                               if (!dialog.open || dialog.result)
                                                   return;
                                               // Any mode other than "overwrite" turns overwriting
                                               // off.
                                               dialog.overwrite = util::str(e.args, "mode") == "overwrite";
                                               refreshServicePreview(a);
                                               a.render();
                                           } });
    app.registerAction("svcx.confirm", { {}, G::Profile, [](App& a, const Event&) { confirmServiceImport(a); } });
    app.registerAction("svcx.undo", { {}, G::Profile, [](App& a, const Event&) { undoServiceImport(a); } });
    app.registerAction("svcx.close", { {}, G::Profile, [](App& a, const Event&) {
                                          // Closing drops the result as well, so the import can no
                                          // longer be undone from the dialog.
                                          screenOf(a).svcImport = xs::ServiceImportDialog {};
                                          a.render();
                                      } });
    app.registerAction("svcx.export", { {}, G::Profile, [](App& a, const Event&) { exportServices(a); } });
}

}
