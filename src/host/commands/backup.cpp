#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/startup/startup.h"
#include "core/backup/backup.h"
#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/util.h"
#include "host/commands.h"

namespace fenira::host {

namespace {

    // The vault of a data directory opened the way the app opens it; a protected one with the password read
    // from standard input (never an argument, never printed).
    struct OpenedVault {
        std::unique_ptr<storage::KeyValueStore> store;
        storage::PosixFileAccess files;
        std::unique_ptr<storage::Vault> vault;
        model::State state;
        protection::Session session;
        storage::NormalizeContext normalize;
    };

    // 0 opened; otherwise the exit code, with the reason on `err`.
    int openVault(OpenedVault& opened, const std::filesystem::path& directory, bool writable, const char* name)
    {
        std::error_code error;
        // A restore into an empty data directory is the way back after losing a computer.
        if (!writable && !std::filesystem::exists(directory / storage::VAULT_FILE, error)
            && !std::filesystem::exists(directory / storage::VAULT_BAK, error)
            && !std::filesystem::exists(directory / storage::STORE_FILE, error)) {
            std::cerr << name << ": no data in " << directory.string() << "\n";
            return 1;
        }
        auto storePath = directory / storage::STORE_FILE;
        bool storeExists = std::filesystem::exists(storePath, error);
        auto store = storage::KeyValueStore::open(storeExists ? storePath : std::filesystem::path(":memory:"),
            storage::DEFAULT_STORE_QUOTA, storeExists && !writable);
        if (!store) {
            std::cerr << name << ": cannot open the store: " << store.error().detail << "\n";
            return 1;
        }
        opened.store = std::move(*store);
        storage::VaultOptions options;
        options.mode = writable ? storage::WriteMode::Normal : storage::WriteMode::DryRun;
        opened.vault = std::make_unique<storage::Vault>(directory, opened.files, *opened.store, options);
        opened.normalize = { model::readDeviceId(directory, model::readMachineFacts()), util::nowMillis() };
        opened.state.deviceId = opened.normalize.deviceId;
        const char* locale = std::getenv("LANG");
        auto report = storage::loadState(opened.state, *opened.vault, opened.normalize, locale ? locale : "");
        if (opened.state.locked) {
            protection::SecureText secret = protection::readSecretLine(std::cin);
            protection::KdfCache cache;
            auto outcome = protection::unlockWithPasswordCore(*opened.vault, secret, opened.normalize.nowMs, cache);
            auto status = protection::applyUnlock(opened.state, opened.session, std::move(outcome), opened.normalize);
            if (status != protection::UnlockStatus::Ok) {
                std::cerr << name << ": the vault stays locked (" << protection::unlockStatusName(status) << ")\n";
                return 1;
            }
        }
        if (opened.state.corruptDataDetected || report.unreadable || (!writable && opened.state.config.is_null())) {
            std::cerr << name << ": the vault could not be read\n";
            return 1;
        }
        return 0;
    }

    bool writeFileAtomically(const std::filesystem::path& target, std::string_view text, std::string& why)
    {
        storage::PosixFileAccess files;
        auto written = storage::replaceFile(files, target, text, ".tmp-" + util::randomBase36(6));
        if (!written)
            why = written.error().detail;
        return written.has_value();
    }

    std::filesystem::path splitDataDir(const CommandContext& context, std::vector<std::string>& rest)
    {
        std::filesystem::path directory = context.dataDirectory;
        for (std::size_t i = 0; i < context.args.size(); ++i) {
            // A --data-dir given after the command name wins over the global one.
            if (context.args[i] == "--data-dir" && i + 1 < context.args.size())
                directory = context.args[++i];
            else if (context.args[i].starts_with("--data-dir="))
                directory = context.args[i].substr(11);
            else
                rest.push_back(context.args[i]);
        }
        return directory;
    }

}

// `fenira backup --data-dir DIR --out FILE`: writes the full .fattz the app exports, sealed with the vault's key
// when the vault is protected. Nothing in the data directory changes. Exit codes: 0 written, 1 not (data not
// opened, write failed), 2 usage.
int backupCommand(const CommandContext& context)
{
    std::vector<std::string> rest;
    auto directory = splitDataDir(context, rest);
    std::filesystem::path out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--out" && i + 1 < rest.size())
            out = rest[++i];
        else {
            out.clear();
            break;
        }
    }
    std::error_code error;
    if (out.empty() || directory.empty()) {
        std::cerr << "usage: fenira backup --data-dir DIR --out FILE\n"
                     "  The password of a protected vault is read from standard input.\n";
        return 2;
    }
    if (!std::filesystem::is_directory(directory, error)) {
        std::cerr << "backup: not a directory: " << directory.string() << "\n";
        return 2;
    }
    OpenedVault opened;
    if (int code = openVault(opened, directory, false, "backup"))
        return code;
    auto text = backup::exportBackupText(opened.state, opened.session.keys().get(), util::nowMillis());
    if (!text) {
        std::cerr << "backup: the backup could not be sealed (" << errorCodeName(text.error().code) << ")\n";
        return 1;
    }
    std::string why;
    if (!writeFileAtomically(out, *text, why)) {
        std::cerr << "backup: cannot write " << out.string() << ": " << why << "\n";
        return 1;
    }
    Json report = { { "file", out.string() }, { "sealed", opened.state.isEncrypted },
        { "clients", opened.state.clients.size() }, { "invoices", opened.state.invoices.size() } };
    std::cout << util::jsonStringify(report, util::Indent::TwoSpaces) << "\n";
    return 0;
}

// `fenira restore --data-dir DIR FILE`: restores a backup (.fattz or backup JSON) with the app's checks and undo
// record. A protected vault's password is the first line of standard input; a backup that the vault's keys do
// not open takes its own password (or recovery key) from the next line. Exit codes: 0 restored, 1 refused or
// failed (the data directory is left as it was), 2 usage.
int restoreCommand(const CommandContext& context)
{
    std::vector<std::string> rest;
    auto directory = splitDataDir(context, rest);
    std::error_code error;
    if (rest.size() != 1 || rest[0].starts_with("--") || directory.empty()) {
        std::cerr << "usage: fenira restore --data-dir DIR FILE\n"
                     "  Passwords are read from standard input: the vault's first, then the backup's if it differs.\n";
        return 2;
    }
    if (!std::filesystem::is_directory(directory, error)) {
        std::cerr << "restore: not a directory: " << directory.string() << "\n";
        return 2;
    }
    std::filesystem::path file = rest[0];
    auto size = std::filesystem::file_size(file, error);
    if (error) {
        std::cerr << "restore: cannot read " << file.string() << "\n";
        return 1;
    }
    if (size > backup::MAX_RESTORE_BYTES) {
        std::cerr << "restore: file too large (max 20 MB)\n";
        return 1;
    }
    storage::PosixFileAccess files;
    auto text = files.readFile(file);
    if (!text) {
        std::cerr << "restore: cannot read " << file.string() << "\n";
        return 1;
    }
    // One writer per data directory: never under a running app.
    auto lock = app::DataDirLock::acquire(directory);
    if (!lock) {
        std::cerr << "restore: the data directory is in use by another Fenira\n";
        return 1;
    }
    OpenedVault opened;
    if (int code = openVault(opened, directory, true, "restore"))
        return code;
    auto keys = opened.session.keys();
    auto read = backup::readRestoreText(*text, keys.get(), std::nullopt);
    if (read.refusal == backup::RestoreRefusal::NeedsPassword) {
        protection::SecureText secret = protection::readSecretLine(std::cin);
        read = backup::readRestoreText(*text, keys.get(), secret);
    }
    if (!read.data) {
        std::cerr << "restore: refused (" << backup::refusalKey(*read.refusal) << ")\n";
        return 1;
    }

    model::State before = opened.state;
    auto now = util::nowMillis();
    backup::UndoStore undo(opened.files, directory, opened.store.get());
    undo.load(opened.session.opener(), now);
    Json record = backup::applyRestore(opened.state, *read.data, file.filename().string(), now);
    storage::normalizeData(opened.state, opened.normalize);
    auto seal = opened.session.sealer();
    auto previous = undo.replace(std::move(record), opened.state.isEncrypted, seal, now);
    auto outcome = storage::saveStateSync(opened.state, *opened.vault, seal);
    if (outcome != storage::SaveOutcome::Saved) {
        // The vault on disk is unchanged; so must the undo record be.
        undo.restore(std::move(previous), before.isEncrypted, seal, now);
        std::cerr << "restore: the restored data could not be saved; nothing was changed\n";
        return 1;
    }
    Json report = { { "restored", file.filename().string() }, { "clients", opened.state.clients.size() },
        { "invoices", opened.state.invoices.size() }, { "services", opened.state.services.size() },
        { "undo", backup::UNDO_FILE } };
    std::cout << util::jsonStringify(report, util::Indent::TwoSpaces) << "\n";
    return 0;
}

}
