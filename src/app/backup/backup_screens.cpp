/*
 * Backs up, restores and erases the app's data, and keeps the one undo record of the last import.
 * Its state lives in a BackupScreen that the App creates on first use; connectBackup later
 * supplies the key source and the key-value store, and until then a memory-only store stands in.
 * Registration gives the App the hook bodies (disk backup, export, keepImportUndo), the actions,
 * the settings tab, the reminder banner, the undo buttons, and an empty overlay whose guard runs
 * before each drawing. A restore goes pickRestoreFile, confirmation, continueRestore (perhaps a
 * password prompt), then applyRestoreData, with pendingRestore holding the file's text between
 * dialogs. Results that arrive later from the writer thread or a native dialog come back through
 * App::continuation, so a lock or reset in between drops them.
 */
#include "app/backup/backup_screens.h"

#include <memory>
#include <thread>

#include "app/app.h"
#include "app/html/html.h"
#include "app/ui/ui.h"
#include "core/backup/backup.h"
#include "core/i18n/i18n.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/access.h"
#include "core/util/dates.h"

namespace fenira::app {

namespace {

    using html::el;
    using html::Markup;
    using html::text;
    using G = ActionGuard;

    // The group's own state: the seams it was connected to, and what the restore is waiting for.
    struct BackupScreen {
        // Yields the current key handle; an empty function or a null handle means no key is at
        // hand, and keys() then returns null.
        std::function<protection::KeyHandle()> keys;
        // Borrowed, set by connectBackup; when set it is used instead of sessionStore.
        storage::KeyValueStore* store = nullptr;
        // Opened lazily by store(); it is not dropped on connect, but store() stops consulting it
        // once `store` is set.
        std::unique_ptr<storage::KeyValueStore> sessionStore; // until connected: memory only
        storage::PosixFileAccess files;
        // Built lazily by undo() over the data directory and the store of that moment;
        // connectBackup resets it so it binds to the new store.
        std::unique_ptr<backup::UndoStore> undo;
        // True once guard has read the record from disk; cleared on lock and on connect so it is
        // read again.
        bool undoLoaded = false;
        bool undoAsked = false; // the confirmation banner over the client list is open
        // isEncrypted as seen by the last complete guard run; its change from false to true
        // triggers the sealing of old disk backups.
        bool wasEncrypted = false;
        // Shared so the confirm callbacks see the same text; null means no restore is waiting.
        std::shared_ptr<std::string> pendingRestore; // the picked file's text while a question is open
        // The picked file's name, passed to applyRestore for the undo record.
        std::string pendingName;
        // The disk-backup writer. Joined before the app (and the host it posts to) goes away.
        std::thread writer;
        // Destroying a std::thread that is still joinable calls std::terminate, so the join is
        // required here, not just tidy.
        ~BackupScreen()
        {
            if (writer.joinable())
                writer.join();
        }
    };

    // Creates the group's state on first call, so any hook or action may use it before
    // connectBackup has run.
    BackupScreen& screen(App& app) { return app.screen<BackupScreen>(); }

    // Host time in Unix milliseconds; every timestamp kept here (backup time, snooze, undo
    // records) comes from it.
    std::int64_t nowMs(const App& app) { return app.host().now().unixMillis; }

    // The connected store when there is one; otherwise an in-memory store, so values written
    // before connecting last only for this session.
    storage::KeyValueStore& store(App& app)
    {
        auto& s = screen(app);
        if (s.store)
            return *s.store;
        if (!s.sessionStore)
            s.sessionStore = std::move(*storage::KeyValueStore::open(":memory:"));
        return *s.sessionStore;
    }

    // Null when no key source is connected or it has no key.
    protection::KeyHandle keys(App& app)
    {
        auto& s = screen(app);
        return s.keys ? s.keys() : nullptr;
    }

    // An empty SealFunction when there is no key; otherwise a function that encrypts with a copy
    // of the handle taken now.
    storage::SealFunction sealer(App& app)
    {
        auto handle = keys(app);
        if (!handle)
            return {};
        return [handle](std::string_view text) { return protection::encryptCurrent(handle.get(), text); };
    }

    // Hosts without a data directory (some tests) keep nothing on disk.
    bool onDisk(const App& app) { return !app.host().dataDirectory().empty(); }

    // Created once per connection; connectBackup resets it, so after a reconnect it is rebuilt
    // against the new store.
    backup::UndoStore& undo(App& app)
    {
        auto& s = screen(app);
        if (!s.undo)
            s.undo = std::make_unique<backup::UndoStore>(s.files, app.host().dataDirectory(), &store(app));
        return *s.undo;
    }

    // ---- disk backup ----

    void runDiskBackup(App& app)
    {
        // Nothing to write to without a data directory.
        if (!onDisk(app))
            return;
        std::int64_t now = nowMs(app);
        std::string why;
        auto handle = keys(app);
        // diskBackupPayload returns nothing when the backup should not run, with the reason in
        // `why` for the log.
        auto payload = backup::diskBackupPayload(app.state(), handle.get(), now, &why);
        if (!payload) {
            app.host().log("[backup] skipped: " + why);
            return;
        }
        // The write and the pruning run off the UI thread; the time is recorded on it afterwards.
        auto directory = app.host().dataDirectory();
        auto time = backup::localTimeOf(now);
        // Records the backup time only if the epoch is unchanged when the write ends, so a lock in
        // between writes nothing.
        auto done = app.continuation([&app, now] { store(app).set(backup::LAST_BACKUP_KEY, std::to_string(now)); });
        Host* host = &app.host();
        auto& s = screen(app);
        // Assigning over a joinable std::thread terminates the program, so the previous run is
        // joined first.
        if (s.writer.joinable())
            s.writer.join(); // the previous run, hours ago
        // The worker captures only copies and the Host pointer; it never touches the App or its
        // state.
        s.writer = std::thread([host, directory, time, now, done, text = std::move(*payload)] {
            storage::PosixFileAccess files;
            // Log lines are gathered here and written later on the UI thread, not logged from the
            // worker.
            std::vector<std::string> lines;
            auto written = backup::writeDiskBackup(files, directory, text, time, nullptr, now,
                [&lines](std::string_view line) { lines.emplace_back(line); });
            // The outcome travels back to the UI thread; `done` then checks the epoch before
            // touching the store.
            host->postToUiThread([host, done, lines, ok = written.has_value(),
                                     detail = written ? std::string() : written.error().detail] {
                for (const auto& line : lines)
                    host->log(line);
                if (ok)
                    done();
                else
                    host->log("[backup] failed: " + detail);
            });
        });
    }

    // ---- export ----

    void markBackupNow(App& app)
    {
        // Records an export: the store's backup time (read by the banner and the tab), the snooze
        // cleared, and config.lastBackupTs saved with the data when there is a config.
        std::int64_t now = nowMs(app);
        store(app).set(backup::BACKUP_AT_KEY, std::to_string(now));
        store(app).remove(backup::SNOOZE_UNTIL_KEY);
        if (app.state().config.is_object()) {
            app.state().config["lastBackupTs"] = now;
            app.saveState();
        }
    }

    // Two paths: a host without native dialogs downloads the file at once; otherwise a save dialog
    // asks for a path and the write happens in its callback.
    void exportBackup(App& app)
    {
        std::int64_t now = nowMs(app);
        auto handle = keys(app);
        // Fails when the data cannot be encrypted for the export; nothing is written then.
        auto text = backup::exportBackupText(app.state(), handle.get(), now);
        if (!text) {
            app.toast(app.t("error.save_encrypt_failed"), "err");
            return;
        }
        // The file name comes from the local time of the export.
        std::string name = backup::exportFileName(backup::localTimeOf(now));
        if (!app.host().hasNativeDialogs()) {
            app.host().download(name, "application/json", *text);
            markBackupNow(app);
            app.toast(app.t("backup.saved_ok"));
            app.render();
            return;
        }
        // The bytes and the chosen path are shared between the dialog's callback and the
        // continuation: the callback stores the path, then calls `write`, which runs only if the
        // epoch is unchanged.
        auto bytes = std::make_shared<std::string>(std::move(*text));
        auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
        auto write = app.continuation([&app, bytes, chosen] {
            // Cancelling the dialog leaves an empty path.
            if (!*chosen)
                return; // cancelled: nothing to say
            storage::PosixFileAccess files;
            // replaceFile writes the whole file or reports an error code, which is shown
            // translated through errorKey.
            auto written = storage::replaceFile(files, **chosen, *bytes);
            if (!written) {
                app.toast(app.t("backup.save_failed") + ": " + app.t(errorKey(written.error().code)), "err");
            } else {
                markBackupNow(app);
                app.toast(app.t("backup.saved_ok"));
            }
            app.render();
            // This runs from the dialog's callback rather than from a page event, so it sends its
            // own reply.
            app.flush();
        });
        app.host().saveDialog(app.t("backup.save_title"), name, { { "Fenira Backup", { "fattz", "json" } } },
            [chosen, write](std::optional<std::filesystem::path> path) {
                *chosen = std::move(path);
                write();
            });
    }

    // ---- restore ----

    void applyRestoreData(App& app, const backup::RestoreData& data)
    {
        // All or nothing: a full copy of the state is taken first, so any failure below can put
        // the data back as it was.
        auto& s = screen(app);
        model::State before = app.state();
        std::int64_t now = nowMs(app);
        bool ok = false;
        // Outer empty: the undo record was never replaced. Inner empty: there was no record before
        // the restore.
        std::optional<std::optional<Json>> previous;
        try {
            // Any exception from applying, normalising or replacing the undo record is caught
            // below and counts as a failure.
            Json record = backup::applyRestore(app.state(), data, s.pendingName, now);
            storage::normalizeData(app.state(), { app.state().deviceId, now });
            previous = undo(app).replace(std::move(record), app.state().isEncrypted, sealer(app), now,
                [&app](std::string_view line) { app.host().log(std::string(line)); });
            // A failed save also rolls back, even though the data already changed in memory.
            ok = app.saveState();
        } catch (const std::exception& error) {
            app.host().log(std::string("[backup] restore failed: ") + error.what());
        }
        if (!ok) {
            // All or nothing: the data and the undo record go back to what they were.
            app.state() = std::move(before);
            if (previous)
                undo(app).restore(std::move(*previous), app.state().isEncrypted, sealer(app), now);
            // Writes the restored state again, so the vault holds the old data rather than a
            // half-applied restore.
            app.saveState();
            app.toast(app.t("settings.invalid_file"), "err");
        } else {
            app.toast(app.t("settings.imported"));
        }
        // Cleared on success and failure alike, so the next restore starts fresh.
        s.pendingRestore.reset();
        app.render();
    }

    // First called without a password; when the file needs one, a password prompt reruns it with
    // the typed value. A wrong password comes back as a refusal and ends in the error toast.
    void continueRestore(App& app, const std::optional<protection::SecureText>& password)
    {
        auto& s = screen(app);
        // Nothing to continue: the restore was already finished or cancelled.
        if (!s.pendingRestore)
            return;
        auto handle = keys(app);
        auto read = backup::readRestoreText(*s.pendingRestore, handle.get(), password);
        if (read.refusal == backup::RestoreRefusal::NeedsPassword && !password) {
            ConfirmOptions options;
            options.title = app.t("settings.import_confirm_title");
            options.message = app.t("backup.import_pw_prompt");
            options.input = ConfirmInput { .type = "password", .placeholder = {}, .options = {} };
            options.onConfirm = [](App& a, const std::string& value) {
                // An empty password is taken as a cancel and drops the pending file.
                if (value.empty()) {
                    screen(a).pendingRestore.reset();
                    a.toast(a.t("backup.import_cancelled"));
                    return;
                }
                continueRestore(a, protection::SecureText::fromText(value));
            };
            app.askConfirm(std::move(options));
            return;
        }
        if (!read.data) {
            s.pendingRestore.reset();
            // The refusal's own message key tells the user why the file was refused.
            app.toast(app.t(std::string(backup::refusalKey(*read.refusal))), "err");
            app.render();
            return;
        }
        applyRestoreData(app, *read.data);
    }

    void pickRestoreFile(App& app, const Event& event)
    {
        // The page sends a picked file as an object with its size, name and a data URL in `data`.
        const Json& file = event.value;
        if (!file.is_object())
            return;
        // A missing size counts as 0 and passes; the missing-data check still applies. The size
        // limit is checked before any decoding.
        if (util::numOr(file, "size", 0) > static_cast<double>(backup::MAX_RESTORE_BYTES) || !util::has(file, "data")) {
            app.toast(app.t("settings.import_too_large"), "err");
            return;
        }
        std::string dataUrl = util::str(file, "data");
        auto comma = dataUrl.find(',');
        // Only the part after the first comma is Base64, e.g. "data:application/json;base64,eyJ9"
        // decodes "eyJ9". No comma, or bad Base64, gives an invalid file.
        auto bytes = comma == std::string::npos ? std::nullopt : protection::b64ToBytes(dataUrl.substr(comma + 1));
        if (!bytes) {
            app.toast(app.t("settings.invalid_file"), "err");
            return;
        }
        auto& s = screen(app);
        s.pendingRestore = std::make_shared<std::string>(bytes->begin(), bytes->end());
        s.pendingName = util::str(file, "name");
        ConfirmOptions options;
        options.title = app.t("settings.import_confirm_title");
        options.message = app.t("settings.import_confirm_body");
        options.confirmLabel = app.t("common.continue");
        options.danger = true;
        // The first pass tries without a password; continueRestore asks for one only if the file
        // needs it.
        options.onConfirm = [](App& a, const std::string&) { continueRestore(a, std::nullopt); };
        app.askConfirm(std::move(options));
    }

    // ---- the last import's undo ----

    std::optional<Json> keepImportUndo(App& app, std::optional<Json> record)
    {
        auto& s = screen(app);
        // Any open confirmation banner is closed, since it may describe the record being replaced.
        s.undoAsked = false;
        auto previous = undo(app).current();
        std::int64_t now = nowMs(app);
        if (record)
            return undo(app).replace(std::move(*record), app.state().isEncrypted, sealer(app), now,
                [&app](std::string_view line) { app.host().log(std::string(line)); });
        undo(app).clear();
        return previous;
    }

    // Applies the kept undo record; if the save fails the state goes back and the record stays for
    // another try.
    void undoLastImport(App& app)
    {
        auto& s = screen(app);
        s.undoAsked = false;
        auto record = undo(app).current();
        if (!record) {
            app.render();
            return;
        }
        // "camt" marks a bank import; it decides the message and the view the user lands on.
        bool camt = util::str(*record, "format") == "camt";
        model::State before = app.state();
        backup::applyUndo(app.state(), *record, app.state().deviceId, nowMs(app));
        if (!app.saveState()) {
            // The undo is kept for another try; the data stays as it was.
            app.state() = std::move(before);
            app.render();
            return;
        }
        undo(app).clear();
        app.toast(app.t(camt ? "bank.undo_done" : "import.undo_done"));
        app.goTo(camt ? "invoices" : "clients");
    }

    // Only bank (camt) records count here; for any other record the invoice list shows no undo
    // button.
    std::optional<std::size_t> bankImportUndoCount(const App& app)
    {
        const auto* s = app.findScreen<BackupScreen>();
        if (!s || !s->undo || !s->undo->current() || util::str(*s->undo->current(), "format") != "camt")
            return std::nullopt;
        return backup::undoCounts(*s->undo->current()).invoices;
    }

    // A bank import is taken back where it was made: on the invoice list.
    Markup bankUndoButton(const ViewContext& ctx)
    {
        auto n = bankImportUndoCount(ctx.app());
        if (!n)
            return {};
        return ui::button({ .label = ctx.t("bank.undo_btn", { { "n", std::to_string(*n) } }),
            .action = "bank.askUndo",
            .id = "bank-undo",
            .title = ctx.t("bank.undo_help") });
    }

    void askBankUndo(App& app)
    {
        auto n = bankImportUndoCount(app);
        if (!n)
            return;
        ConfirmOptions options;
        options.title = app.t("import.undo_confirm_title");
        options.message = app.t("bank.undo_confirm", { { "n", std::to_string(*n) } });
        options.confirmLabel = app.t("bank.undo_confirm_btn");
        options.danger = true;
        options.onConfirm = [](App& a, const std::string&) { undoLastImport(a); };
        app.askConfirm(std::move(options));
    }

    // pluralCount picks the key for `n` in the data's language, and {n} is filled with the number.
    std::string plural(const ViewContext& ctx, std::string_view base, std::size_t n)
    {
        return ctx.t(i18n::pluralCount(ctx.state().lang, static_cast<double>(n), base), { { "n", std::to_string(n) } });
    }

    // Two states: a single button, or after import.askUndo a confirmation banner that says what
    // the undo will bring back.
    Markup undoSection(const ViewContext& ctx)
    {
        const auto* s = ctx.app().findScreen<BackupScreen>();
        if (!s || !s->undo || !s->undo->current())
            return {};
        if (!s->undoAsked)
            return ui::button({ .label = ctx.t("import.undo_btn"),
                .action = "import.askUndo",
                .id = "import-undo",
                .title = ctx.t("import.undo_tooltip") });
        auto counts = backup::undoCounts(*s->undo->current());
        std::string summary = plural(ctx, "plural.client", counts.clients);
        // Invoices are listed only when the record holds some; clients always appear, even at
        // zero.
        if (counts.invoices > 0)
            summary += " · " + plural(ctx, "plural.invoice", counts.invoices);
        // French typography puts a narrow no-break space before the colon.
        std::string colon = ctx.state().lang == "fr" ? "\u202f: " : ": ";
        return el("div",
            { { "class", "import-undo-banner" }, { "role", "alertdialog" }, { "id", "import-undo-banner" } },
            { el("strong", {}, { text("⚠ " + ctx.t("import.undo_confirm_title")) }),
                el("p", {}, { text(ctx.t("import.undo_confirm_help")) }),
                el("p", { { "class", "small" } }, { text(ctx.t("import.undo_will_restore") + colon + summary) }),
                ui::formActions({ ui::button({ .label = ctx.t("common.cancel"), .action = "import.cancelUndo" }),
                    ui::button({ .label = ctx.t("import.undo_confirm_btn"),
                        .action = "import.undo",
                        .variant = ui::Variant::Danger,
                        .id = "import-undo-confirm" }) }) });
    }

    // ---- delete all data ----

    void resetAll(App& app)
    {
        // Nothing to delete when there is neither a config nor a client list.
        if (!app.state().config.is_object() && !app.state().clients.is_array())
            return;
        ConfirmOptions options;
        options.title = app.t("danger.reset_title");
        options.message = app.t("settings.reset_confirm");
        options.confirmLabel = app.t("danger.reset_btn");
        options.danger = true;
        options.onConfirm = [](App& a, const std::string&) {
            // eraseAllData starts a new epoch, so work under way is dropped; the undo record on
            // disk is cleared separately here.
            bool removed = a.eraseAllData();
            if (onDisk(a))
                undo(a).clear();
            screen(a).undoAsked = false;
            // A data file left on disk adds an error toast; the move to invoices and the cleared
            // toast still follow.
            if (!removed)
                a.toast(a.t("danger.reset_file_error"), "err");
            a.goTo("invoices");
            a.toast(a.t("toast.data_cleared"));
        };
        app.askConfirm(std::move(options));
    }

    // ---- views ----

    std::optional<std::int64_t> backupAt(const App& app)
    {
        const auto* s = app.findScreen<BackupScreen>();
        storage::KeyValueStore* kv = s ? (s->store ? s->store : s->sessionStore.get()) : nullptr;
        return kv ? backup::readMillisKey(*kv, backup::BACKUP_AT_KEY) : std::nullopt;
    }

    // bannerDue decides from the data, the last backup time and the snooze; with no backup ever,
    // the "never" text is used.
    Markup banner(const ViewContext& ctx)
    {
        const auto* s = ctx.app().findScreen<BackupScreen>();
        storage::KeyValueStore* kv = s ? (s->store ? s->store : s->sessionStore.get()) : nullptr;
        auto snooze = kv ? backup::readMillisKey(*kv, backup::SNOOZE_UNTIL_KEY) : std::nullopt;
        auto at = backupAt(ctx.app());
        std::int64_t now = nowMs(ctx.app());
        if (!backup::bannerDue(ctx.state(), at, snooze, now))
            return {};
        auto days = backup::daysSinceBackup(at, now);
        std::string body
            = days ? ctx.t("backup.warn_text", { { "n", std::to_string(*days) } }) : ctx.t("backup.warn_text_never");
        return el("div", { { "class", "banner banner-warn" }, { "role", "status" }, { "id", "backup-banner" } },
            { el("span", { { "aria-hidden", "true" } }, { text("⚠ ") }),
                el("strong", {}, { text(ctx.t("backup.warn_title")) }), text(". " + body),
                ui::button({ .label = ctx.t("backup.export_now"),
                    .action = "backup.export",
                    .variant = ui::Variant::Primary,
                    .size = ui::Size::Small,
                    .id = "backup-banner-export" }),
                ui::button({ .label = ctx.t("backup.dismiss"),
                    .action = "backup.dismiss",
                    .variant = ui::Variant::Ghost,
                    .size = ui::Size::Small,
                    .id = "backup-banner-later" }) });
    }

    // The tone follows the days since the last backup against the reminder threshold; with a
    // threshold of 7: no backup gives Err, 10 days Warn, 3 days Muted, 0 days Ok.
    Markup backupTab(const ViewContext& ctx)
    {
        const auto& state = ctx.state();
        std::int64_t now = nowMs(ctx.app());
        auto at = backupAt(ctx.app());
        auto days = backup::daysSinceBackup(at, now);
        int threshold = backup::reminderDays(state.config);
        std::string headline;
        ui::Tone tone = ui::Tone::Ok;
        if (!days) {
            headline = "⚠ " + ctx.t("backup.never");
            tone = ui::Tone::Err;
        } else if (*days > threshold) {
            headline
                = "⚠ " + ctx.t("backup.last") + ": " + ctx.t("backup.days_ago", { { "n", std::to_string(*days) } });
            tone = ui::Tone::Warn;
        } else if (*days > 0) {
            headline
                = "○ " + ctx.t("backup.last") + ": " + ctx.t("backup.days_ago", { { "n", std::to_string(*days) } });
            tone = ui::Tone::Muted;
        } else {
            headline = "✓ " + ctx.t("backup.today");
        }
        const Json& lastTs = util::field(state.config, "lastBackupTs");
        // config.lastBackupTs, which travels with the data, is preferred over the store's time.
        std::optional<std::int64_t> shown = lastTs.is_number() ? std::optional(lastTs.get<std::int64_t>()) : at;
        // The first ten characters of the ISO timestamp are its date, e.g. 2024-05-01.
        std::string lastSaved = shown ? util::isoTimestamp(*shown).substr(0, 10) : "—";

        // A list that is not an array counts as 0.
        auto count = [](const Json& list) { return std::to_string(list.is_array() ? list.size() : 0); };
        auto facts = el("div",
            { { "class", "summary-strip" }, { "id", "backup-protected" },
                { "aria-label", ctx.t("backup.protected_data") } });
        for (auto [label, value] : { std::pair { ctx.t("nav.clients"), count(state.clients) },
                 std::pair { ctx.t("nav.invoices"), count(state.invoices) },
                 std::pair { ctx.t("nav.services"), count(state.services) },
                 std::pair { ctx.t("backup.last_saved"), lastSaved } })
            facts.add(el("div", { { "class", "summary-item" } },
                { el("span", { { "class", "eyebrow" } }, { text(label) }),
                    el("div", { { "class", "mono" } }, { text(value) }) }));
        Markup out;
        out += el("section", { { "class", "settings-section" }, { "id", "backup-status" } },
            { el("p", { { "class", "eyebrow" } }, { text(ctx.t("backup.status")) }), ui::status(tone, headline),
                el("p", { { "class", "muted" } }, { text(ctx.t("backup.help")) }) });
        out += facts;

        // A label styled as a button opens the hidden file input below through its `for`.
        auto pick = el("label",
            { { "class", ui::buttonClass(ui::Variant::Default) }, { "for", "backup-restore-file" },
                { "id", "backup-restore" } },
            { text(ctx.t("backup.restore")) });
        // The runtime sends a picked file to the change action as a data URL.
        auto fileInput = el("input",
            { { "type", "file" }, { "id", "backup-restore-file" }, { "class", "visually-hidden" },
                { "accept", ".json,.fattz" }, { "data-change", "backup.restoreFile" } });
        out += el("section", { { "class", "settings-section" }, { "id", "backup-actions" } },
            { el("p", { { "class", "eyebrow" } }, { text(ctx.t("backup.actions_label")) }),
                el("h3", { { "class", "section-title" } }, { text(ctx.t("backup.actions_title")) }),
                el("p", { { "class", "muted section-hint" } }, { text(ctx.t("backup.actions_hint")) }),
                el("div", { { "class", "row-actions" } },
                    { ui::button({ .label = ctx.t("backup.now"),
                          .action = "backup.export",
                          .variant = ui::Variant::Primary,
                          .id = "backup-now" }),
                        pick, fileInput }) });

        out += el("section", { { "class", "settings-section" }, { "id", "backup-reminder" } },
            { el("p", { { "class", "eyebrow" } }, { text(ctx.t("backup.settings_label")) }),
                el("h3", { { "class", "section-title" } }, { text(ctx.t("backup.reminder_title")) }),
                el("label", { { "class", "muted section-hint" }, { "for", "backup-reminder-days" } },
                    { text(ctx.t("backup.reminder_hint")) }),
                el("div", { { "class", "field-with-unit" } },
                    { ui::numberInput({ { .id = "backup-reminder-days", .report = { .change = "backup.reminderDays" } },
                          std::to_string(threshold), "1", "60", "1", {} }),
                        el("span", {}, { text(ctx.t("backup.reminder_unit")) }) }) });

        out += el("section", { { "class", "settings-section danger-zone" }, { "id", "danger-zone" } },
            { el("p", { { "class", "eyebrow" } }, { text(ctx.t("danger.label")) }),
                el("h3", { { "class", "section-title" } }, { text(ctx.t("danger.reset_title")) }),
                el("p", { { "class", "muted section-hint" } }, { text(ctx.t("danger.reset_help")) }),
                el("div", { { "class", "row-actions" } },
                    { ui::button({ .label = ctx.t("danger.reset_btn"),
                        .action = "backup.resetAll",
                        .variant = ui::Variant::Danger,
                        .id = "danger-reset" }) }) });
        return out;
    }

    // Before every drawing: protection just switched on seals the plain disk backups left from before, and the
    // undo record is read once the data is open.
    void guard(App& app)
    {
        auto& s = screen(app);
        const auto& state = app.state();
        if (!onDisk(app))
            return;
        if (state.locked) {
            if (s.undo)
                s.undo->forget();
            s.undoLoaded = false;
            return;
        }
        if (!s.undoLoaded && state.config.is_object()) {
            auto handle = keys(app);
            storage::OpenFunction open;
            if (handle)
                open = [handle](std::string_view text) { return protection::openCurrent(handle.get(), text); };
            // Encrypted data needs the key to read the record; without it the load waits for a
            // later drawing.
            if (!state.isEncrypted || handle) {
                undo(app).load(open, nowMs(app));
                s.undoLoaded = true;
            }
        }
        if (state.isEncrypted && !s.wasEncrypted) {
            auto seal = sealer(app);
            // Returning here leaves wasEncrypted false, so the sealing is tried again on the next
            // drawing.
            if (!seal)
                return; // until the keys are there
            auto report = backup::protectDiskBackups(s.files, app.host().dataDirectory(), seal);
            // Removed backups count with sealed ones in the success toast.
            if (report.sealed + report.removed > 0)
                app.toast(app.t("backup.disk_sealed", { { "n", std::to_string(report.sealed + report.removed) } }));
            if (report.failed > 0)
                app.toast(app.t("backup.disk_seal_failed", { { "n", std::to_string(report.failed) } }), "err");
            // The undo record on disk holds a full copy of the clients and invoices: sealed now, or gone.
            if (auto record = undo(app).current())
                undo(app).replace(*record, true, seal, nowMs(app));
            else
                undo(app).clear();
        }
        // Reached only when no early return came first.
        s.wasEncrypted = state.isEncrypted;
    }

}

// Rebinds the group to new seams; the undo store is rebuilt and the record read again on the next
// drawing.
void connectBackup(App& app, std::function<protection::KeyHandle()> keys, storage::KeyValueStore* store)
{
    auto& s = screen(app);
    s.keys = std::move(keys);
    s.store = store;
    s.undo.reset();
    s.undoLoaded = false;
}

// Every action here is refused while the data is locked.
void registerBackupScreens(App& app)
{
    app.hooks().diskBackup = runDiskBackup;
    app.hooks().exportBackup = exportBackup;
    app.hooks().keepImportUndo = keepImportUndo;
    app.registerSection("clients.actions", undoSection);
    app.registerSection("invoices.actions", bankUndoButton);
    app.registerAction("bank.askUndo", { {}, G::Unlocked, [](App& a, const Event&) { askBankUndo(a); } });
    app.registerAction("bank.undo", { {}, G::Unlocked, [](App& a, const Event&) { undoLastImport(a); } });
    // Ignored when there is no record to undo.
    app.registerAction("import.askUndo", { {}, G::Unlocked, [](App& a, const Event&) {
                                              if (!undo(a).current())
                                                  return;
                                              screen(a).undoAsked = true;
                                              a.render();
                                          } });
    app.registerAction("import.cancelUndo", { {}, G::Unlocked, [](App& a, const Event&) {
                                                 screen(a).undoAsked = false;
                                                 a.render();
                                             } });
    app.registerAction("import.undo", { {}, G::Unlocked, [](App& a, const Event&) { undoLastImport(a); } });
    app.registerAction("backup.resetAll", { {}, G::Unlocked, [](App& a, const Event&) { resetAll(a); } });
    app.registerSection("settings.banner", banner);
    // The invoice list's top slot: the reminder stands where the work starts.
    app.registerSection("invoices.onboarding", banner);
    app.registerSection("settings.backup", backupTab);
    // The overlay draws nothing; it is there so its guard runs before every drawing, whatever the
    // view.
    app.registerOverlay([](const ViewContext&) { return Markup(); }, guard);
    app.registerAction(
        "backup.dismiss", { {}, G::Unlocked, [](App& a, const Event&) {
                               // A snooze, never a backup time.
                               store(a).set(backup::SNOOZE_UNTIL_KEY, std::to_string(backup::snoozeUntil(nowMs(a))));
                               a.render();
                           } });
    app.registerAction("backup.reminderDays", { {}, G::Unlocked, [](App& a, const Event& e) {
                                                   // atof gives 0 for text that is not a number, which
                                                   // the range check refuses; "7.9" is kept as 7 by the
                                                   // cast, and NaN fails both comparisons.
                                                   double days = std::atof(util::text(e.value).c_str());
                                                   if (!a.state().config.is_object() || !(days >= 1 && days <= 60))
                                                       return;
                                                   a.state().config["backupReminderDays"] = static_cast<int>(days);
                                                   a.saveState();
                                                   a.render();
                                               } });
    // The handler reads the picked file from event.value.
    app.registerAction("backup.restoreFile", { {}, G::Unlocked, pickRestoreFile });
}

}
