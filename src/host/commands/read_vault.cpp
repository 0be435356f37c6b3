/*
 * Opens a data directory's vault for read-only commands. It checks that the directory holds some
 * data, then opens the store (an in-memory one when the store file is absent). It loads the state
 * through a dry-run vault and, when the state is locked, reads one password line from standard
 * input to unlock it. It returns 2 for a missing or non-directory path, 1 for any other failure,
 * and 0 with state filled.
 */
#include "host/commands/read_vault.h"

#include <cstdlib>
#include <iostream>

#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/util.h"

namespace fenira::host {

int readVaultForCommand(std::string_view command, const std::filesystem::path& directory, model::State& state)
{
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) {
        std::cerr << command << ": not a directory: " << directory.string() << "\n";
        return 2;
    }
    // Any one of these three files is enough to go on; with none, the result is "no data" and exit
    // 1, not a usage error.
    if (!std::filesystem::exists(directory / "vault.json", error)
        && !std::filesystem::exists(directory / "vault.json.bak", error)
        && !std::filesystem::exists(directory / storage::STORE_FILE, error)) {
        std::cerr << command << ": no data in " << directory.string() << "\n";
        return 1;
    }

    auto storePath = directory / storage::STORE_FILE;
    bool storeExists = std::filesystem::exists(storePath, error);
    // An absent store is replaced by an in-memory one, so loading can go on from the vault files
    // alone.
    auto store = storage::KeyValueStore::open(
        storeExists ? storePath : std::filesystem::path(":memory:"), storage::DEFAULT_STORE_QUOTA, storeExists);
    if (!store) {
        std::cerr << command << ": cannot open the store: " << store.error().detail << "\n";
        return 1;
    }
    storage::PosixFileAccess files;
    storage::VaultOptions options;
    options.mode = storage::WriteMode::DryRun;
    storage::Vault vault(directory, files, **store, options);

    storage::NormalizeContext normalize { model::readDeviceId(directory, model::readMachineFacts()),
        util::nowMillis() };
    const char* locale = std::getenv("LANG");
    auto report = storage::loadState(state, vault, normalize, locale ? locale : "");
    if (state.locked) {
        protection::SecureText secret = protection::readSecretLine(std::cin);
        protection::KdfCache cache;
        auto outcome = protection::unlockWithPasswordCore(vault, secret, normalize.nowMs, cache);
        // The session is local and dropped on return; only the unlocked state reaches the caller.
        protection::Session session;
        auto status = protection::applyUnlock(state, session, std::move(outcome), normalize);
        if (status != protection::UnlockStatus::Ok) {
            std::cerr << command << ": the vault stays locked (" << protection::unlockStatusName(status) << ")\n";
            return 1;
        }
    }
    // A null config counts as unreadable too, so callers always get a state with a config.
    if (state.corruptDataDetected || report.unreadable || state.config.is_null()) {
        std::cerr << command << ": the vault could not be read\n";
        return 1;
    }
    return 0;
}

}
