/*
 * Drives the app on a temporary data folder through VaultSession and checks the outcome in three
 * places: app state, files on disk, and what the fake host recorded (toasts, sent commands, print
 * jobs, clipboard, downloads, dialogs). The fake host's clock stands in for real time, so
 * inactivity deadlines and file-watch delays are reached by `advance` rather than by waiting.
 * After each event, settle lets queued saves reach the disk before the files are read. Several
 * tests close one session and open another on the same folder to check what survives a restart:
 * the lock, the last edit, the language and the rescued data.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../core/storage/storage_test_support.h"
#include "app/app.h"
#include "app/settings/settings.h"
#include "app/storage/vault_storage.h"
#include "core/model/model.h"
#include "core/protection/protection.h"
#include "host/fake/fake_host.h"
#include "vault_session.h"

using namespace fenira;
using fenira::test::readText;
using fenira::test::VaultSession;

namespace {

TEST(VaultStorage, ProtectLockUnlockAndKeepTheLastEdit)
{
    test::TempDir dir;
    {
        VaultSession s(dir.path());
        s.app.completeSetup();
        s.settle();
        // Before protection is enabled the vault is written as plain text.
        auto plain = readText(dir / "vault.json");
        ASSERT_FALSE(plain.empty());
        EXPECT_FALSE(protection::isEncrypted(plain));

        // A seven-character password is refused with the minimum-length toast, and the state stays
        // unencrypted.
        s.submit("sec.enable", { { "password", "short7!" }, { "confirm", "short7!" }, { "minutes", "15" } });
        EXPECT_FALSE(s.app.state().isEncrypted);
        EXPECT_TRUE(s.toasted(s.app.t("sec.password_min")));

        s.submit(
            "sec.enable", { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", "10" } });
        ASSERT_TRUE(s.app.state().isEncrypted);
        EXPECT_TRUE(protection::isEncrypted(readText(dir / "vault.json")));
        // The backup beside the vault is also rewritten encrypted, so no plain copy of the data is
        // left on disk.
        EXPECT_TRUE(protection::isEncrypted(readText(dir / "vault.json.bak")));
        EXPECT_NE(s.html().find("recovery-key-dialog"), std::string::npos);
        EXPECT_TRUE(s.app.state().config["recoveryKeyAt"].is_string());

        // The sheet goes to the printer as one page whose PDF carries the key shown in the dialog.
        std::string shownKey = s.html();
        // The key is cut out of the dialog markup: skip to the '>' that ends the found text, then
        // take everything up to the next '<'. For `id="recovery-key-text">ABCD</p>` this yields
        // "ABCD".
        auto keyStart = shownKey.find("id=\"recovery-key-text\">");
        ASSERT_NE(keyStart, std::string::npos);
        keyStart = shownKey.find('>', keyStart) + 1;
        shownKey = shownKey.substr(keyStart, shownKey.find('<', keyStart) - keyStart);
        s.event("rk.print");
        ASSERT_EQ(s.host.printJobs.size(), 1u);
        EXPECT_EQ(s.host.printJobs[0].pageCount, 1);
        std::string sheetPdf = s.host.printJobs[0].pdf().value_or("");
        // `rfind("%PDF", 0) == 0` checks only that the bytes start with the PDF header.
        EXPECT_EQ(sheetPdf.rfind("%PDF", 0), 0u);
        // A key longer than 20 characters keeps the later search of the extracted text from
        // passing on a trivial match.
        ASSERT_GT(shownKey.size(), 20u);
        // The text check runs only where pdftotext is installed; without it, the test still checks
        // the page count and the PDF header.
        if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
            test::writeText(dir / "sheet.pdf", sheetPdf);
            std::string command
                = "pdftotext -raw '" + (dir / "sheet.pdf").string() + "' '" + (dir / "sheet.txt").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_NE(readText(dir / "sheet.txt").find(shownKey), std::string::npos);
            std::filesystem::remove(dir / "sheet.pdf");
            std::filesystem::remove(dir / "sheet.txt");
        }

        // Ctrl+L right after an edit: the edit is stored before the data leaves memory.
        s.app.state().config["name"] = "Edited just before the lock";
        s.app.saveState();
        // The view, the draft and the selection are set here so that the lock has screen state to
        // reset.
        s.app.ui().view = "invoice-form";
        s.app.ui().draftInvoice = Json { { "id", "draft" }, { "clientId", "c1" } };
        s.app.ui().selectedIds = { "i1" };
        s.app.hooks().lockNow(s.app);
        EXPECT_TRUE(s.app.state().locked);
        // What the screens held of the old data leaves with it.
        EXPECT_EQ(s.app.ui().view, "invoices");
        EXPECT_TRUE(s.app.ui().draftInvoice.is_null());
        EXPECT_TRUE(s.app.ui().selectedIds.empty());
        std::string lockedHtml = s.html();
        EXPECT_NE(lockedHtml.find("lock-form"), std::string::npos) << lockedHtml.substr(0, 600);
        // Lets the pending encrypted write finish before the session is destroyed and the folder
        // is opened again.
        s.settle();
    }
    // A new session on the same folder starts locked, because the file on disk is encrypted.
    VaultSession again(dir.path());
    EXPECT_TRUE(again.app.state().locked);
    again.submit("lock.unlock", { { "password", "wrong-horse" } });
    EXPECT_TRUE(again.app.state().locked);
    EXPECT_TRUE(again.toasted(again.app.t("lock.pw_wrong")));
    // Scans every command of every sent message; the last "reject" command found decides, and it
    // must ask the page to clear the lock-password field.
    bool fieldRejected = false;
    for (const auto& message : again.host.sent)
        for (const auto& command : util::field(message, "commands").is_array() ? message["commands"] : Json::array())
            if (command.contains("reject"))
                fieldRejected = command["reject"] == Json { { "id", "lock-password" }, { "clear", true } };
    EXPECT_TRUE(fieldRejected);
    again.submit("lock.unlock", { { "password", "correct-horse" } });
    ASSERT_FALSE(again.app.state().locked);
    EXPECT_EQ(util::str(again.app.state().config, "name"), "Edited just before the lock");
    // The 10 minutes come from the second, accepted enable, not the refused one.
    EXPECT_EQ(again.app.state().config["lockMinutes"], 10);
}

TEST(VaultStorage, RecoveryScreenForUnreadableData)
{
    test::TempDir dir;
    test::writeText(dir / "vault.json", "{not json");
    VaultSession s(dir.path());
    EXPECT_TRUE(s.app.state().corruptDataDetected);
    EXPECT_NE(s.html().find("recovery.download"), std::string::npos);
    s.app.saveState();
    s.settle();
    // Saving while the data is unreadable must leave the damaged file exactly as it was.
    EXPECT_EQ(readText(dir / "vault.json"), "{not json");
}

// "Download the damaged file" handed the page a download, which the desktop's web view refuses: nothing happened.
// The desktop saves through the host's save dialog; a browser still downloads.
TEST(VaultStorage, DamagedFileGoesWhereTheSaveDialogSays)
{
    test::TempDir dir;
    test::writeText(dir / "vault.json", "{not json");
    VaultSession s(dir.path());
    ASSERT_TRUE(s.app.state().corruptDataDetected);
    // The chosen path already holds a file, so the test shows that saving replaces it. Each dialog
    // the host opens takes the next queued answer.
    auto chosen = dir / "kept" / "damaged.json";
    std::filesystem::create_directories(chosen.parent_path());
    test::writeText(chosen, "an older file the user agreed to replace");
    s.host.dialogAnswers.push_back(chosen);
    s.event("recovery.download");
    EXPECT_EQ(readText(chosen), "{not json");
    // No ".part" file may be left next to the target after the write.
    EXPECT_FALSE(std::filesystem::exists(chosen.string() + ".part"));
    EXPECT_TRUE(s.toasted(s.app.t("common.saved")));
    EXPECT_TRUE(s.host.downloads.empty());
    for (const auto& message : s.host.sent)
        for (const auto& command : util::field(message, "commands").is_array() ? message["commands"] : Json::array())
            EXPECT_FALSE(command.contains("download")) << "no page download on the desktop";

    // Cancelled: nothing written, nothing said.
    std::size_t toasts = s.host.toasts().size();
    // A null answer stands for a cancelled dialog: nothing is written and no toast is added.
    s.host.dialogAnswers.push_back(std::nullopt);
    s.event("recovery.download");
    EXPECT_EQ(s.host.toasts().size(), toasts);

    // A folder that cannot take the file: said in words.
    s.host.dialogAnswers.push_back(dir / "missing-folder" / "damaged.json");
    s.event("recovery.download");
    EXPECT_TRUE(s.toasted(s.app.t("error.file_write_failed")));

    // In a browser the file is a download.
    s.host.nativeDialogs = false;
    s.event("recovery.download");
    ASSERT_EQ(s.host.downloads.size(), 1u);
    EXPECT_EQ(s.host.downloads[0], "fenira-dati-danneggiati.json");
}

// Saves are written from snapshots taken on the UI thread; the snapshot data leaves memory with the lock and
// comes back (read again by the worker) with the unlock and at start, and every save still writes exactly the
// state of its moment.
TEST(VaultStorage, SavesFromSnapshotsThatLeaveAndReturnWithTheData)
{
    test::TempDir dir;
    // Reads the vault file as it is on disk. An encrypted file is opened with the test password,
    // and "cannot open" is returned when that fails, so a bad write shows up as a mismatch.
    auto stored = [&](VaultSession&) {
        std::string text = readText(dir / "vault.json");
        if (!protection::isEncrypted(text))
            return text;
        auto opened = protection::open(text, protection::SecureText::fromText("correct-horse"));
        return opened ? opened->plaintext : std::string("cannot open");
    };
    {
        VaultSession s(dir.path());
        s.app.completeSetup();
        // Thirty invoices leave indices 4, 5 and 7 valid even after the first one is erased below.
        for (int i = 0; i < 30; ++i)
            s.app.state().invoices.push_back(Json { { "id", "i" + std::to_string(i) }, { "status", "open" } });
        s.app.saveState();
        s.settle();
        EXPECT_EQ(stored(s), model::serializeVault(s.app.state()));

        s.submit(
            "sec.enable", { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", "15" } });
        ASSERT_TRUE(s.app.state().isEncrypted);
        s.app.state().invoices[4]["status"] = "paid";
        s.app.saveState();
        // The UI thread changes the data again before the worker writes: the save keeps its own moment.
        std::string atSave = model::serializeVault(s.app.state());
        s.app.state().invoices[5]["status"] = "paid";
        s.storage.pipeline().drain();
        EXPECT_EQ(stored(s), atSave);
        s.settle();

        s.app.hooks().lockNow(s.app);
        ASSERT_TRUE(s.app.state().locked);
        // The lock must empty the save snapshots, and settling must not fill them again while
        // locked.
        EXPECT_FALSE(s.storage.pipeline().snapshots().holdsData());
        s.settle();
        EXPECT_FALSE(s.storage.pipeline().snapshots().holdsData());

        s.submit("lock.unlock", { { "password", "correct-horse" } });
        ASSERT_FALSE(s.app.state().locked);
        // The unlock reloads the snapshots, so the next save has a base to write from.
        EXPECT_TRUE(s.storage.pipeline().snapshots().holdsData());
        s.app.state().invoices.erase(s.app.state().invoices.begin());
        s.app.state().invoices[7]["status"] = "cancelled";
        s.app.saveState();
        s.settle();
        EXPECT_EQ(stored(s), model::serializeVault(s.app.state()));
        // Removing protection with the current password makes later writes plain, which the reader
        // above returns unchanged.
        s.submit("sec.remove", { { "current", "correct-horse" } });
        ASSERT_FALSE(s.app.state().isEncrypted);
        s.settle();
    }
    VaultSession again(dir.path());
    again.settle();
    ASSERT_FALSE(again.app.state().locked);
    // A session started on an unprotected file has its snapshots filled at start, without any
    // unlock.
    EXPECT_TRUE(again.storage.pipeline().snapshots().holdsData());
    again.app.state().clients.push_back(Json { { "id", "c-new" }, { "name", "Neu" } });
    again.app.saveState();
    again.settle();
    EXPECT_EQ(stored(again), model::serializeVault(again.app.state()));
}

// One minute in the milliseconds used by `host.advance` and the activity `ago` argument.
constexpr std::uint64_t MINUTE = 60'000;

// A set-up app with protection on and `minutes` of inactivity before the lock.
void protect(VaultSession& s, const std::string& minutes)
{
    s.app.completeSetup();
    s.settle();
    s.submit("sec.enable", { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", minutes } });
    ASSERT_TRUE(s.app.state().isEncrypted);
    // Closes the recovery-key dialog that every enable opens.
    s.event("rk.dismiss");
}

TEST(InactivityLock, LocksAfterTheChosenMinutesUnlessThereIsActivity)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protect(s, "5");
    ASSERT_TRUE(s.storage.inactivityTimerPending());

    // Activity every minute keeps the app open far beyond the five minutes.
    for (int minute = 0; minute < 30; ++minute) {
        s.host.advance(MINUTE);
        s.event("session.activity", { { "ago", 0 } });
    }
    EXPECT_FALSE(s.app.state().locked);

    // The page reports activity late (throttled) and says how long ago it was: the deadline counts from then.
    s.event("session.activity", { { "ago", 20'000 } });
    s.host.advance(5 * MINUTE - 20'001);
    EXPECT_FALSE(s.app.state().locked);
    s.host.advance(1);
    EXPECT_TRUE(s.app.state().locked);
    // The lock empties the data in memory: no clients are left and the config is null.
    EXPECT_TRUE(s.app.state().clients.empty());
    EXPECT_TRUE(s.app.state().config.is_null());
    EXPECT_NE(s.host.lastHtml().find("lock-form"), std::string::npos) << "the lock is sent to the page at once";

    // Locked: activity starts nothing; the unlock starts the timer again.
    s.event("session.activity", { { "ago", 0 } });
    // While locked, activity reports do not arm the inactivity timer; only the unlock below does.
    EXPECT_FALSE(s.storage.inactivityTimerPending());
    s.submit("lock.unlock", { { "password", "correct-horse" } });
    ASSERT_FALSE(s.app.state().locked);
    EXPECT_TRUE(s.storage.inactivityTimerPending());
    // After the unlock, the full five minutes without activity lock the app again.
    s.host.advance(5 * MINUTE);
    EXPECT_TRUE(s.app.state().locked);
}

TEST(InactivityLock, NewMinutesApplyAtOnceAndRemovingProtectionStopsTheTimer)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protect(s, "5");

    // The new 60 minutes apply at once: 59 minutes later the app is still open, although the
    // earlier five-minute deadline has long passed.
    s.event("sec.minutes", Json::object(), "60");
    EXPECT_EQ(s.app.state().config["lockMinutes"], 60);
    s.host.advance(59 * MINUTE);
    EXPECT_FALSE(s.app.state().locked);

    // A claimed age beyond the page's throttle window is not believed.
    s.event("session.activity", { { "ago", 1e12 } });
    s.host.advance(60 * MINUTE - 30'001);
    EXPECT_FALSE(s.app.state().locked);

    // Out-of-range choices are ignored: the 60 minutes stay.
    s.event("sec.minutes", Json::object(), "0");
    s.event("sec.minutes", Json::object(), "121");
    EXPECT_EQ(s.app.state().config["lockMinutes"], 60);

    s.submit("sec.remove", { { "current", "correct-horse" } });
    ASSERT_FALSE(s.app.state().isEncrypted);
    // Removing protection disarms the timer; neither later activity nor three hours of quiet start
    // it again.
    EXPECT_FALSE(s.storage.inactivityTimerPending());
    s.event("session.activity", { { "ago", 0 } });
    EXPECT_FALSE(s.storage.inactivityTimerPending());
    s.host.advance(3 * 60 * MINUTE);
    EXPECT_FALSE(s.app.state().locked);
}

TEST(InactivityLock, NeverRunsWithoutProtection)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    s.event("session.activity", { { "ago", 0 } });
    EXPECT_FALSE(s.storage.inactivityTimerPending());
    // The lock shortcut does nothing without protection, and the data stays in memory.
    s.app.runShortcut("lock");
    s.host.advance(2 * 60 * MINUTE);
    EXPECT_FALSE(s.app.state().locked);
    EXPECT_FALSE(s.app.state().config.is_null());
}

TEST(InactivityLock, LockClosesAnOpenConfirmation)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protect(s, "5");
    bool confirmed = false;
    // Two confirmations are opened, one through each API; either callback would set the flag.
    s.app.confirmDialog("irrelevant", [&](app::App&) { confirmed = true; });
    app::ConfirmOptions options;
    options.message = "Delete?";
    options.onConfirm = [&](app::App&, const std::string&) { confirmed = true; };
    s.app.askConfirm(std::move(options));
    s.host.advance(5 * MINUTE);
    ASSERT_TRUE(s.app.state().locked);
    EXPECT_FALSE(s.app.confirmOpen());
    // Running the confirmation after the lock must not reach either callback, because the lock
    // closed it.
    s.app.executeConfirmModal("");
    EXPECT_FALSE(confirmed);
}

// The vault text with another company name, as another program would write it.
std::string renamedVault(const std::filesystem::path& file, const std::string& name)
{
    auto data = util::jsonParse(readText(file));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(data && data->is_object());
    (*data)["config"]["name"] = name;
    return util::jsonStringify(*data);
}

TEST(ExternalChange, ReloadsAnotherProgramsWriteButNotOurOwn)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    auto vaultFile = dir / "vault.json";

    // Our own save fires the watch too; it must not reload (memory holds a newer, unsaved name).
    s.app.state().config["name"] = "Saved";
    s.app.saveState();
    s.settle();
    s.app.state().config["name"] = "Only in memory";
    s.host.fileChanged(vaultFile);
    s.host.advance(1000);
    s.settle();
    EXPECT_EQ(util::str(s.app.state().config, "name"), "Only in memory");

    // Another program's write: the reload is due 400 ms after the change. At 399 ms the memory is
    // untouched; at 400 ms the file's name is loaded.
    test::writeText(vaultFile, renamedVault(vaultFile, "Written elsewhere"));
    s.host.fileChanged(vaultFile);
    s.host.advance(399);
    s.settle();
    EXPECT_EQ(util::str(s.app.state().config, "name"), "Only in memory") << "the reload waits for the writes to settle";
    s.host.advance(1);
    s.settle();
    EXPECT_EQ(util::str(s.app.state().config, "name"), "Written elsewhere");
    EXPECT_FALSE(s.app.state().externalChange);
    // The reload re-renders on its own; the test calls no render before reading the last html.
    EXPECT_NE(s.host.lastHtml().find("Written elsewhere"), std::string::npos)
        << "the page is re-rendered without being asked";
}

TEST(ExternalChange, WaitsWhileTheUserEdits)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    auto vaultFile = dir / "vault.json";
    // While a draft is dirty, the reload stays put off even after 400 + 2 × 2,500 = 5,400 ms. Once
    // the flag is cleared, a further 2,500 ms is enough for it to happen.
    s.app.ui().draftDirty = true;
    test::writeText(vaultFile, renamedVault(vaultFile, "Written elsewhere"));
    s.host.fileChanged(vaultFile);
    s.host.advance(400 + 2 * 2500);
    s.settle();
    EXPECT_NE(util::str(s.app.state().config, "name"), "Written elsewhere");
    s.app.ui().draftDirty = false;
    s.host.advance(2500);
    s.settle();
    EXPECT_EQ(util::str(s.app.state().config, "name"), "Written elsewhere");
}

TEST(ExternalChange, UnreadableChangeShowsTheBannerAndStopsSaving)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    auto vaultFile = dir / "vault.json";
    // The repaired text is built while the file is still readable, because renamedVault reads the
    // current file.
    std::string good = renamedVault(vaultFile, "Repaired elsewhere");

    // An unreadable external change sets the flag that shows the reload banner, and from then on
    // saves leave the file alone.
    test::writeText(vaultFile, "{half a vault");
    s.host.fileChanged(vaultFile);
    s.host.advance(400);
    s.settle();
    ASSERT_TRUE(s.app.state().externalChange);
    EXPECT_NE(s.html().find(s.app.t("save.reload")), std::string::npos);
    s.app.state().config["name"] = "Must not overwrite";
    s.app.saveState();
    s.settle();
    EXPECT_EQ(readText(vaultFile), "{half a vault");

    // A readable write clears the banner and loads the new data.
    test::writeText(vaultFile, good);
    s.host.fileChanged(vaultFile);
    s.host.advance(400);
    s.settle();
    EXPECT_FALSE(s.app.state().externalChange);
    EXPECT_EQ(util::str(s.app.state().config, "name"), "Repaired elsewhere");
    EXPECT_EQ(s.html().find(s.app.t("save.reload")), std::string::npos);
}

TEST(ExternalChange, IgnoredWhileLocked)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protect(s, "15");
    s.app.hooks().lockNow(s.app);
    s.settle();
    auto vaultFile = dir / "vault.json";
    // A space is appended to the encrypted file; while the app is locked the change is neither
    // loaded nor flagged, and it is not flagged after the unlock either.
    test::writeText(vaultFile, readText(vaultFile) + " ");
    s.host.fileChanged(vaultFile);
    s.host.advance(400);
    s.settle();
    EXPECT_TRUE(s.app.state().locked);
    EXPECT_FALSE(s.app.state().externalChange);
    s.submit("lock.unlock", { { "password", "correct-horse" } });
    EXPECT_FALSE(s.app.state().locked);
    EXPECT_FALSE(s.app.state().externalChange);
}

TEST(StrengthMeter, PatchesOnlyTheNamedMeter)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    s.event("goto", { { "view", "settings" } });
    s.event("settings.tab", { { "tab", "security" } });
    s.event("sec.mode", { { "mode", "create" } });
    EXPECT_NE(s.html().find("pw-meter-create"), std::string::npos);
    // Sent messages are cleared so that the first one after the input is the meter's reply.
    s.host.sent.clear();
    s.app.handleEvent(Json { { "type", "input" }, { "action", "sec.meter" },
        { "args", { { "meter", "pw-meter-create" } } }, { "value", "Abcdefghij1!" } });
    ASSERT_FALSE(s.host.sent.empty());
    const Json& patch = s.host.sent.front()["patch"];
    ASSERT_TRUE(patch.contains("pw-meter-create"));
    std::string meter = patch["pw-meter-create"].get<std::string>();
    // "Abcdefghij1!" is the password-strength table's top case, score 5 and level strong.
    EXPECT_NE(meter.find("data-score=\"5\""), std::string::npos) << meter;
    EXPECT_NE(meter.find(s.app.t("sec.pw_strong")), std::string::npos);
    EXPECT_EQ(s.host.lastRender(), nullptr) << "typing must not re-render the form";

    s.host.sent.clear();
    // "app" is not a meter id, so this input must send nothing at all.
    s.app.handleEvent(
        Json { { "type", "input" }, { "action", "sec.meter" }, { "args", { { "meter", "app" } } }, { "value", "x" } });
    EXPECT_TRUE(s.host.sent.empty()) << "only the meters may be patched";
}

}

// The language picked on the first-run screen is the one the next start shows, even when the app closed before
// "Start" created any data.
TEST(FirstRun, ChosenLanguageSurvivesARestartBeforeStart)
{
    test::TempDir dir;
    {
        test::VaultSession s(dir.path());
        ASSERT_TRUE(s.app.state().config.is_null());
        // Choosing a language before setup changes the language but creates no config and no vault
        // file.
        s.event("setLang", { { "code", "fr" } });
        EXPECT_EQ(s.app.state().lang, "fr");
        EXPECT_TRUE(s.app.state().config.is_null());
    }
    test::VaultSession again(dir.path());
    EXPECT_EQ(again.app.state().lang, "fr");
    EXPECT_TRUE(again.app.state().config.is_null()) << "choosing a language is not starting";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.json"));
}

// A first start follows the browser's language (a remote browser on --serve), until the user picks one.
TEST(FirstRun, BrowserLanguageChoosesUntilTheUserDoes)
{
    test::TempDir dir;
    // Sends the page's load event carrying the browser's preferred languages, then settles.
    auto load = [](test::VaultSession& s, Json languages) {
        s.app.handleEvent(Json { { "type", "loaded" }, { "languages", std::move(languages) } });
        s.settle();
    };
    {
        test::VaultSession s(dir.path());
        load(s, Json::array({ "fr-CH", "de" }));
        // "fr-CH" is the first preference and leads to the base language "fr".
        EXPECT_EQ(s.app.state().lang, "fr");
        EXPECT_NE(s.host.lastHtml().find(s.app.t("setup.start_btn")), std::string::npos);
        // The user's own choice is stored and outranks the browser at the next start.
        s.event("setLang", { { "code", "es" } });
    }
    test::VaultSession again(dir.path());
    load(again, Json::array({ "de-CH" }));
    EXPECT_EQ(again.app.state().lang, "es") << "the user's choice beats the browser";
}

namespace {

Json lastToast(const VaultSession& s)
{
    // The most recent toast, or a null Json when there is none.
    auto toasts = s.host.toasts();
    return toasts.empty() ? Json() : toasts.back();
}

// "Key copied" was said whatever happened to the copy; the key now goes to the clipboard through the host, and a
// refused copy is said.
TEST(RecoveryKeyDialog, CopySaysWhetherTheKeyReachedTheClipboard)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    s.app.completeSetup();
    s.settle();
    s.submit("sec.enable", { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", "15" } });
    ASSERT_NE(s.html().find("recovery-key-dialog"), std::string::npos);
    s.event("rk.copy");
    ASSERT_EQ(s.host.clipboard.size(), 1u);
    // 31 characters, the same length as the grouped key written out further down: five groups of
    // five, one more character, and five dashes.
    EXPECT_EQ(s.host.clipboard[0].text.size(), 31u);
    EXPECT_NE(s.html().find(s.host.clipboard[0].text), std::string::npos) << "the key shown is the key copied";
    // Only plain text goes to the clipboard; the html part stays empty.
    EXPECT_TRUE(s.host.clipboard[0].html.empty());
    EXPECT_EQ(util::str(lastToast(s), "message"), s.app.t("rk.copied"));

    // With the clipboard refusing, an error toast is shown and nothing new is recorded.
    s.host.clipboardFails = true;
    s.event("rk.copy");
    EXPECT_EQ(util::str(lastToast(s), "message"), s.app.t("rk.copy_failed"));
    EXPECT_EQ(util::str(lastToast(s), "kind"), "err");
    EXPECT_EQ(s.host.clipboard.size(), 1u);
}

// Unlocking found the primary damaged and opened the intact copy in the store's mirror: the data was rescued, and
// the user was never told.
TEST(Unlock, ARescueCopyIsAnnounced)
{
    test::TempDir dir;
    {
        VaultSession s(dir.path());
        protect(s, "15");
        s.app.hooks().lockNow(s.app);
        s.settle();
    }
    // Still an envelope, but its ciphertext no longer authenticates.
    Json envelope = *util::jsonParse(readText(dir / "vault.json"));
    std::string data = envelope["d"].get<std::string>();
    // Swapping one character between 'A' and 'B' always changes it, so the file still parses as an
    // envelope while its ciphertext no longer checks out.
    data[10] = data[10] == 'A' ? 'B' : 'A';
    envelope["d"] = data;
    test::writeText(dir / "vault.json", envelope.dump());

    VaultSession again(dir.path());
    ASSERT_TRUE(again.app.state().locked);
    again.submit("lock.unlock", { { "password", "correct-horse" } });
    ASSERT_FALSE(again.app.state().locked);
    EXPECT_EQ(util::str(lastToast(again), "message"), again.app.t("recovery.auto_recovered"));
    EXPECT_EQ(util::str(lastToast(again), "kind"), "warn");
    // The flag is cleared once the warning is shown, and the damaged file is kept as
    // vault.corrupt.json.
    EXPECT_FALSE(again.app.state().autoRecovered) << "announced once";
    EXPECT_TRUE(std::filesystem::exists(dir / "vault.corrupt.json"));
}

// A vault written with fewer than 600,000 derivation rounds is raised at unlock; its recovery key cannot come along.
// That used to happen silently: the key simply stopped working.
TEST(Unlock, ALostRecoveryKeyIsSaidAndANewOneOffered)
{
    // The same old vault is tried with and without a recovery key; only the first should hear that
    // the key is gone.
    for (bool hadRecoveryKey : { true, false }) {
        SCOPED_TRACE(hadRecoveryKey ? "with a recovery key" : "without one");
        test::TempDir dir;
        {
            model::State state;
            state.config = model::DEFAULT_CONFIG();
            state.config["name"] = "Alpenblick AG";
            state.config["recoveryKeyAt"] = hadRecoveryKey ? Json("2024-05-01T08:00:00.000Z") : Json(nullptr);
            // A vault is built with the lowest allowed iteration count, both for the password wrap
            // and, when present, for the recovery-key wrap.
            auto dek = protection::generateDek();
            Json wraps { { "pw",
                protection::wrapDek(
                    dek, protection::SecureText::fromText("correct-horse"), protection::KDF_ITER_MIN) } };
            if (hadRecoveryKey)
                wraps["rk"] = protection::wrapDek(
                    dek, protection::normalizeRecoveryKey("ABCDE-FGHJK-MNPQR-STVWX-YZ012-3"), protection::KDF_ITER_MIN);
            test::writeText(dir / "vault.json",
                protection::encryptV2(model::serializeVault(state), dek, wraps, protection::KDF_ITER_MIN));
        }
        VaultSession s(dir.path());
        s.submit("lock.unlock", { { "password", "correct-horse" } });
        ASSERT_FALSE(s.app.state().locked);
        std::string page = s.html();
        // The notice about the dropped key appears only when the vault had one.
        EXPECT_EQ(page.find(s.app.t("rk.dropped_body")) != std::string::npos, hadRecoveryKey);
        if (!hadRecoveryKey)
            continue;
        // The offer makes a new key at once, shown once as always.
        s.event("confirm.ok");
        EXPECT_NE(s.html().find("recovery-key-dialog"), std::string::npos);
        auto stored = *util::jsonParse(readText(dir / "vault.json"));
        EXPECT_TRUE(stored["w"]["rk"].is_object());
        EXPECT_EQ(stored["kdf"]["iter"], protection::PBKDF2_ITER_V2);
        EXPECT_TRUE(s.app.state().config["recoveryKeyAt"].is_string());
    }
}

}
