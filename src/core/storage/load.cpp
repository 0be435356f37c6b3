/*
 * Turns stored vault text into live state and decides at start-up what to do with whatever copy
 * the vault returns. Parsing and type checks come first, then normalising into a fresh State, and
 * only then are its persistent members moved into the live state. A failure at any step therefore
 * leaves the live state untouched. loadState drives the vault: it reads, may rewrite the primary,
 * quarantines unreadable text and tries the rescue copies. reloadVaultFromDisk repeats the read
 * after another program changed the file.
 */
#include "core/storage/load.h"

#include <cstdio>

#include "core/i18n/i18n.h"
#include "core/model/vault_payload.h"
#include "core/util/json.h"

namespace fenira::storage {

Result<Json> parseVaultPayload(std::string_view text)
{
    auto parsed = util::jsonParse(text);
    if (!parsed)
        return fail(ErrorCode::VaultUnparseable, "the vault text is not JSON");
    if (!model::payloadTypesValid(*parsed))
        return fail(ErrorCode::VaultTypeCorruption, "vault data type corruption");
    return std::move(*parsed);
}

Result<model::State> preparePayload(Json&& payload, const NormalizeContext& context)
{
    if (!model::payloadTypesValid(payload))
        return fail(ErrorCode::VaultTypeCorruption, "vault data type corruption");
    // applyPayload and normalizeData may throw. The exception becomes a VaultTypeCorruption
    // result, so no caller sees it.
    try {
        model::State prepared;
        model::applyPayload(prepared, std::move(payload));
        normalizeData(prepared, context);
        return prepared;
    } catch (const std::exception& error) {
        return fail(ErrorCode::VaultTypeCorruption, error.what());
    }
}

Result<model::State> prepareVaultText(std::string_view text, const NormalizeContext& context)
{
    auto parsed = parseVaultPayload(text);
    if (!parsed)
        return fail(parsed.error());
    return preparePayload(std::move(*parsed), context);
}

// Language, lock and recovery flags are not among the members moved, so they keep their values.
void adoptPrepared(model::State& state, model::State&& prepared)
{
    state.config = std::move(prepared.config);
    state.clients = std::move(prepared.clients);
    state.invoices = std::move(prepared.invoices);
    state.services = std::move(prepared.services);
    state.accounts = std::move(prepared.accounts);
    state.journal = std::move(prepared.journal);
    state.openings = std::move(prepared.openings);
    state.budget = std::move(prepared.budget);
    state.journalMeta = std::move(prepared.journalMeta);
    state.tombstones = std::move(prepared.tombstones);
    state.rev = std::move(prepared.rev);
}

Result<void> adoptVaultText(model::State& state, std::string_view text, const NormalizeContext& context)
{
    auto prepared = prepareVaultText(text, context);
    if (!prepared)
        return fail(prepared.error());
    adoptPrepared(state, std::move(*prepared));
    return {};
}

LoadReport loadState(model::State& state, Vault& vault, const NormalizeContext& context, std::string_view systemLocale)
{
    LoadReport report;
    auto storedLang = vault.store().get(LANG_KEY);
    // The language is read before the vault, so it applies even when the vault cannot be read. An
    // empty stored value leaves the choice to initialLang with the system locale.
    state.lang = i18n::initialLang(storedLang.value_or(""), systemLocale);

    auto raw = vault.read();
    report.read = vault.lastReadSource();
    if (report.read == Source::Bak)
        state.autoRecovered = true;

    // A vault that lived in the store alone moves into the file now, not at the first save.
    if (raw && vault.fileService() && !vault.diskMode() && !vault.readError())
        if (!vault.write(*raw))
            std::fprintf(stderr, "[storage] could not move the stored vault into the file\n");

    // Either a read error or the store's on-disk marker counts as existing data. With neither, a
    // first run is reported only while the config is still null.
    if (!raw) {
        // Never a first run while data exists somewhere: its first save would overwrite it.
        if (vault.readError() || (vault.fileService() && vault.store().get(VAULT_ONDISK_KEY))) {
            state.corruptDataDetected = true;
            report.unreadable = true;
        } else {
            report.firstRun = state.config.is_null();
        }
        return report;
    }

    // An envelope is not parsed here: the state is marked locked and the text waits for the
    // password.
    if (isEnvelopeText(*raw)) {
        state.isEncrypted = true;
        state.locked = true;
        report.encrypted = true;
        report.adopted = report.read;
        return report;
    }

    if (adoptVaultText(state, *raw, context)) {
        report.adopted = report.read;
        report.firstRun = state.config.is_null();
        return report;
    }

    std::fprintf(stderr, "[storage] the vault text could not be read; trying the rescue copies\n");
    // The unreadable text is kept both in the store and in the file quarantine before any
    // candidate can overwrite the primary.
    vault.quarantineInStore(*raw);
    vault.quarantine(*raw);
    report.quarantined = true;
    // Candidates are tried in the order readCandidates returns them. The first one that is
    // encrypted or adoptable wins and is written back as the primary, and that write's result is
    // not checked.
    for (auto& candidate : vault.readCandidates(*raw)) {
        if (isEnvelopeText(candidate.content)) {
            // An encrypted copy means the vault was protected: lock, and put the copy back as the primary.
            state.isEncrypted = true;
            state.locked = true;
            state.autoRecovered = true;
            report.encrypted = true;
            report.adopted = candidate.source;
            vault.write(candidate.content);
            return report;
        }
        if (adoptVaultText(state, candidate.content, context)) {
            state.autoRecovered = true;
            report.adopted = candidate.source;
            report.firstRun = state.config.is_null();
            vault.write(candidate.content);
            return report;
        }
    }
    // With no usable copy the persistent data is cleared and the recovery screen is flagged.
    model::clearPersistent(state);
    state.corruptDataDetected = true;
    report.unreadable = true;
    return report;
}

void corruptContinue(model::State& state, Vault& vault)
{
    vault.moveDamagedPrimaryAside();
    state.corruptDataDetected = false;
}

// Returns false when nothing was read, when an envelope arrives with no open function or one that
// fails, or when the text does not adopt. In each of these cases the state keeps its data.
bool reloadVaultFromDisk(model::State& state, Vault& vault, const OpenFunction& open, const NormalizeContext& context)
{
    bool ok = false;
    if (auto raw = vault.read()) {
        if (isEnvelopeText(*raw)) {
            if (open) {
                if (auto plaintext = open(*raw))
                    ok = static_cast<bool>(adoptVaultText(state, *plaintext, context));
            }
        } else {
            ok = static_cast<bool>(adoptVaultText(state, *raw, context));
        }
    }
    state.externalChange = !ok;
    return ok;
}

}
