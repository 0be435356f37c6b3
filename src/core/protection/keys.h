#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/state.h"
#include "core/protection/envelope.h"
#include "core/protection/secure_buffer.h"
#include "core/storage/load.h"
#include "core/storage/vault.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace fenira::protection {

// The keys in memory. A snapshot is never changed after it is made: every change builds a new one, so a
// save already under way keeps a consistent DEK and wrap set. Secrets are wiped when the last holder
// drops the snapshot.
struct KeyState {
    std::optional<SecureText> password; // nullopt after a recovery-key unlock until a new one is set
    std::optional<SecureBytes> dek;
    Json wraps = nullptr; // the `w` every v2 write carries
    int kdfIter = 0; // the `kdf.iter` every v2 write carries
};
using KeyHandle = std::shared_ptr<const KeyState>;

// With the keys in memory: v2 when a DEK and wraps are held, else v1 with the password, else
// "no_key_in_memory". The one entry point for vault saves, backups, exports and the undo snapshot.
Result<std::string> encryptCurrent(const KeyState* keys, std::string_view plaintext);
// A v2 envelope with the DEK in memory opens without key derivation; else `open` with the password.
Result<std::string> openCurrent(const KeyState* keys, std::string_view envelope, KdfCache* cache = nullptr);
bool canSync(const KeyState* keys);

// The protection side of the app's session, owned on the UI thread.
class Session {
public:
    KeyHandle keys() const { return m_keys; }
    void setKeys(KeyHandle keys) { m_keys = std::move(keys); }
    void clear() { m_keys.reset(); }
    bool hasDek() const { return m_keys && m_keys->dek.has_value(); }
    bool hasPassword() const { return m_keys && m_keys->password.has_value(); }
    // Constant-time comparison with the password in memory (the Security tab's "current password").
    bool passwordEquals(std::string_view typed) const;
    // For the save pipeline: seals with this snapshot of the keys; empty when no key is held.
    storage::SealFunction sealer() const;
    // For the in-place reload: opens with this snapshot of the keys; empty when no key is held.
    storage::OpenFunction opener() const;

private:
    KeyHandle m_keys;
};

enum class UnlockStatus { Ok, Wrong, ReadError, NoRecoveryKey };
std::string_view unlockStatusName(UnlockStatus status); // "ok", "wrong", "read-error", "no-rk"

// What an unlock found, computed off the UI thread (reads, key derivation, decryption, rescue writes).
struct UnlockOutcome {
    UnlockStatus status = UnlockStatus::Wrong;
    std::optional<Json> payload; // the vault payload, parsed and type-checked (the unlock cores fill this)
    std::string plaintext; // or its text, parsed by prepareUnlock
    KeyHandle keys; // null when the stored vault turned out to be plain text
    bool plain = false; // protection is off on disk: tell the user (settings.data_unencrypted_warn)
    bool restoredFromCopy = false; // a rescue copy was adopted and written back as the primary
    storage::Source source = storage::Source::None;
    bool needsSave = false; // the keys were migrated (v1, or a count below PBKDF2_ITER_V2): save at once
    bool recoveryKeyDropped = false; // a recovery key existed and its wrap could not be kept: say so, offer a new one
    bool forcePasswordReset = false;
    // The payload parsed and normalised off the UI thread by prepareUnlock; empty until then.
    std::optional<model::State> prepared;
};

// Unlock by password: the primary, then (only when the primary is damaged) the encrypted rescue copies.
// A copy that opens is used only when its key does not open the primary: if it does, the primary is intact
// and the typed password is an old one. A read error is never reported as a wrong password.
UnlockOutcome unlockWithPasswordCore(
    storage::Vault& vault, const SecureText& password, std::int64_t nowMs, KdfCache& cache);
// Unlock by recovery key: the primary only.
UnlockOutcome unlockWithRecoveryCore(
    storage::Vault& vault, std::string_view recoveryKey, std::int64_t nowMs, KdfCache& cache);
// Worker thread, after an unlock core: normalises the payload (parsing the text first when only the text is
// there) so that applyUnlock only moves it. The plaintext is wiped; a payload that does not load turns the
// outcome into Wrong.
void prepareUnlock(UnlockOutcome& outcome, const storage::NormalizeContext& context);
// UI thread: adopts the data and keys of a successful outcome; returns the final status.
UnlockStatus applyUnlock(
    model::State& state, Session& session, UnlockOutcome&& outcome, const storage::NormalizeContext& context);

// Set or change the password (slow: one derivation; run off the UI thread). Keeps the DEK (a new one when
// none is held), the recovery and device wraps and the iteration count they were made with (at least
// PBKDF2_ITER_V2), and replaces `pw` and `pwAt`.
KeyHandle makePasswordKeys(const KeyState* current, const SecureText& newPassword, std::int64_t nowMs);
// UI thread: protection on with these keys. The caller saves and waits for the result.
void applyPasswordKeys(model::State& state, Session& session, KeyHandle keys);
// UI thread: drops every key, clears config.recoveryKeyAt, protection off. The caller saves (plain text).
void applyRemovePassword(model::State& state, Session& session);

struct RecoveryKeyResult {
    KeyHandle keys;
    SecureText displayKey; // "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-X", shown once
};
// A new recovery key wrapping the DEK in memory ("no_dek" without one); slow, run off the UI thread.
Result<RecoveryKeyResult> makeRecoveryKeys(const KeyState* current, std::int64_t nowMs);
// UI thread: installs the keys and sets config.recoveryKeyAt; the caller saves.
void applyRecoveryKeys(model::State& state, Session& session, KeyHandle keys, std::int64_t nowMs);

// Locks a protected app: keys and vault data leave memory and `locked` is set. What the screens held (drafts,
// selection) is the caller's to drop.
// Saves queued before carry their own payload and key snapshot, so they still complete; saves asked for
// afterwards write nothing. Returns false (and does nothing) when the vault is not protected.
bool lockApp(model::State& state, Session& session);

}
