/*
 * Tests disk backups. It covers the fixed-width file names and pruning down to the newest 30, and
 * writing into BACKUPS_DIR with the time recorded in the key-value store. It checks the compact
 * payload, which drops secrets and merge metadata, and that a protected vault only ever yields
 * sealed text. It also covers sealing plain backups already on disk and the reminder banner rules.
 * All times come from the fixed NOW, so the results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include "core/backup/backup_test_support.h"
#include "core/util/access.h"

using namespace fenira;
using namespace fenira::backup;

namespace {

// A fixed millisecond timestamp; the reminder tests add and subtract multiples of DAY_MS from it.
std::int64_t NOW = 1'780'000'000'000;

// The names are sorted so the assertions do not depend on the order in which the directory is
// iterated.
std::vector<std::string> folderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(DiskBackup, FileNameIsLocalDateAndTimeWithFixedWidths)
{
    // Month, day, hour and minute are zero-padded to two digits (3 → "03", 5 → "05"), so names of
    // the same length sort by time.
    EXPECT_EQ(diskBackupName({ 2026, 3, 7, 9, 5 }), "fenira-20260307-0905.fbk");
    EXPECT_EQ(diskBackupName({ 2026, 12, 31, 23, 59 }), "fenira-20261231-2359.fbk");
}

TEST(DiskBackup, PruneKeepsTheNewestAndIgnoresOtherFiles)
{
    struct Case {
        std::size_t backups;
        std::size_t deleted;
    };
    // Pruning keeps the newest 30: 29 and 30 backups delete nothing, 31 deletes 1 and 45 deletes
    // 15.
    for (auto [backups, deleted] : { Case { 29, 0 }, Case { 30, 0 }, Case { 31, 1 }, Case { 45, 15 } }) {
        // Two foreign names, one with a similar prefix but a .json extension, must never be chosen
        // for pruning.
        std::vector<std::string> names = { "notes.txt", "fenira-20200101-0000.json" };
        for (std::size_t i = 0; i < backups; ++i)
            names.push_back(diskBackupName({ 2026, 1, 1 + static_cast<int>(i % 28), static_cast<int>(i / 28), 0 }));
        auto pruned = namesToPrune(names);
        ASSERT_EQ(pruned.size(), deleted) << backups;
        for (const auto& name : pruned) {
            EXPECT_TRUE(isDiskBackupName(name));
            // Every deleted name is older than every kept one.
            for (const auto& other : names) {
                if (isDiskBackupName(other) && std::find(pruned.begin(), pruned.end(), other) == pruned.end()) {
                    // A plain string comparison is enough here because the fixed-width names sort
                    // in time order.
                    EXPECT_LT(name, other);
                }
            }
        }
    }
    // A name counts by its .fbk ending, whatever the case and prefix; a bare "fbk" or a name with
    // a further suffix does not.
    EXPECT_TRUE(isDiskBackupName("OLD.FBK"));
    EXPECT_FALSE(isDiskBackupName("fbk"));
    EXPECT_FALSE(isDiskBackupName("x.fbk.tmp"));
}

TEST(DiskBackup, WriteStoresTheTimeAndPrunesTo30)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / BACKUPS_DIR);
    // Thirty existing backups (January 1 to 30) mean that one more write must prune exactly one
    // file, the January 1 one.
    for (int day = 1; day <= 30; ++day)
        test::writeText(dir / BACKUPS_DIR / diskBackupName({ 2026, 1, day, 12, 0 }), "{}");
    test::writeText(dir / BACKUPS_DIR / "keep-me.txt", "mine");
    // An in-memory store, so the recorded last-backup time can be read back without touching disk.
    auto store = storage::KeyValueStore::open(":memory:");
    ASSERT_TRUE(store);
    storage::PosixFileAccess files;
    // The arguments are the file access, the base folder, the payload text, the local time that
    // names the file, the store for the timestamp, and now; the result is the written path or an
    // error.
    auto written = writeDiskBackup(files, dir.path(), "{\"a\":1}", { 2026, 2, 1, 8, 30 }, store->get(), NOW);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_EQ(*written, (dir / BACKUPS_DIR / "fenira-20260201-0830.fbk").string());
    EXPECT_EQ(test::readText(*written), "{\"a\":1}");
    auto names = folderNames(dir / BACKUPS_DIR);
    // 30 backups remain after pruning, plus the foreign file.
    EXPECT_EQ(names.size(), 31u); // 30 backups and the foreign file
    EXPECT_EQ(std::count(names.begin(), names.end(), "fenira-20260101-1200.fbk"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "keep-me.txt"), 1);
    EXPECT_EQ(lastDiskBackupAt(**store), NOW);

    // Two runs in one minute: the second replaces the first.
    ASSERT_TRUE(writeDiskBackup(files, dir.path(), "second", { 2026, 2, 1, 8, 30 }, nullptr, NOW));
    // The same local minute produces the same file name, so the earlier path now holds the new
    // text.
    EXPECT_EQ(test::readText(*written), "second");
    // An empty payload is refused.
    EXPECT_FALSE(writeDiskBackup(files, dir.path(), "", { 2026, 2, 1, 8, 31 }, nullptr, NOW));
}

TEST(DiskBackup, PayloadIsCompactSnapshotWithoutSecretsOrMergeMetadata)
{
    auto state = test::sampleState();
    // Tombstones are set so the test can prove that they do not reach the snapshot as
    // "_tombstones".
    state.tombstones = Json::array({ { { "id", "x" } } });
    auto text = diskBackupPayload(state, nullptr, NOW);
    ASSERT_TRUE(text);
    auto parsed = util::jsonParse(*text);
    ASSERT_TRUE(parsed);
    // No newline anywhere: the payload is compact single-line JSON.
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_FALSE(parsed->contains("_tombstones"));
    EXPECT_FALSE(parsed->contains("_rev"));
    EXPECT_FALSE(parsed->at("config").contains("lockPinHash"));
    // The plain bizKey is dropped, while the already encrypted bizKeyEnc is kept.
    EXPECT_FALSE(parsed->at("config").contains("bizKey"));
    EXPECT_EQ(parsed->at("config").at("bizKeyEnc"), "enc-here");
    EXPECT_EQ(parsed->at("version"), 3);
    std::vector<std::string> keys;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        keys.push_back(it.key());
    // The member order is fixed; journalMeta and exportedAt are present even though sampleState
    // never sets journalMeta, and version comes last.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "config", "clients", "invoices", "services", "accounts", "journal", "openings",
            "budget", "journalMeta", "exportedAt", "version" }));
}

TEST(DiskBackup, ProtectedVaultNeverYieldsPlainText)
{
    auto state = test::sampleState();
    state.isEncrypted = true;
    std::string why;
    // An encrypted vault with no key, or with an empty KeyState, yields no payload; the optional
    // reason string says why.
    EXPECT_FALSE(diskBackupPayload(state, nullptr, NOW, &why));
    EXPECT_EQ(why, "no key in memory");
    protection::KeyState empty;
    EXPECT_FALSE(diskBackupPayload(state, &empty, NOW));

    // Once the vault is locked, the refusal holds even when real keys are passed, and the reason
    // changes to "locked".
    state.locked = true;
    EXPECT_FALSE(diskBackupPayload(state, test::passwordKeys().get(), NOW, &why));
    EXPECT_EQ(why, "locked");

    model::State firstRun;
    // A default-constructed state, as on a first run, gives no payload either.
    EXPECT_FALSE(diskBackupPayload(firstRun, nullptr, NOW));
}

TEST(DiskBackup, ProtectedBackupOpensWithPasswordAndRecoveryKey)
{
    auto state = test::sampleState();
    state.isEncrypted = true;
    // Recovery keys derived from the password keys; a payload sealed with them must open by both
    // the password and the recovery display key.
    auto recovery = protection::makeRecoveryKeys(test::passwordKeys().get(), 2000);
    ASSERT_TRUE(recovery);
    auto text = diskBackupPayload(state, recovery->keys.get(), NOW);
    ASSERT_TRUE(text);
    ASSERT_TRUE(protection::isEncrypted(*text));
    // The company name from the config must not appear in the output, so the whole snapshot is
    // encrypted.
    EXPECT_EQ(text->find("Muster"), std::string::npos);

    auto byPassword = protection::open(*text, protection::SecureText::fromText("correct horse"));
    ASSERT_TRUE(byPassword);
    // The decrypted content is exactly the plain snapshot text for the same state and time.
    EXPECT_EQ(byPassword->plaintext, diskSnapshotText(state, NOW));
    auto byRecovery = protection::openWithRecovery(*text, recovery->displayKey.view());
    ASSERT_TRUE(byRecovery);
    EXPECT_EQ(byRecovery->plaintext, byPassword->plaintext);
    EXPECT_FALSE(protection::open(*text, protection::SecureText::fromText("wrong")));
}

TEST(DiskBackup, SwitchingProtectionOnSealsEveryPlainBackup)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / BACKUPS_DIR);
    auto state = test::sampleState();
    test::writeText(dir / BACKUPS_DIR / "fenira-20260101-1200.fbk", diskSnapshotText(state, NOW));
    test::writeText(dir / BACKUPS_DIR / "fenira-20260102-1200.fbk", diskSnapshotText(state, NOW));
    test::writeText(dir / BACKUPS_DIR / "other.txt", "plain on purpose");
    storage::PosixFileAccess files;
    auto keys = test::passwordKeys();
    // The lambda captures the handle by value, so the seal can run after the local goes out of
    // scope.
    storage::SealFunction seal = [keys](std::string_view text) { return protection::encryptCurrent(keys.get(), text); };

    // The report counts files sealed, files that failed and plain files removed.
    auto report = protectDiskBackups(files, dir.path(), seal);
    EXPECT_EQ(report.sealed, 2);
    EXPECT_EQ(report.failed, 0);
    for (const char* name : { "fenira-20260101-1200.fbk", "fenira-20260102-1200.fbk" }) {
        auto text = test::readText(dir / BACKUPS_DIR / name);
        ASSERT_TRUE(protection::isEncrypted(text)) << name;
        auto opened = protection::openCurrent(keys.get(), text);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, diskSnapshotText(state, NOW));
    }
    // Files that are not backups stay as they were, even when plain.
    EXPECT_EQ(test::readText(dir / BACKUPS_DIR / "other.txt"), "plain on purpose");

    // A second pass leaves sealed files alone; a failing seal deletes plain ones rather than keeping them.
    EXPECT_EQ(protectDiskBackups(files, dir.path(), seal).sealed, 0);
    test::writeText(dir / BACKUPS_DIR / "fenira-20260103-1200.fbk", diskSnapshotText(state, NOW));
    storage::SealFunction broken
        = [](std::string_view) -> Result<std::string> { return fail(ErrorCode::NoKeyInMemory); };
    // A file whose sealing fails is deleted and counted in removed.
    auto second = protectDiskBackups(files, dir.path(), broken);
    EXPECT_EQ(second.removed, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / BACKUPS_DIR / "fenira-20260103-1200.fbk"));
}

TEST(BackupReminder, DaysSinceAndThreshold)
{
    // No previous backup gives no day count; days are whole and rounded down, so one millisecond
    // short of a day is still 0.
    EXPECT_EQ(daysSinceBackup(std::nullopt, NOW), std::nullopt);
    EXPECT_EQ(daysSinceBackup(NOW, NOW), 0);
    EXPECT_EQ(daysSinceBackup(NOW - DAY_MS + 1, NOW), 0);
    EXPECT_EQ(daysSinceBackup(NOW - 7 * DAY_MS, NOW), 7);
    EXPECT_EQ(reminderDays(Json { { "backupReminderDays", 14 } }), 14);
    // A zero or a non-numeric value, like a missing key, falls back to 7 days.
    EXPECT_EQ(reminderDays(Json { { "backupReminderDays", 0 } }), 7);
    EXPECT_EQ(reminderDays(Json { { "backupReminderDays", "x" } }), 7);
    EXPECT_EQ(reminderDays(Json::object()), 7);
}

TEST(BackupReminder, BannerRulesAndSnoozeThatIsNotABackup)
{
    auto state = test::sampleState();
    // With the sample's 7-day setting, "never backed up" and "exactly 7 days ago" are due, while 6
    // days ago is not.
    EXPECT_TRUE(bannerDue(state, std::nullopt, std::nullopt, NOW));
    EXPECT_TRUE(bannerDue(state, NOW - 7 * DAY_MS, std::nullopt, NOW));
    EXPECT_FALSE(bannerDue(state, NOW - 6 * DAY_MS, std::nullopt, NOW));

    // "Later" hides it for a day and leaves the last real backup time alone.
    auto until = snoozeUntil(NOW);
    // The snooze ends at NOW + DAY_MS: one millisecond before that the banner is hidden, and at
    // that moment it is due again.
    EXPECT_FALSE(bannerDue(state, std::nullopt, until, NOW + DAY_MS - 1));
    EXPECT_TRUE(bannerDue(state, std::nullopt, until, NOW + DAY_MS));

    auto noInvoices = state;
    noInvoices.invoices = Json::array();
    // Without invoices the banner is not due even though no backup was ever made; the empty
    // first-run state behaves the same way.
    EXPECT_FALSE(bannerDue(noInvoices, std::nullopt, std::nullopt, NOW));
    model::State firstRun;
    EXPECT_FALSE(bannerDue(firstRun, std::nullopt, std::nullopt, NOW));
}
