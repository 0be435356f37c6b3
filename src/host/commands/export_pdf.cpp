#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "host/commands.h"

namespace fenira::host {

// `fenira export-pdf --data-dir DIR --out DIR [--invoice ID]...`: opens the vault the way vault-info does
// (same rescue order, nothing written to the data directory; a protected vault's password is read from
// standard input, never an argument) and writes the files the batch export writes.
// Exit codes: 0 every file written, 1 some failed or the data could not be opened, 2 usage.
int exportPdfCommand(const CommandContext& context)
{
    std::filesystem::path directory = context.dataDirectory;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < context.args.size(); ++i) {
        // A --data-dir given after the command name wins over the global one.
        if (context.args[i] == "--data-dir" && i + 1 < context.args.size())
            directory = context.args[++i];
        else
            args.push_back(context.args[i]);
    }
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) {
        std::cerr << "export-pdf: not a directory: " << directory.string() << "\n";
        return 2;
    }
    if (!std::filesystem::exists(directory / "vault.json", error)
        && !std::filesystem::exists(directory / "vault.json.bak", error)
        && !std::filesystem::exists(directory / storage::STORE_FILE, error)) {
        std::cerr << "export-pdf: no data in " << directory.string() << "\n";
        return 1;
    }

    auto storePath = directory / storage::STORE_FILE;
    bool storeExists = std::filesystem::exists(storePath, error);
    auto store = storage::KeyValueStore::open(
        storeExists ? storePath : std::filesystem::path(":memory:"), storage::DEFAULT_STORE_QUOTA, storeExists);
    if (!store) {
        std::cerr << "export-pdf: cannot open the store: " << store.error().detail << "\n";
        return 2;
    }
    storage::PosixFileAccess files;
    storage::VaultOptions options;
    options.mode = storage::WriteMode::DryRun;
    storage::Vault vault(directory, files, **store, options);

    model::State state;
    storage::NormalizeContext normalize { model::readDeviceId(directory, model::readMachineFacts()),
        util::nowMillis() };
    const char* locale = std::getenv("LANG");
    auto report = storage::loadState(state, vault, normalize, locale ? locale : "");
    if (state.locked) {
        protection::SecureText secret = protection::readSecretLine(std::cin);
        protection::KdfCache cache;
        auto outcome = protection::unlockWithPasswordCore(vault, secret, normalize.nowMs, cache);
        protection::Session session;
        auto status = protection::applyUnlock(state, session, std::move(outcome), normalize);
        if (status != protection::UnlockStatus::Ok) {
            std::cerr << "export-pdf: the vault stays locked (" << protection::unlockStatusName(status) << ")\n";
            return 1;
        }
    }
    if (state.corruptDataDetected || report.unreadable || state.config.is_null()) {
        std::cerr << "export-pdf: the vault could not be read\n";
        return 1;
    }
    return docs::runExportPdf(
        args, model::vaultPayload(state), state.lang.empty() ? "it" : state.lang, std::cout, std::cerr);
}

}
