/*
 * Exercises the backup features through a full App on a temporary data directory, with a fake host
 * whose clock and posted tasks the tests drive by hand. The fixture wires the backup code to an
 * in-memory key-value store and to a lambda that reads the fixture's own key handle. start() seeds
 * one client and one invoice that refers to it, so each backup, export or undo record can be
 * checked for that client's name. Each test then sends UI events or advances the clock, and checks
 * files on disk, store keys, state and rendered HTML. Confirm dialogs must be answered with
 * executeConfirmModal or closeConfirmModal before any restore or reset takes effect.
 */
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/backup/backup_screens.h"
#include "core/backup/backup.h"
#include "core/protection/protection.h"
#include "core/storage/storage_test_support.h"

namespace fenira::app::testing {

namespace {

    // Wraps raw bytes as a base64 data URL, the form in which a picked file's content reaches the
    // restoreFile change event under "data".
    std::string dataUrl(const std::string& text)
    {
        return "data:application/octet-stream;base64," + protection::bytesToB64(text.data(), text.size());
    }

    // The app on a real temporary data directory, with a memory key-value store connected as the vault's.
    class BackupTest : public ::testing::Test {
    protected:
        // The screens are registered before connectBackup. The lambda captures this and returns
        // keys at each call, so a test that assigns keys later is seen by the backup code from
        // then on. Members are declared so that dir, store, keys, host and storage are built
        // before app and destroyed after it, which keeps the raw store pointer and the lambda
        // valid for app's whole life.
        BackupTest()
        {
            registerScreensUnderTest(app);
            connectBackup(
                app, [this] { return keys; }, store.get());
        }
        // The data is seeded after app.start(), so it is what a later backup, export or restore
        // snapshot contains.
        void start()
        {
            app.start();
            app.state().lang = "en";
            app.state().config["name"] = "Muster GmbH";
            app.state().clients = Json::array({ { { "id", "c1" }, { "name", "Alpha AG" } } });
            app.state().invoices = Json::array({ { { "id", "i1" }, { "clientId", "c1" }, { "number", "1" } } });
        }
        std::string backupTab()
        {
            // Tries the tab click first. If the view is still not settings afterwards, the helper
            // navigates there and clicks again. Render and flush come last so that lastHtml holds
            // the page with the tab just chosen.
            app.handleEvent(
                Json { { "type", "click" }, { "action", "settings.tab" }, { "args", { { "tab", "backup" } } } });
            if (app.ui().view != "settings") {
                app.goTo("settings");
                app.handleEvent(
                    Json { { "type", "click" }, { "action", "settings.tab" }, { "args", { { "tab", "backup" } } } });
            }
            app.render();
            app.flush();
            return host.lastHtml();
        }
        // Uses the error_code overload, so a backups directory that does not exist yet yields an
        // empty list instead of throwing; the tests rely on this to check that nothing was
        // written.
        std::vector<std::string> backups() const
        {
            std::vector<std::string> names;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(dir / backup::BACKUPS_DIR, ignored))
                names.push_back(entry.path().filename().string());
            return names;
        }
        // Moves the fake clock by one full first-backup delay, then runs the posted task if one
        // arrives within the 5000 wait. If none arrives, nothing runs, and the tests judge the
        // result by the files and the log.
        void runDiskBackup()
        {
            host.advance(FIRST_BACKUP_DELAY_MS);
            if (host.waitPosted(5000))
                host.runPosted();
        }

        test::TempDir dir;
        // The result of open is dereferenced without a check, so the fixture assumes the in-memory
        // store opens.
        std::unique_ptr<storage::KeyValueStore> store = std::move(*storage::KeyValueStore::open(":memory:"));
        protection::KeyHandle keys;
        host::FakeHost host { dir.path() };
        ScriptedStorage storage;
        App app { host, storage };
    };

}

// The first advance stops one millisecond short of the delay and must leave no file. runDiskBackup
// then adds a whole delay more, for 2 × FIRST_BACKUP_DELAY_MS − 1 in all. The backup records its
// own timestamp, but it must not set BACKUP_AT_KEY, which only a manual export sets.
TEST_F(BackupTest, DiskBackupRunsAfterFiveMinutesAndRecordsItsTime)
{
    start();
    host.advance(FIRST_BACKUP_DELAY_MS - 1);
    EXPECT_TRUE(backups().empty());
    runDiskBackup();
    ASSERT_EQ(backups().size(), 1u);
    auto text = test::readText(dir / backup::BACKUPS_DIR / backups()[0]);
    EXPECT_NE(text.find("Alpha AG"), std::string::npos);
    EXPECT_TRUE(backup::lastDiskBackupAt(*store));
    // A disk backup is not a manual one: the reminder still says never.
    EXPECT_FALSE(store->get(backup::BACKUP_AT_KEY));
}

// isEncrypted is set while keys is still empty, so the backup has nothing to seal with; it must
// write no file and log the skip.
TEST_F(BackupTest, ProtectedVaultWithoutKeysOrLockedWritesNothing)
{
    start();
    app.state().isEncrypted = true;
    runDiskBackup();
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(host.logged("[backup] skipped"));
}

// Dismissing hides the banner but writes no BACKUP_AT_KEY, and the tab still shows the "never"
// text. After one DAY_MS on the clock the banner shows again.
TEST_F(BackupTest, LaterIsASnoozeNotABackup)
{
    start();
    auto html = backupTab();
    EXPECT_NE(html.find("backup-banner"), std::string::npos);
    app.handleEvent(Json { { "type", "click" }, { "action", "backup.dismiss" }, { "args", Json::object() } });
    html = backupTab();
    EXPECT_EQ(html.find("backup-banner"), std::string::npos);
    // The tab keeps telling the truth.
    EXPECT_NE(html.find(app.t("backup.never")), std::string::npos);
    EXPECT_FALSE(store->get(backup::BACKUP_AT_KEY));
    host.advance(backup::DAY_MS);
    EXPECT_NE(backupTab().find("backup-banner"), std::string::npos);
}

// The queued dialog answer is returned as the save path. The export must be a JSON file with the
// FATTZ magic and the state under payload, and it must set both the store key and config
// lastBackupTs, so the tab shows "today" and no banner.
TEST_F(BackupTest, ExportWritesTheFattzAndResetsTheReminder)
{
    start();
    auto target = dir / "out.fattz";
    host.dialogAnswers.push_back(target);
    app.handleEvent(Json { { "type", "click" }, { "action", "backup.export" }, { "args", Json::object() } });
    auto file = util::jsonParse(test::readText(target));
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["magic"], "FATTZ");
    EXPECT_EQ((*file)["payload"]["clients"][0]["name"], "Alpha AG");
    EXPECT_TRUE(store->get(backup::BACKUP_AT_KEY));
    EXPECT_TRUE(app.state().config["lastBackupTs"].is_number());
    auto html = backupTab();
    EXPECT_NE(html.find(app.t("backup.today")), std::string::npos);
    EXPECT_EQ(html.find("backup-banner"), std::string::npos);
}

// The backup text is built with empty keys, so it is a plain file. The restore waits for the
// confirm dialog; accepting it replaces the config and the two clients, and writes an undo file
// whose data.snapshot holds the clients as they were before.
TEST_F(BackupTest, RestoreReplacesTheDataAndLeavesAnUndoRecord)
{
    start();
    model::State source;
    source.config = Json { { "name", "Restored AG" } };
    source.clients
        = Json::array({ { { "id", "r1" }, { "name", "From backup" } }, { { "id", "r2" }, { "name", "Two" } } });
    auto text = backup::fattzText(source, {}, 1);
    app.handleEvent(Json { { "type", "change" }, { "action", "backup.restoreFile" }, { "args", Json::object() },
        { "value", { { "name", "b.fattz" }, { "size", text.size() }, { "data", dataUrl(text) } } } });
    ASSERT_TRUE(app.confirmOpen());
    app.executeConfirmModal("");
    EXPECT_EQ(app.state().clients.size(), 2u);
    EXPECT_EQ(app.state().config["name"], "Restored AG");
    auto undoText = test::readText(dir / backup::UNDO_FILE);
    auto undo = util::jsonParse(undoText);
    ASSERT_TRUE(undo);
    EXPECT_EQ((*undo)["data"]["snapshot"][0]["name"], "Alpha AG");
}

// The first restore leaves an undo record. A client is then added and saves are made to fail
// before the same restore is repeated; both the clients and the undo file must come back byte for
// byte as they were.
TEST_F(BackupTest, FailedSaveRollsBackDataAndTheUndoRecord)
{
    start();
    model::State source;
    source.config = Json { { "name", "Restored AG" } };
    auto text = backup::fattzText(source, {}, 1);
    Json event = { { "type", "change" }, { "action", "backup.restoreFile" }, { "args", Json::object() },
        { "value", { { "name", "b.fattz" }, { "size", text.size() }, { "data", dataUrl(text) } } } };
    app.handleEvent(event);
    app.executeConfirmModal("");
    auto firstRecord = test::readText(dir / backup::UNDO_FILE);
    ASSERT_FALSE(firstRecord.empty());

    app.state().clients.push_back({ { "id", "later" }, { "name", "Typed later" } });
    auto before = app.state().clients;
    storage.failSaves = true;
    app.handleEvent(event);
    app.executeConfirmModal("");
    EXPECT_EQ(app.state().clients, before);
    EXPECT_EQ(test::readText(dir / backup::UNDO_FILE), firstRecord);
}

// Both a disk backup and an undo record are first written in plain form. Keys are then set and
// protection switched on, and only opening the Backup tab follows; afterwards both files must be
// sealed and must no longer contain the client's name in clear.
TEST_F(BackupTest, SwitchingProtectionOnSealsOldPlainBackups)
{
    start();
    runDiskBackup();
    ASSERT_EQ(backups().size(), 1u);
    model::State source;
    source.config = Json { { "name", "Restored AG" } };
    auto restoreText = backup::fattzText(source, {}, 1);
    app.handleEvent(Json { { "type", "change" }, { "action", "backup.restoreFile" }, { "args", Json::object() },
        { "value", { { "name", "b.fattz" }, { "size", restoreText.size() }, { "data", dataUrl(restoreText) } } } });
    app.executeConfirmModal("");
    ASSERT_FALSE(protection::isEncrypted(test::readText(dir / backup::UNDO_FILE)));
    keys = protection::makePasswordKeys(nullptr, protection::SecureText::fromText("pw-pw-pw-1"), 1);
    app.state().isEncrypted = true;
    backupTab();
    auto text = test::readText(dir / backup::BACKUPS_DIR / backups()[0]);
    EXPECT_TRUE(protection::isEncrypted(text));
    EXPECT_EQ(text.find("Alpha AG"), std::string::npos);
    auto undoText = test::readText(dir / backup::UNDO_FILE);
    EXPECT_TRUE(protection::isEncrypted(undoText));
    EXPECT_EQ(undoText.find("Alpha AG"), std::string::npos);
}

}

namespace fenira::app::testing {

// The backup is sealed with a password other than the app's. The first executeConfirmModal("")
// accepts the restore, and a second dialog then asks for the file's password.
TEST_F(BackupTest, SealedBackupFromElsewhereAsksForItsPassword)
{
    start();
    model::State source;
    source.isEncrypted = true;
    source.config = Json { { "name", "Sealed AG" } };
    auto otherKeys = protection::makePasswordKeys(nullptr, protection::SecureText::fromText("other-pass-1"), 1);
    auto sealed = backup::exportBackupText(source, otherKeys.get(), 1);
    ASSERT_TRUE(sealed);
    Json event = { { "type", "change" }, { "action", "backup.restoreFile" }, { "args", Json::object() },
        { "value", { { "name", "s.fattz" }, { "size", sealed->size() }, { "data", dataUrl(*sealed) } } } };

    // Wrong password: refused, nothing changed.
    app.handleEvent(event);
    // Accepts the restore question; the password prompt must follow it.
    app.executeConfirmModal("");
    ASSERT_TRUE(app.confirmOpen());
    // A wrong password must leave the config as seeded and write no undo file.
    app.executeConfirmModal("wrong");
    EXPECT_EQ(app.state().config["name"], "Muster GmbH");
    EXPECT_FALSE(std::filesystem::exists(dir / backup::UNDO_FILE));

    // Empty answer: cancelled.
    app.handleEvent(event);
    app.executeConfirmModal("");
    // An empty password answer cancels the restore.
    app.executeConfirmModal("");
    EXPECT_EQ(app.state().config["name"], "Muster GmbH");

    app.handleEvent(event);
    app.executeConfirmModal("");
    // Only the password the file was sealed with restores it.
    app.executeConfirmModal("other-pass-1");
    EXPECT_EQ(app.state().config["name"], "Sealed AG");
}

// A restore and a disk backup come first, so there is both an undo file and a backup file to check
// afterwards.
TEST_F(BackupTest, DeleteAllDataAsksThenEmptiesEverythingAndDropsTheUndoRecord)
{
    start();
    // A restore leaves an undo record on disk; deleting everything must take it too.
    model::State source;
    source.config = Json { { "name", "Restored AG" } };
    auto text = backup::fattzText(source, {}, 1);
    app.handleEvent(Json { { "type", "change" }, { "action", "backup.restoreFile" }, { "args", Json::object() },
        { "value", { { "name", "b.fattz" }, { "size", text.size() }, { "data", dataUrl(text) } } } });
    app.executeConfirmModal("");
    ASSERT_TRUE(std::filesystem::exists(dir / backup::UNDO_FILE));
    runDiskBackup();
    ASSERT_EQ(backups().size(), 1u);

    auto html = backupTab();
    EXPECT_NE(html.find("danger-reset"), std::string::npos);
    app.handleEvent(Json { { "type", "click" }, { "action", "backup.resetAll" }, { "args", Json::object() } });
    ASSERT_TRUE(app.confirmOpen());
    // Closing the dialog cancels the reset: there are no erasures and the restored name stays.
    app.closeConfirmModal(); // cancelled: nothing happens
    EXPECT_EQ(storage.erasures, 0);
    EXPECT_EQ(app.state().config["name"], "Restored AG");

    app.handleEvent(Json { { "type", "click" }, { "action", "backup.resetAll" }, { "args", Json::object() } });
    app.executeConfirmModal("");
    // Toasts and the view change are checked after the flush.
    app.flush();
    EXPECT_EQ(storage.erasures, 1);
    // After the reset the config is null and the lists are empty, but the language is kept. The
    // undo file is gone, the disk backup remains, the view is back on invoices, and a "Data
    // cleared" toast is shown.
    EXPECT_TRUE(app.state().config.is_null());
    EXPECT_TRUE(app.state().clients.empty());
    EXPECT_TRUE(app.state().invoices.empty());
    EXPECT_EQ(app.state().lang, "en");
    EXPECT_FALSE(std::filesystem::exists(dir / backup::UNDO_FILE));
    EXPECT_EQ(backups().size(), 1u) << "disk backups stay";
    EXPECT_EQ(app.ui().view, "invoices");
    EXPECT_EQ(util::str(host.toasts().back(), "message"), "Data cleared");
}

// With eraseFails set the reset still runs, and the file error must be reported in one of the
// toasts.
TEST_F(BackupTest, DeleteAllDataSaysWhenTheFileStayed)
{
    start();
    storage.eraseFails = true;
    app.handleEvent(Json { { "type", "click" }, { "action", "backup.resetAll" }, { "args", Json::object() } });
    app.executeConfirmModal("");
    app.flush();
    bool said = false;
    // Every toast is scanned, so the test does not depend on which toast comes last.
    for (const auto& toast : host.toasts())
        said = said || util::str(toast, "message") == app.t("danger.reset_file_error");
    EXPECT_TRUE(said);
}

}
