#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/state.h"
#include "core/protection/keys.h"
#include "core/storage/file_access.h"
#include "core/storage/key_value_store.h"
#include "core/storage/load.h"
#include "core/storage/vault.h"
#include "core/util/json.h"
#include "core/util/result.h"

// Backups: the periodic disk backups of the `backups` folder, the backup reminder's arithmetic, the native
// `.fattz` file (written by the export, read by the restore and the client import), the restore and the
// undo record of the last import. Pure logic over the state and a FileAccess; time comes in as values.
namespace fenira::backup {

inline constexpr const char* BACKUPS_DIR = "backups";
inline constexpr std::int64_t DEFAULT_INTERVAL_MS = 21'600'000;
inline constexpr std::int64_t FIRST_RUN_DELAY_MS = 300'000;
inline constexpr std::size_t MAX_RETAINED = 30;
inline constexpr const char* LAST_BACKUP_KEY = "fenira-v2:lastDiskBackup";
// The last manual backup save. "Later" on the reminder never writes here: a snooze is not a backup.
inline constexpr const char* BACKUP_AT_KEY = "fenira-v2:backup_at";
inline constexpr const char* SNOOZE_UNTIL_KEY = "fenira-v2:backup_snooze_until";
inline constexpr int DEFAULT_REMINDER_DAYS = 7;
inline constexpr std::int64_t DAY_MS = 86'400'000;

inline constexpr const char* FATTZ_MAGIC = "FATTZ";
inline constexpr int FATTZ_VERSION = 1;
inline constexpr std::size_t MAX_RESTORE_BYTES = 20u * 1024u * 1024u;

inline constexpr const char* UNDO_FILE = "_last_import_undo.json";
inline constexpr const char* UNDO_STORE_KEY = "fenira-v2:lastImportUndo";
inline constexpr const char* UNDO_KIND = "last-import-undo";
inline constexpr std::int64_t UNDO_TTL_MS = 604'800'000;

// ---- Disk backups ----

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};
LocalTime localTimeOf(std::int64_t millis);

// "fenira-YYYYMMDD-HHMM.fbk".
std::string diskBackupName(const LocalTime& time);
// Whether a folder entry counts as a disk backup: a name ending in ".fbk" in any letter case.
bool isDiskBackupName(std::string_view name);
// Of the disk-backup names given (other names are ignored), the ones to delete so that `keep` newest remain.
std::vector<std::string> namesToPrune(std::vector<std::string> names, std::size_t keep = MAX_RETAINED);

// The snapshot text of a disk backup (compact, without the merge metadata, config without secrets).
std::string diskSnapshotText(const model::State& state, std::int64_t nowMs);

// What a run writes: nullopt skips the run (no data, a locked vault, a protected vault without a key in memory,
// an encryption failure; `why` says which, for the log). A protected vault never yields plain text.
std::optional<std::string> diskBackupPayload(
    const model::State& state, const protection::KeyState* keys, std::int64_t nowMs, std::string* why = nullptr);

using Log = std::function<void(std::string_view line)>;

// Writes the payload as backups/<name>, stores the time under LAST_BACKUP_KEY (when a store is given) and prunes
// to the newest MAX_RETAINED. Returns the full path. A failed deletion is logged and the others go on.
Result<std::string> writeDiskBackup(storage::FileAccess& files, const std::filesystem::path& dataDirectory,
    std::string_view payload, const LocalTime& time, storage::KeyValueStore* store, std::int64_t nowMs,
    const Log& log = {});

// Milliseconds of the last successful disk backup, nullopt when none is recorded.
std::optional<std::int64_t> lastDiskBackupAt(storage::KeyValueStore& store);

struct ProtectReport {
    int sealed = 0; // plain backups replaced by their envelope
    int removed = 0; // plain backups that could not be sealed and were deleted
    int failed = 0; // neither worked: the file is still there in plain text
};
// After protection was switched on: every plain-text disk backup is replaced by its envelope, or deleted when
// sealing fails. Sealed files are left alone.
ProtectReport protectDiskBackups(
    storage::FileAccess& files, const std::filesystem::path& dataDirectory, const storage::SealFunction& seal);

// ---- Reminder ----

// floor((now − last manual backup) / day); nullopt (infinite) when no manual backup was recorded.
std::optional<std::int64_t> daysSinceBackup(std::optional<std::int64_t> backupAtMs, std::int64_t nowMs);
// backupReminderDays, 7 when missing, zero or not a number.
int reminderDays(const Json& config);
std::optional<std::int64_t> readMillisKey(storage::KeyValueStore& store, std::string_view key);
// The banner shows when there is a configuration and an invoice record, the last manual backup is at least
// the threshold old (or none) and no snooze runs.
bool bannerDue(const model::State& state, std::optional<std::int64_t> backupAtMs,
    std::optional<std::int64_t> snoozeUntilMs, std::int64_t nowMs);
// "Later": the time until which the banner stays hidden (one day), kept under SNOOZE_UNTIL_KEY.
std::int64_t snoozeUntil(std::int64_t nowMs);

// ---- The .fattz file ----

struct FattzOptions {
    std::optional<std::vector<std::string>> clientIds; // nullopt: every client
    bool includeInvoices = true;
    bool includeServices = true;
    bool includeConfig = true;
    // Plain private JWK of the signing key, when the user chose to include it; it is then written and
    // `_syncSeal` kept. Without it, no key material leaves the machine (not even the legacy `bizKey`).
    std::optional<Json> privateKeyJwk;
};

Json buildFattz(const model::State& state, const FattzOptions& options, std::int64_t nowMs);
// Two-space JSON text of buildFattz.
std::string fattzText(const model::State& state, const FattzOptions& options, std::int64_t nowMs);
// The full backup the app exports and `fenira backup` writes: every record and the configuration without the
// private key, sealed with encryptCurrent when the vault is protected ("no_key_in_memory" without keys).
Result<std::string> exportBackupText(const model::State& state, const protection::KeyState* keys, std::int64_t nowMs);
// "fenira-backup-YYYY-MM-DD.fattz" of the local date.
std::string exportFileName(const LocalTime& time);

// What the client import wizard reads from a .fattz.
struct FattzImport {
    Json clients = Json::array(); // new records with `_origId`
    Json invoices = Json::array();
    Json config = nullptr;
    Json services = Json::array();
    Json accounting = nullptr;
    std::string type = "clients-only";
};
// nullopt when the text is not JSON or its magic is not "FATTZ".
std::optional<FattzImport> parseFattzImport(std::string_view text);

// ---- Restore ----

enum class RestoreRefusal {
    TooLarge, // settings.import_too_large
    NeedsPassword, // an envelope that the keys in memory do not open: ask for the backup's password
    WrongPassword, // backup.import_pw_wrong
    ClientsOnly, // backup.fattz_clients_only
    Invalid, // settings.invalid_file
};
std::string_view refusalKey(RestoreRefusal refusal);

// The backup's data as an object with the nine data members found (config, clients, invoices, services,
// accounts, journal, openings, budget, journalMeta) and `lang`, from a backup JSON or a full .fattz.
struct RestoreData {
    Json data = Json::object();
};
struct RestoreRead {
    std::optional<RestoreData> data;
    std::optional<RestoreRefusal> refusal;
};
// Reads the file's text: an envelope opens with the keys in memory, else with `password` when given.
RestoreRead readRestoreText(
    std::string_view text, const protection::KeyState* keys, const std::optional<protection::SecureText>& password);

// Replaces the data in memory with the backup's and returns the undo record (format "json-backup") taken
// before. Device-local security state (`recoveryKeyAt`, `sync`) and, when the file brings no key of its own,
// this machine's signing key stay as they are. The caller normalises, stores the record and saves; on
// failure it puts the state back (take a copy first).
Json applyRestore(model::State& state, const RestoreData& data, std::string_view fileName, std::int64_t nowMs);

// ---- Undo of the last import ----

// The full-snapshot record a restore takes.
Json snapshotUndoRecord(
    const model::State& state, std::string_view fileName, std::string_view format, std::int64_t nowMs);
bool isSelective(const Json& record);
struct UndoCounts {
    std::size_t clients = 0;
    std::size_t invoices = 0;
};
UndoCounts undoCounts(const Json& record);
// Puts the data back as the record says. Records removed by the undo leave a deletion marker while sync is on,
// so other devices do not bring them back.
void applyUndo(model::State& state, const Json& record, std::string_view deviceId, std::int64_t nowMs);

// The persisted record `_last_import_undo.json` (or the store key when the file service fails), sealed when the
// vault is protected; never plain text while protection is on.
class UndoStore {
public:
    UndoStore(storage::FileAccess& files, std::filesystem::path dataDirectory, storage::KeyValueStore* store)
        : m_files(files)
        , m_directory(std::move(dataDirectory))
        , m_store(store)
    {
    }

    const std::optional<Json>& current() const { return m_record; }
    // Replaces the record (memory, then disk) and returns the one it replaced, for a rollback.
    std::optional<Json> replace(
        Json record, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs, const Log& log = {});
    // Rollback of a failed import: the previous record comes back, on disk too; none clears it.
    void restore(std::optional<Json> previous, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs);
    void clear();
    // Drops the record from memory only (lock).
    void forget() { m_record.reset(); }
    // At start and after unlock: nothing when one is in memory; an envelope needs `open` (without it, wait);
    // an expired or foreign record is deleted.
    void load(const storage::OpenFunction& open, std::int64_t nowMs);

private:
    bool persist(
        const Json& record, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs, const Log& log);
    std::filesystem::path path() const { return m_directory / UNDO_FILE; }

    storage::FileAccess& m_files;
    std::filesystem::path m_directory;
    storage::KeyValueStore* m_store;
    std::optional<Json> m_record;
};

}
