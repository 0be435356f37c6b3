/*
 * Runs the vault-info command. It parses the arguments, opens the key-value store and the vault,
 * which stays in dry-run mode unless --repair is given, and loads the state through
 * storage::loadState. When the vault is locked, it reads the secret from `in` and passes it to an
 * unlock core and then to applyUnlock. The result is printed to `out` as a two-space-indented JSON
 * report, and diagnostics go to `err`.
 */
#include "core/protection/vault_info.h"

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <ostream>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/model/identifiers.h"
#include "core/model/vault_payload.h"
#include "core/protection/keys.h"
#include "core/storage/storage.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/ids.h"
#include "core/util/text.h"

namespace fenira::protection {

namespace {

    std::string sha256Hex(std::string_view text)
    {
        // SHA-256 yields 32 bytes, and `length` receives the count EVP_Digest wrote, so the hex
        // string has 64 characters.
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
        return util::toHex(digest, length);
    }

    int usage(std::ostream& err)
    {
        err << "usage: fenira vault-info --data-dir DIR [--repair] [--recovery-key]\n"
               "  The password (or with --recovery-key the recovery key) of a protected vault is read from standard "
               "input.\n";
        return 2;
    }

}

SecureText readSecretLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    // getline already drops the '\n'; the loop also removes a trailing '\r' from CRLF input, so
    // "secret\r" becomes "secret" rather than a different password.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    SecureText secret = SecureText::fromText(line);
    // The std::string copy is cleansed, so only the SecureText keeps the secret.
    OPENSSL_cleanse(line.data(), line.size());
    return secret;
}

int runVaultInfo(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    std::filesystem::path directory;
    bool repair = false;
    bool recovery = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A bare --data-dir needs a following value; when it is the last argument it falls through
        // to usage, as any unknown argument does. The "--data-dir=" form is 11 characters long, so
        // "--data-dir=/tmp/v" yields "/tmp/v".
        if (args[i] == "--data-dir" && i + 1 < args.size())
            directory = args[++i];
        else if (args[i].starts_with("--data-dir="))
            directory = args[i].substr(11);
        else if (args[i] == "--repair")
            repair = true;
        else if (args[i] == "--recovery-key")
            recovery = true;
        else
            return usage(err);
    }
    if (directory.empty())
        return usage(err);
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        err << "vault-info: not a directory: " << directory.string() << "\n";
        return 2;
    }

    auto storePath = directory / storage::STORE_FILE;
    // Without a store file, an in-memory store is opened, so nothing is created in DIR. The last
    // flag is true only for an existing store when --repair is absent.
    bool storeExists = std::filesystem::exists(storePath, error);
    auto store = storage::KeyValueStore::open(storeExists ? storePath : std::filesystem::path(":memory:"),
        storage::DEFAULT_STORE_QUOTA, storeExists && !repair);
    if (!store) {
        err << "vault-info: cannot open the store: " << store.error().detail << "\n";
        return 2;
    }
    storage::PosixFileAccess files;
    storage::VaultOptions options;
    // In DryRun the vault lists the writes it would make instead of making them; they are printed
    // below as skippedWrites.
    options.mode = repair ? storage::WriteMode::Normal : storage::WriteMode::DryRun;
    storage::Vault vault(directory, files, **store, options);

    model::State state;
    storage::NormalizeContext context { model::readDeviceId(directory, model::readMachineFacts()), util::nowMillis() };
    const char* locale = std::getenv("LANG");
    auto report = storage::loadState(state, vault, context, locale ? locale : "");

    Json generation = nullptr;
    // The generation is the `v` field of the envelope held in the vault's cache; it stays null
    // when that text does not parse as an envelope.
    if (auto envelope = parseEnc(vault.cache()))
        generation = util::field(*envelope, "v");

    Json unlock = nullptr;
    storage::Source adopted = report.adopted;
    // An unprotected load counts as opened unless it flagged corrupt data; a locked vault is
    // decided by the unlock below.
    bool opened = !state.locked && !state.corruptDataDetected;
    if (state.locked) {
        SecureText secret = readSecretLine(in);
        KdfCache cache;
        auto outcome = recovery ? unlockWithRecoveryCore(vault, secret.view(), context.nowMs, cache)
                                : unlockWithPasswordCore(vault, secret, context.nowMs, cache);
        // These fields are read before `outcome` is moved into applyUnlock.
        bool needsSave = outcome.needsSave;
        auto source = outcome.source;
        Session session;
        auto status = applyUnlock(state, session, std::move(outcome), context);
        unlock = std::string(unlockStatusName(status));
        opened = status == UnlockStatus::Ok;
        adopted = opened ? source : storage::Source::None;
        // Migrated keys are written back only with --repair, sealed with the keys applyUnlock
        // installed in `session`.
        if (opened && needsSave && repair)
            storage::saveStateSync(state, vault, session.sealer());
    }

    Json result = Json::object();
    result["protected"] = state.isEncrypted || report.encrypted;
    result["generation"] = generation;
    result["adopted"] = std::string(storage::sourceName(adopted));
    result["read"] = std::string(storage::sourceName(report.read));
    result["recoveryScreen"] = report.unreadable;
    result["firstRun"] = opened && state.config.is_null();
    result["unlock"] = unlock;
    // When the data did not open, counts and the hash are printed as null, so the report always
    // carries both keys.
    if (opened) {
        Json counts = Json::object();
        counts["clients"] = state.clients.size();
        counts["invoices"] = state.invoices.size();
        counts["services"] = state.services.size();
        counts["accounts"] = state.accounts.size();
        counts["journal"] = state.journal.size();
        counts["_tombstones"] = state.tombstones.size();
        result["counts"] = counts;
        result["sha256"] = sha256Hex(model::serializeVault(state));
    } else {
        result["counts"] = nullptr;
        result["sha256"] = nullptr;
    }
    Json planned = Json::array();
    for (const auto& step : vault.plannedWrites())
        planned.push_back(step);
    result["skippedWrites"] = planned;
    out << util::jsonStringify(result, util::Indent::TwoSpaces) << "\n";
    // Exit 0 when the data opened and 1 otherwise; usage and setup errors already returned 2.
    return opened ? 0 : 1;
}

}
