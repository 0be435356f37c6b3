/*
 * Produces the periodic disk backups and does the backup reminder's arithmetic. diskBackupPayload
 * decides whether a run writes anything and what it writes: the plain snapshot text, or its
 * envelope when the vault is protected. writeDiskBackup stores that text under a name that
 * diskBackupName builds from localTimeOf, records the time in the key-value store and deletes the
 * oldest files that namesToPrune picks. protectDiskBackups uses the same name test on files
 * already in the folder. The reminder functions only combine millisecond values passed in with the
 * configured threshold, and none of them reads the clock.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/backup/backup.h"
#include "core/model/vault_payload.h"
#include "core/protection/envelope.h"
#include "core/util/access.h"

namespace fenira::backup {

LocalTime localTimeOf(std::int64_t millis)
{
    // Division truncates to whole seconds, and localtime_r converts in the process's local time
    // zone. The tm fields are then shifted to a full year and a 1-based month.
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts {};
    localtime_r(&seconds, &parts);
    return { parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min };
}

std::string diskBackupName(const LocalTime& time)
{
    char name[64];
    // Zero-padded fields give every name the same length, which namesToPrune relies on when it
    // sorts names as text.
    std::snprintf(
        name, sizeof name, "fenira-%04d%02d%02d-%02d%02d.fbk", time.year, time.month, time.day, time.hour, time.minute);
    return name;
}

bool isDiskBackupName(std::string_view name)
{
    if (name.size() < 4)
        return false;
    // Only the last four characters are lowercased and compared, so "OLD.FBK" counts while
    // "x.fbk.tmp" does not.
    std::string tail(name.substr(name.size() - 4));
    for (auto& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".fbk";
}

std::vector<std::string> namesToPrune(std::vector<std::string> names, std::size_t keep)
{
    std::erase_if(names, [](const std::string& name) { return !isDiskBackupName(name); });
    // Names carry the local date and time, so character order is chronological order.
    std::sort(names.begin(), names.end(), std::greater<>());
    if (names.size() <= keep)
        return {};
    // Example: 32 backup names with keep 30 are sorted newest first, and the two at positions 30
    // and 31, the oldest, are returned. With 30 or fewer names, nothing is returned.
    return { names.begin() + static_cast<std::ptrdiff_t>(keep), names.end() };
}

std::string diskSnapshotText(const model::State& state, std::int64_t nowMs)
{
    return util::jsonStringify(model::snapshotPayload(state, nowMs));
}

std::optional<std::string> diskBackupPayload(
    const model::State& state, const protection::KeyState* keys, std::int64_t nowMs, std::string* why)
{
    auto skip = [&](const char* reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A locked vault is reported before the config test. The snapshot text is only built once both
    // checks pass.
    if (state.locked)
        return skip("locked");
    if (!state.config.is_object())
        return skip("no data");
    std::string text = diskSnapshotText(state, nowMs);
    if (!state.isEncrypted)
        return text;
    // Either a password or a data key in memory is enough to try sealing. With neither, the run is
    // skipped instead of writing plain text.
    if (!keys || (!keys->password && !keys->dek))
        return skip("no key in memory");
    auto sealed = protection::encryptCurrent(keys, text);
    if (!sealed)
        return skip("encryption failed");
    return std::move(*sealed);
}

Result<std::string> writeDiskBackup(storage::FileAccess& files, const std::filesystem::path& dataDirectory,
    std::string_view payload, const LocalTime& time, storage::KeyValueStore* store, std::int64_t nowMs, const Log& log)
{
    // An empty payload is refused before any folder or file is touched.
    if (payload.empty())
        return fail(ErrorCode::IoError, "empty backup payload");
    auto folder = dataDirectory / BACKUPS_DIR;
    if (auto made = files.createDirectories(folder); !made)
        return fail(made.error());
    auto name = diskBackupName(time);
    auto target = folder / name;
    // Through a temporary name and a rename: a crash never leaves a truncated newest backup.
    if (auto written = storage::replaceFile(files, target, payload); !written)
        return fail(written.error());
    (void)files.syncDirectory(folder);
    // The time is stored before pruning. A later failure to list the folder therefore returns an
    // error although the new backup and its time are already written.
    if (store)
        store->set(LAST_BACKUP_KEY, std::to_string(nowMs));

    auto names = files.list(folder);
    if (!names)
        return fail(names.error());
    for (const auto& old : namesToPrune(*names)) {
        // Each deletion is tried on its own. A failure is only logged, when a logger is given, and
        // does not change the returned path.
        if (auto removed = files.remove(folder / old); !removed && log)
            log("[backup] cannot delete " + old + ": " + removed.error().detail);
    }
    return target.string();
}

std::optional<std::int64_t> readMillisKey(storage::KeyValueStore& store, std::string_view key)
{
    auto value = store.get(key);
    if (!value || value->empty())
        return std::nullopt;
    std::int64_t millis = 0;
    // The whole value must parse as an integer, so "123abc", or a value outside the int64 range,
    // gives nullopt.
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), millis);
    if (error != std::errc() || end != value->data() + value->size())
        return std::nullopt;
    return millis;
}

std::optional<std::int64_t> lastDiskBackupAt(storage::KeyValueStore& store)
{
    return readMillisKey(store, LAST_BACKUP_KEY);
}

ProtectReport protectDiskBackups(
    storage::FileAccess& files, const std::filesystem::path& dataDirectory, const storage::SealFunction& seal)
{
    ProtectReport report;
    auto folder = dataDirectory / BACKUPS_DIR;
    auto names = files.list(folder);
    if (!names)
        return report; // no folder: nothing to protect
    for (const auto& name : *names) {
        if (!isDiskBackupName(name))
            continue;
        auto path = folder / name;
        auto text = files.readFile(path);
        // A file that cannot be read skips both the envelope check and the sealing and goes
        // straight to deletion.
        if (text && protection::isEncrypted(*text))
            continue;
        bool done = false;
        if (text && seal) {
            if (auto sealed = seal(*text)) {
                // A file counts as sealed only when both the seal and the replacement succeed.
                // Otherwise the plain file is removed, and `failed` counts files that stay plain.
                if (storage::replaceFile(files, path, *sealed)) {
                    ++report.sealed;
                    done = true;
                }
            }
        }
        if (done)
            continue;
        if (files.remove(path))
            ++report.removed;
        else
            ++report.failed;
    }
    (void)files.syncDirectory(folder);
    return report;
}

std::optional<std::int64_t> daysSinceBackup(std::optional<std::int64_t> backupAtMs, std::int64_t nowMs)
{
    if (!backupAtMs)
        return std::nullopt;
    // Example: a difference of 1.5 days gives 1. A backup time 1 ms ahead of the clock gives −((1
    // + DAY_MS − 1) / DAY_MS) = −1, which is below any threshold.
    auto difference = nowMs - *backupAtMs;
    // floor, also for a clock that went backwards
    return difference >= 0 ? difference / DAY_MS : -((-difference + DAY_MS - 1) / DAY_MS);
}

int reminderDays(const Json& config)
{
    const Json& days = util::field(config, "backupReminderDays");
    if (!days.is_number())
        return DEFAULT_REMINDER_DAYS;
    // Fractions are truncated and large values capped: 0.5 gives the default 7, 10.9 gives 10 and
    // 5000 gives 3650.
    double value = days.get<double>();
    if (!std::isfinite(value) || value < 1)
        return DEFAULT_REMINDER_DAYS;
    return static_cast<int>(std::min(value, 3650.0));
}

bool bannerDue(const model::State& state, std::optional<std::int64_t> backupAtMs,
    std::optional<std::int64_t> snoozeUntilMs, std::int64_t nowMs)
{
    if (!state.config.is_object() || !state.invoices.is_array() || state.invoices.empty())
        return false;
    // The snooze ends exactly at its time: when nowMs equals snoozeUntilMs, the banner may show
    // again.
    if (snoozeUntilMs && nowMs < *snoozeUntilMs)
        return false;
    auto days = daysSinceBackup(backupAtMs, nowMs);
    // No recorded manual backup counts as infinitely old, so the banner is due as soon as the data
    // check passes.
    return !days || *days >= reminderDays(state.config);
}

std::int64_t snoozeUntil(std::int64_t nowMs)
{
    // The banner returns one day later, without pretending a backup was made.
    return nowMs + DAY_MS;
}

}
