/*
 * Turns the stored vault into an unlocked session and keeps the in-memory keys that later saves
 * seal with. An unlock runs in stages: unlockWithPasswordCore or unlockWithRecoveryCore reads and
 * opens the text into an UnlockOutcome, prepareUnlock turns its payload into a model state, and
 * applyUnlock installs that state and the KeyState in the Session. Password and recovery-key
 * changes follow the same split: a make function builds a new KeyState without touching the
 * session, and the matching apply function installs it. Session hands out seal and open functions
 * that capture the keys current at the time of the call.
 */
#include "core/protection/keys.h"

#include <cstdio>

#include <openssl/crypto.h>

#include "core/model/vault_payload.h"
#include "core/util/access.h"
#include "core/util/dates.h"

namespace fenira::protection {

namespace {

    // The decrypted text as a payload, parsed once; the text is wiped either way.
    std::optional<Json> payloadOf(std::string& plaintext)
    {
        // Parsed before wiping. The wipe runs whether or not parsing succeeds, so callers must not
        // use `plaintext` afterwards.
        auto parsed = storage::parseVaultPayload(plaintext);
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        plaintext.clear();
        if (!parsed)
            return std::nullopt;
        return std::move(*parsed);
    }

    std::shared_ptr<KeyState> adoptKeys(
        const Opened& opened, const SecureText& password, std::int64_t nowMs, UnlockOutcome& outcome)
    {
        auto keys = std::make_shared<KeyState>();
        // The password is kept too, so v1 sealing and passwordEquals still work.
        keys->password = password;
        if (opened.dek) {
            keys->dek = opened.dek;
            keys->wraps = util::field(opened.envelope, "w");
            keys->kdfIter = opened.iterations;
            // For example, a v2 vault at 150000 has its DEK rewrapped at 600000 under the
            // password, and its `rk` and `dev` wraps are discarded. A count above 600000 is kept
            // as read.
            if (keys->kdfIter < PBKDF2_ITER_V2) {
                // One count covers every wrap of the set, so the other wraps cannot be kept at the old count
                // without writing it again; the password wrap is renewed and the rest dropped. A recovery key
                // that existed stops working: the caller must say so.
                outcome.recoveryKeyDropped = util::field(keys->wraps, "rk").is_object();
                keys->wraps = Json { { "pw", wrapDek(*keys->dek, password, PBKDF2_ITER_V2) }, { "pwAt", nowMs } };
                keys->kdfIter = PBKDF2_ITER_V2;
                outcome.needsSave = true;
            }
        } else {
            // v1 is migrated at once: the next write is v2, while `.bak` still holds the last v1 text.
            keys->dek = generateDek();
            keys->kdfIter = PBKDF2_ITER_V2;
            keys->wraps = Json { { "pw", wrapDek(*keys->dek, password, PBKDF2_ITER_V2) } };
            outcome.needsSave = true;
        }
        return keys;
    }

    // Takes the outcome by value, so flags set earlier (plain, restoredFromCopy, needsSave,
    // recoveryKeyDropped) survive.
    UnlockOutcome success(UnlockOutcome outcome, Json payload, KeyHandle keys, storage::Source source)
    {
        outcome.status = UnlockStatus::Ok;
        outcome.payload = std::move(payload);
        outcome.keys = std::move(keys);
        outcome.source = source;
        return outcome;
    }

    // The text read stood in for an unreadable primary: the previous generation, or the store's mirror after the
    // file could not be read (a mirror read because no file exists yet is no rescue).
    bool cameFromCopy(const storage::Vault& vault, storage::Source source)
    {
        return source == storage::Source::Bak || (source == storage::Source::Mirror && vault.readError());
    }

    UnlockOutcome withStatus(UnlockStatus status)
    {
        UnlockOutcome outcome;
        outcome.status = status;
        return outcome;
    }

}

Result<std::string> encryptCurrent(const KeyState* keys, std::string_view plaintext)
{
    // v2 needs both a DEK and a wrap set to store beside the data; without them, a known password
    // falls back to v1.
    if (keys && keys->dek && keys->wraps.is_object())
        return encryptV2(plaintext, *keys->dek, keys->wraps, keys->kdfIter ? keys->kdfIter : PBKDF2_ITER_V2);
    if (keys && keys->password)
        return encrypt(plaintext, *keys->password);
    return fail(ErrorCode::NoKeyInMemory, "no key in memory");
}

Result<std::string> openCurrent(const KeyState* keys, std::string_view envelopeText, KdfCache* cache)
{
    auto envelope = parseEnc(envelopeText);
    if (!envelope)
        return fail(ErrorCode::NotEncrypted, "Not encrypted");
    const Json& v = util::field(*envelope, "v");
    // With a DEK in memory a v2 envelope is decrypted directly, with no derivation. Otherwise the
    // password path runs the full open, which parses the text again.
    if (v.is_number() && v.get<double>() == 2 && keys && keys->dek)
        return decryptV2WithDek(*envelope, *keys->dek);
    if (keys && keys->password) {
        auto opened = open(envelopeText, *keys->password, cache);
        if (!opened)
            return tl::make_unexpected(opened.error());
        return std::move(opened->plaintext);
    }
    return fail(ErrorCode::NoKeyInMemory, "no key in memory");
}

bool canSync(const KeyState* keys) { return keys && keys->dek && keys->wraps.is_object(); }

bool Session::passwordEquals(std::string_view typed) const
{
    if (!m_keys || !m_keys->password)
        return false;
    const auto& password = *m_keys->password;
    // Lengths are compared first, then CRYPTO_memcmp, whose running time does not depend on where
    // the bytes differ.
    return password.size() == typed.size() && CRYPTO_memcmp(password.data(), typed.data(), typed.size()) == 0;
}

storage::SealFunction Session::sealer() const
{
    // An empty function tells the storage that nothing can seal.
    if (!m_keys || (!m_keys->password && !(m_keys->dek && m_keys->wraps.is_object())))
        return {};
    // The closure holds its own reference to the keys, so it keeps sealing with the keys of this
    // moment even after setKeys or clear.
    return [keys = m_keys](std::string_view plaintext) { return encryptCurrent(keys.get(), plaintext); };
}

storage::OpenFunction Session::opener() const
{
    if (!m_keys)
        return {};
    // Returned even when no key is usable; openCurrent then reports no key in memory.
    return [keys = m_keys](std::string_view envelope) { return openCurrent(keys.get(), envelope); };
}

std::string_view unlockStatusName(UnlockStatus status)
{
    switch (status) {
    case UnlockStatus::Ok:
        return "ok";
    case UnlockStatus::Wrong:
        return "wrong";
    case UnlockStatus::ReadError:
        return "read-error";
    case UnlockStatus::NoRecoveryKey:
        return "no-rk";
    }
    // Any value outside the enum maps to "wrong".
    return "wrong";
}

UnlockOutcome unlockWithPasswordCore(
    storage::Vault& vault, const SecureText& password, std::int64_t nowMs, KdfCache& cache)
{
    auto raw = vault.read();
    auto source = vault.lastReadSource();
    // A missing text is read-error only when reading failed; otherwise it is reported as wrong.
    if (!raw)
        return withStatus(vault.readError() ? UnlockStatus::ReadError : UnlockStatus::Wrong);

    // Every text is parsed once: the envelope here, the decrypted payload in payloadOf.
    UnlockOutcome outcome;
    auto primaryEnvelope = parseEnc(*raw);
    if (!primaryEnvelope) {
        // A text that is no envelope but parses as a payload is an unencrypted vault: it unlocks
        // with no keys, and the password is ignored.
        if (auto payload = storage::parseVaultPayload(*raw)) {
            outcome.plain = true;
            return success(std::move(outcome), std::move(*payload), nullptr, source);
        }
    }

    // A primary that is neither a readable plain vault nor an envelope that opens goes to the rescue copies.
    if (primaryEnvelope) {
        if (auto primary = openParsed(*primaryEnvelope, password, &cache)) {
            // An envelope that opens but holds no payload falls through to the rescue copies, the
            // same as one that does not open.
            if (auto payload = payloadOf(primary->plaintext)) {
                outcome.restoredFromCopy = cameFromCopy(vault, source);
                auto keys = adoptKeys(*primary, password, nowMs, outcome);
                return success(std::move(outcome), std::move(*payload), std::move(keys), source);
            }
        }
    }

    // Candidates that are not envelopes, do not open with this password or hold no payload are
    // skipped; the first one that passes is used.
    for (auto& candidate : vault.readCandidates(*raw)) {
        auto envelope = parseEnc(candidate.content);
        if (!envelope)
            continue;
        auto opened = openParsed(*envelope, password, &cache);
        if (!opened)
            continue;
        auto payload = payloadOf(opened->plaintext);
        if (!payload)
            continue;
        // The rescue copies are for a damaged primary only. After a password change the previous generation
        // still opens with the old password; if its key opens the primary, the primary is intact and the
        // typed password is simply not the current one. Restoring the copy would undo the change.
        if (opened->dek && primaryEnvelope) {
            // This works because a password change keeps the DEK (see makePasswordKeys), so the
            // old copy's DEK still opens the current primary.
            auto check = decryptV2WithDek(*primaryEnvelope, *opened->dek);
            if (check && payloadOf(*check))
                return withStatus(UnlockStatus::Wrong);
        }
        // The unreadable primary is handed to quarantine before the copy is written over it.
        vault.quarantine(*raw);
        vault.write(candidate.content);
        outcome.restoredFromCopy = true;
        // Keys are taken from the copy, so its wraps and count go into the next save.
        auto keys = adoptKeys(*opened, password, nowMs, outcome);
        return success(std::move(outcome), std::move(*payload), std::move(keys), candidate.source);
    }
    return withStatus(UnlockStatus::Wrong);
}

UnlockOutcome unlockWithRecoveryCore(
    storage::Vault& vault, std::string_view recoveryKey, std::int64_t nowMs, KdfCache& cache)
{
    auto raw = vault.read();
    auto source = vault.lastReadSource();
    if (!raw)
        return withStatus(vault.readError() ? UnlockStatus::ReadError : UnlockStatus::Wrong);
    // Recovery uses only the text that was read, never the rescue copies; a text that is no
    // envelope counts as wrong.
    auto envelope = parseEnc(*raw);
    if (!envelope)
        return withStatus(UnlockStatus::Wrong);
    auto opened = openWithRecoveryParsed(*envelope, recoveryKey, &cache);
    if (!opened)
        return withStatus(
            opened.error().code == ErrorCode::NoRecoveryWrap ? UnlockStatus::NoRecoveryKey : UnlockStatus::Wrong);
    auto payload = payloadOf(opened->plaintext);
    if (!payload)
        return withStatus(UnlockStatus::Wrong);
    UnlockOutcome outcome;
    // keys->password stays unset, so sealing goes the v2 way through the DEK and wraps.
    auto keys = std::make_shared<KeyState>();
    keys->dek = opened->dek;
    keys->wraps = util::field(opened->envelope, "w");
    keys->kdfIter = opened->iterations;
    // Below the current count, the set becomes just a fresh `rk` wrap at 600000, and the password
    // wrap is gone.
    if (keys->kdfIter < PBKDF2_ITER_V2) {
        keys->wraps = Json { { "rk", wrapDek(*keys->dek, normalizeRecoveryKey(recoveryKey), PBKDF2_ITER_V2) },
            { "rkAt", nowMs } };
        keys->kdfIter = PBKDF2_ITER_V2;
        outcome.needsSave = true;
    }
    // Always set after a recovery unlock, whether or not the wraps were rebuilt.
    outcome.forcePasswordReset = true;
    outcome.restoredFromCopy = cameFromCopy(vault, source);
    return success(std::move(outcome), std::move(*payload), std::move(keys), source);
}

void prepareUnlock(UnlockOutcome& outcome, const storage::NormalizeContext& context)
{
    // Runs once: a second call, or a call on a failed outcome, does nothing, so applyUnlock can
    // call it even after the caller already did.
    if (outcome.status != UnlockStatus::Ok || outcome.prepared)
        return;
    if (!outcome.payload)
        outcome.payload = payloadOf(outcome.plaintext);
    // Starts as a failure, so an outcome that has no payload, or whose plaintext does not parse,
    // ends as Wrong.
    Result<model::State> prepared = fail(ErrorCode::VaultTypeCorruption, "the opened text is no vault payload");
    if (outcome.payload)
        prepared = storage::preparePayload(std::move(*outcome.payload), context);
    // The raw payload is dropped in every case; only the prepared state remains.
    outcome.payload.reset();
    if (!prepared) {
        outcome.status = UnlockStatus::Wrong;
        return;
    }
    outcome.prepared = std::move(*prepared);
}

UnlockStatus applyUnlock(
    model::State& state, Session& session, UnlockOutcome&& outcome, const storage::NormalizeContext& context)
{
    prepareUnlock(outcome, context);
    if (outcome.status != UnlockStatus::Ok)
        return outcome.status;
    storage::adoptPrepared(state, std::move(*outcome.prepared));
    state.locked = false;
    state.corruptDataDetected = false;
    // A plain vault leaves no keys in the session and marks the state unencrypted.
    if (outcome.plain) {
        session.clear();
        state.isEncrypted = false;
        return UnlockStatus::Ok;
    }
    session.setKeys(outcome.keys);
    state.isEncrypted = true;
    state.forcePasswordReset = outcome.forcePasswordReset;
    if (outcome.restoredFromCopy)
        state.autoRecovered = true;
    // Set when adoptKeys discarded an existing recovery wrap; clearing the timestamp records that
    // no recovery key is in force.
    if (outcome.recoveryKeyDropped && state.config.is_object())
        state.config["recoveryKeyAt"] = nullptr;
    return UnlockStatus::Ok;
}

KeyHandle makePasswordKeys(const KeyState* current, const SecureText& newPassword, std::int64_t nowMs)
{
    auto keys = std::make_shared<KeyState>();
    keys->password = newPassword;
    // The DEK is kept across password changes, so the recovery and device wraps and older copies
    // keep opening the same data.
    keys->dek = (current && current->dek) ? *current->dek : generateDek();
    // The recovery and device wraps were made with the current count; a lower one never stays in use.
    int iterations = (current && current->dek && current->kdfIter >= PBKDF2_ITER_V2 && current->kdfIter <= KDF_ITER_MAX)
        ? current->kdfIter
        : PBKDF2_ITER_V2;
    Json wraps = (current && current->dek && current->wraps.is_object() && iterations == current->kdfIter)
        ? current->wraps
        : Json::object();
    wraps["pw"] = wrapDek(*keys->dek, newPassword, iterations);
    wraps["pwAt"] = nowMs;
    keys->wraps = std::move(wraps);
    keys->kdfIter = iterations;
    return keys;
}

void applyPasswordKeys(model::State& state, Session& session, KeyHandle keys)
{
    session.setKeys(std::move(keys));
    state.isEncrypted = true;
    state.locked = false;
    state.forcePasswordReset = false;
}

void applyRemovePassword(model::State& state, Session& session)
{
    session.clear();
    // With the keys cleared, the recovery key no longer opens anything, so its timestamp is
    // cleared.
    if (state.config.is_object())
        state.config["recoveryKeyAt"] = nullptr;
    state.isEncrypted = false;
    state.forcePasswordReset = false;
}

Result<RecoveryKeyResult> makeRecoveryKeys(const KeyState* current, std::int64_t nowMs)
{
    if (!current || !current->dek)
        return fail(ErrorCode::NoDataKey, "no data key in memory");
    RecoveryKeyResult result;
    result.displayKey = generateRecoveryKey();
    // A copy of the current keys; the session keeps the old ones until applyRecoveryKeys installs
    // these.
    auto keys = std::make_shared<KeyState>(*current);
    // A zero count falls back to PBKDF2_ITER_V2, and that count is stored with the set.
    int iterations = current->kdfIter ? current->kdfIter : PBKDF2_ITER_V2;
    Json wraps = current->wraps.is_object() ? current->wraps : Json::object();
    // The wrap secret is the normalised form of the displayed key, the same form
    // openWithRecoveryParsed derives from what the user types.
    wraps["rk"] = wrapDek(*current->dek, normalizeRecoveryKey(result.displayKey.view()), iterations);
    wraps["rkAt"] = nowMs;
    keys->wraps = std::move(wraps);
    keys->kdfIter = iterations;
    result.keys = std::move(keys);
    return result;
}

void applyRecoveryKeys(model::State& state, Session& session, KeyHandle keys, std::int64_t nowMs)
{
    session.setKeys(std::move(keys));
    if (state.config.is_object())
        state.config["recoveryKeyAt"] = util::isoTimestamp(nowMs);
}

bool lockApp(model::State& state, Session& session)
{
    // An unencrypted vault has nothing to lock: returns false and leaves the state untouched.
    if (!state.isEncrypted)
        return false;
    session.clear();
    // The keys are cleared first, then the persistent data in memory, so a locked app holds
    // neither.
    model::clearPersistent(state);
    state.locked = true;
    return true;
}

}
