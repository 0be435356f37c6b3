/*
 * End-to-end tests of password protection on a real data folder: enabling, locking, unlocking by
 * password or recovery key, migration of the legacy format, raising low KDF counts, rescue from
 * copies, and the rule that no plain vault text survives. The App fixture bundles a temporary
 * folder, a file layer that can inject read errors, a key-value store and the vault over them,
 * plus model state and the key-holding Session. Unlock follows the app's two-step path: an
 * unlock...Core call works against the vault and returns an UnlockOutcome, then applyUnlock moves
 * it into state and session, and a save follows only when the outcome asks for one.
 */
#include <gtest/gtest.h>

#include "../storage/storage_test_support.h"
#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/access.h"
#include "core/util/text.h"

using namespace fenira;
using namespace fenira::protection;
using fenira::test::readText;
using fenira::test::TempDir;
using fenira::test::writeText;

namespace {

const storage::NormalizeContext kContext { "", 1765000000000 };
// A client name searched for in every file and store value; finding it means vault text lies there
// unencrypted.
constexpr const char* kMarker = "SECRET-CLIENT-MARKER";

SecureText text(std::string_view value) { return SecureText::fromText(value); }

// The app's side of one data folder: state, keys, vault.
struct App {
    TempDir dir;
    test::FaultyFileAccess files;
    // Members initialise in declaration order: dir exists before the store opens inside it, and
    // files and store exist before vault binds to them.
    std::unique_ptr<storage::KeyValueStore> store = test::openStore(dir.path());
    storage::Vault vault { dir.path(), files, *store };
    model::State state;
    Session session;

    App()
    {
        state.config = Json { { "name", "Muster GmbH" } };
        state.clients = Json::array({ Json { { "id", "c1" }, { "name", kMarker } } });
    }
    // Saves through the session's sealer, so whether the write is encrypted depends on the keys
    // the session holds.
    storage::SaveOutcome save() { return storage::saveStateSync(state, vault, session.sealer()); }
    void enableProtection(std::string_view password)
    {
        // Keys are applied to state and session, then saved at once; calling it a second time
        // changes the password.
        applyPasswordKeys(state, session, makePasswordKeys(session.keys().get(), text(password), 1000));
        ASSERT_EQ(save(), storage::SaveOutcome::Saved);
    }
    UnlockStatus unlock(std::string_view password, UnlockOutcome* seen = nullptr)
    {
        KdfCache cache;
        // A fresh cache per call, so each unlock really derives.
        auto outcome = unlockWithPasswordCore(vault, text(password), 2000, cache);
        if (seen)
            *seen = outcome;
        // Read before the move, since outcome is no longer usable once applyUnlock takes it.
        bool needsSave = outcome.needsSave;
        auto status = applyUnlock(state, session, std::move(outcome), kContext);
        // Only a successful unlock that asks for it writes; otherwise an unlock leaves the files
        // as they were.
        if (status == UnlockStatus::Ok && needsSave) {
            EXPECT_EQ(save(), storage::SaveOutcome::Saved);
        }
        return status;
    }
    // Fresh start of the app on the same folder.
    void restart()
    {
        state = model::State {};
        session.clear();
        // Loads from disk as at launch; an encrypted vault comes up locked.
        storage::loadState(state, vault, kContext, "");
    }
    // No file and no store value may hold the vault in plain text.
    void expectNoPlainText()
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            // store.db files are skipped because the store is checked by key below.
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with("store.db"))
                continue;
            EXPECT_EQ(readText(entry.path()).find(kMarker), std::string::npos) << entry.path();
        }
        // Both the mirror key and the quarantine key of the store must be free of the marker, or
        // absent.
        for (const char* key : { storage::STORAGE_KEY, storage::VAULT_CORRUPT_KEY }) {
            auto value = store->get(key);
            EXPECT_TRUE(!value || value->find(kMarker) == std::string::npos) << key;
        }
    }
};

TEST(Protection, EnableLockUnlock)
{
    App app;
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved); // plain first
    app.enableProtection("pw-123456");
    // Enabling protection after a plain save must replace the plain primary with an envelope.
    EXPECT_TRUE(isEncrypted(readText(app.dir / "vault.json")));
    app.expectNoPlainText();

    EXPECT_TRUE(lockApp(app.state, app.session));
    EXPECT_TRUE(app.state.locked);
    EXPECT_TRUE(app.state.clients.empty());
    EXPECT_FALSE(app.session.keys());
    // A save after the lock writes nothing.
    std::string before = readText(app.dir / "vault.json");
    EXPECT_EQ(app.save(), storage::SaveOutcome::SkippedLocked);
    EXPECT_EQ(readText(app.dir / "vault.json"), before);

    // A wrong password keeps the app locked; the right one brings the marker client back.
    EXPECT_EQ(app.unlock("wrong-password"), UnlockStatus::Wrong);
    EXPECT_TRUE(app.state.locked);
    EXPECT_EQ(app.unlock("pw-123456"), UnlockStatus::Ok);
    EXPECT_FALSE(app.state.locked);
    EXPECT_EQ(util::str(app.state.clients[0], "name"), kMarker);
    EXPECT_EQ(readText(app.dir / "vault.json"), before); // unlocking writes nothing
}

TEST(Protection, StartsLockedAndReadErrorIsNotAWrongPassword)
{
    App app;
    app.enableProtection("pw-123456");
    app.restart();
    EXPECT_TRUE(app.state.locked);
    EXPECT_TRUE(app.state.isEncrypted);
    // All three sources are cut off: the primary read fails, and the store mirror and the .bak are
    // removed. With nothing readable the result must be ReadError, never Wrong.
    app.files.readErrors = { "vault.json" };
    app.store->remove(storage::STORAGE_KEY);
    std::filesystem::remove(app.dir / "vault.json.bak");
    EXPECT_EQ(app.unlock("pw-123456"), UnlockStatus::ReadError);
}

// After a password change the previous generation still opens with the old password. That must not undo
// the change: the old password is wrong, the newer primary stays.
TEST(Protection, OldPasswordAfterAChangeIsWrong)
{
    App app;
    app.enableProtection("old-password");
    app.enableProtection("new-password");
    std::string primary = readText(app.dir / "vault.json");
    lockApp(app.state, app.session);
    UnlockOutcome seen;
    EXPECT_EQ(app.unlock("old-password", &seen), UnlockStatus::Wrong);
    // The primary is neither rewritten nor quarantined.
    EXPECT_EQ(readText(app.dir / "vault.json"), primary);
    EXPECT_FALSE(std::filesystem::exists(app.dir / "vault.corrupt.json"));
    EXPECT_EQ(app.unlock("new-password"), UnlockStatus::Ok);
}

TEST(Protection, DamagedPrimaryIsRescuedFromAnEncryptedCopy)
{
    App app;
    app.enableProtection("pw-123456");
    // A second save pushes an encrypted generation into vault.json.bak for the rescue.
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    lockApp(app.state, app.session);
    std::string good = readText(app.dir / "vault.json");
    // The last 30 characters are replaced with junk, so the primary no longer opens; with the
    // mirror removed the .bak is the only good copy.
    writeText(app.dir / "vault.json", good.substr(0, good.size() - 30) + "AAAA\"}");
    app.store->remove(storage::STORAGE_KEY);
    UnlockOutcome seen;
    EXPECT_EQ(app.unlock("pw-123456", &seen), UnlockStatus::Ok);
    EXPECT_TRUE(seen.restoredFromCopy);
    EXPECT_EQ(seen.source, storage::Source::Bak);
    EXPECT_TRUE(app.state.autoRecovered);
    // The damaged primary is kept aside in vault.corrupt.json while the data comes from the copy.
    EXPECT_TRUE(std::filesystem::exists(app.dir / "vault.corrupt.json"));
    EXPECT_TRUE(isEncrypted(readText(app.dir / "vault.json")));
    EXPECT_EQ(util::str(app.state.clients[0], "name"), kMarker);
}

TEST(Protection, V1IsMigratedAndTheOldGenerationKept)
{
    App app;
    // A password-only envelope written straight to disk, in the legacy format.
    writeText(app.dir / "vault.json", encrypt(model::serializeVault(app.state), text("legacy-pw")));
    app.restart();
    ASSERT_TRUE(app.state.locked);
    UnlockOutcome seen;
    EXPECT_EQ(app.unlock("legacy-pw", &seen), UnlockStatus::Ok);
    EXPECT_TRUE(seen.needsSave);
    auto primary = *parseEnc(readText(app.dir / "vault.json"));
    // The primary is rewritten in the wrapped-key format at the standard count, while the .bak
    // keeps the legacy generation.
    EXPECT_EQ(primary["v"], 2);
    EXPECT_EQ(primary["kdf"]["iter"], PBKDF2_ITER_V2);
    EXPECT_EQ((*parseEnc(readText(app.dir / "vault.json.bak")))["v"], 1);
    lockApp(app.state, app.session);
    EXPECT_EQ(app.unlock("legacy-pw"), UnlockStatus::Ok);
}

TEST(Protection, RecoveryKeyFlows)
{
    App app;
    app.enableProtection("pw-123456");
    // Recovery keys are wrapped around the session's current DEK, so they open the vault
    // independently of the password.
    auto made = makeRecoveryKeys(app.session.keys().get(), 3000);
    ASSERT_TRUE(made);
    std::string shown(made->displayKey.view());
    applyRecoveryKeys(app.state, app.session, made->keys, 3000);
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    EXPECT_TRUE(app.state.config["recoveryKeyAt"].is_string());

    // The recovery key survives a password change.
    app.enableProtection("second-password");
    lockApp(app.state, app.session);
    // Typed lowercase and without dashes; the recovery path normalises it.
    std::string typed = util::toLowerAscii(shown);
    std::erase(typed, '-');
    KdfCache cache;
    auto outcome = unlockWithRecoveryCore(app.vault, typed, 4000, cache);
    ASSERT_EQ(outcome.status, UnlockStatus::Ok);
    EXPECT_EQ(applyUnlock(app.state, app.session, std::move(outcome), kContext), UnlockStatus::Ok);
    // A recovery unlock leaves no password in the session: it holds the DEK, but the app must
    // force a new password.
    EXPECT_TRUE(app.state.forcePasswordReset);
    EXPECT_FALSE(app.session.hasPassword());
    EXPECT_TRUE(app.session.hasDek());

    // A new key replaces the old one.
    auto again = makeRecoveryKeys(app.session.keys().get(), 5000);
    applyRecoveryKeys(app.state, app.session, again->keys, 5000);
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    lockApp(app.state, app.session);
    KdfCache second;
    // After the new key is applied and saved, the old key is Wrong and only the new one opens.
    EXPECT_EQ(unlockWithRecoveryCore(app.vault, shown, 6000, second).status, UnlockStatus::Wrong);
    EXPECT_EQ(unlockWithRecoveryCore(app.vault, std::string(again->displayKey.view()), 6000, second).status,
        UnlockStatus::Ok);
}

TEST(Protection, VaultWithoutRecoveryWrapAnswersNoRk)
{
    App app;
    app.enableProtection("pw-123456");
    lockApp(app.state, app.session);
    KdfCache cache;
    // The vault has only a password wrap, so any recovery key gives NoRecoveryKey, not Wrong.
    EXPECT_EQ(unlockWithRecoveryCore(app.vault, "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA-A", 1, cache).status,
        UnlockStatus::NoRecoveryKey);
}

TEST(Protection, PlainVaultFoundAtUnlockSwitchesProtectionOff)
{
    App app;
    app.enableProtection("pw-123456");
    lockApp(app.state, app.session);
    App plain;
    // A plain vault from a second fixture replaces the encrypted primary.
    writeText(app.dir / "vault.json", model::serializeVault(plain.state));
    UnlockOutcome seen;
    // Any password is accepted because there is nothing to decrypt; the outcome is flagged plain
    // and protection is switched off.
    EXPECT_EQ(app.unlock("anything", &seen), UnlockStatus::Ok);
    EXPECT_TRUE(seen.plain);
    EXPECT_FALSE(app.state.isEncrypted);
    EXPECT_FALSE(app.state.locked);
}

TEST(Protection, RemovePasswordWritesPlainText)
{
    App app;
    app.enableProtection("pw-123456");
    applyRemovePassword(app.state, app.session);
    EXPECT_EQ(app.save(), storage::SaveOutcome::Saved);
    EXPECT_FALSE(isEncrypted(readText(app.dir / "vault.json")));
    // Removing the password also clears the recovery key record, and with no protection lockApp
    // has nothing to lock.
    EXPECT_TRUE(app.state.config["recoveryKeyAt"].is_null());
    EXPECT_FALSE(lockApp(app.state, app.session));
}

TEST(Protection, ProtectedButNoKeyNeverWritesPlainText)
{
    App app;
    app.enableProtection("pw-123456");
    std::string before = readText(app.dir / "vault.json");
    // Keys are gone while the state still says protected.
    app.session.clear();
    // The save refuses instead of falling back to plain text, marks saveFailed and leaves the
    // envelope as it was.
    EXPECT_EQ(app.save(), storage::SaveOutcome::NoKeyInMemory);
    EXPECT_TRUE(app.state.saveFailed);
    EXPECT_EQ(readText(app.dir / "vault.json"), before);
}

// A low count adopted from a file is never written again: the password wrap is renewed at the standard count.
TEST(Protection, LowIterationCountIsRaised)
{
    App app;
    SecureBytes dek = generateDek();
    Json wraps = { { "pw", wrapDek(dek, text("pw-123456"), KDF_ITER_MIN) } };
    // Sealed at KDF_ITER_MIN, below the standard count, so the unlock must ask for a save.
    writeText(app.dir / "vault.json", encryptV2(model::serializeVault(app.state), dek, wraps, KDF_ITER_MIN));
    app.restart();
    UnlockOutcome seen;
    ASSERT_EQ(app.unlock("pw-123456", &seen), UnlockStatus::Ok);
    EXPECT_TRUE(seen.needsSave);
    auto primary = *parseEnc(readText(app.dir / "vault.json"));
    EXPECT_EQ(primary["kdf"]["iter"], PBKDF2_ITER_V2);
    lockApp(app.state, app.session);
    EXPECT_EQ(app.unlock("pw-123456"), UnlockStatus::Ok);
}

// Raising a low count renews the password wrap only; a recovery key made with the old count stops working, and
// the outcome says so, so the app can tell the user and offer a new key. Without a recovery key nothing is lost.
TEST(Protection, RaisingTheCountReportsALostRecoveryKey)
{
    for (bool withRecoveryKey : { true, false }) {
        SCOPED_TRACE(withRecoveryKey ? "with a recovery key" : "without one");
        App app;
        // The config record is set to match whether an rk wrap exists.
        app.state.config["recoveryKeyAt"] = withRecoveryKey ? Json("2024-01-01T00:00:00.000Z") : Json(nullptr);
        SecureBytes dek = generateDek();
        Json wraps = { { "pw", wrapDek(dek, text("pw-123456"), KDF_ITER_MIN) } };
        if (withRecoveryKey)
            wraps["rk"] = wrapDek(dek, normalizeRecoveryKey("ABCDE-FGHJK-MNPQR-STVWX-YZ012-3"), KDF_ITER_MIN);
        writeText(app.dir / "vault.json", encryptV2(model::serializeVault(app.state), dek, wraps, KDF_ITER_MIN));
        app.restart();
        UnlockOutcome seen;
        ASSERT_EQ(app.unlock("pw-123456", &seen), UnlockStatus::Ok);
        EXPECT_EQ(seen.recoveryKeyDropped, withRecoveryKey);
        EXPECT_TRUE(util::field(app.state.config, "recoveryKeyAt").is_null());
        // After the save, w holds no rk object in either case.
        EXPECT_FALSE(util::field((*parseEnc(readText(app.dir / "vault.json")))["w"], "rk").is_object());
    }
}

// The primary could not be read (an interrupted write left it empty) and the store's mirror stood in for it: the
// data came from a rescue copy, which the app announces.
TEST(Protection, MirrorReadForADamagedPrimaryCountsAsARescue)
{
    App app;
    app.enableProtection("pw-123456");
    lockApp(app.state, app.session);
    // The mirror must exist before the primary is emptied, or the test would not reach the mirror.
    ASSERT_TRUE(app.store->get(storage::STORAGE_KEY).has_value());
    writeText(app.dir / "vault.json", "");
    UnlockOutcome seen;
    EXPECT_EQ(app.unlock("pw-123456", &seen), UnlockStatus::Ok);
    EXPECT_EQ(seen.source, storage::Source::Mirror);
    EXPECT_TRUE(seen.restoredFromCopy);
    EXPECT_TRUE(app.state.autoRecovered);
    EXPECT_EQ(util::str(app.state.clients[0], "name"), kMarker);
}

TEST(Protection, OpenCurrentNeedsNoDerivationAndRefusesAnotherKey)
{
    App app;
    app.enableProtection("pw-123456");
    auto keys = app.session.keys();
    // Sealed with the session's DEK and its wraps, so it opens both with keys in memory and with
    // the password.
    auto sealed = encryptCurrent(keys.get(), "backup text");
    ASSERT_TRUE(sealed);
    KdfCache cache;
    EXPECT_EQ(openCurrent(keys.get(), *sealed, &cache).value(), "backup text");
    // No derivation: openCurrent decrypts with the DEK already held.
    EXPECT_EQ(cache.derivations(), 0);
    App other;
    other.enableProtection("pw-123456");
    // A second app with the same password has its own DEK, so its keys cannot open this text.
    EXPECT_FALSE(openCurrent(other.session.keys().get(), *sealed));
    EXPECT_TRUE(open(*sealed, text("pw-123456")));
}

// After enabling protection, through saves, a rescue and locks, no plain vault text is left anywhere.
TEST(ProtectionInvariant, NoPlainTextAfterProtection)
{
    App app;
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    // Plain copies are planted in the quarantine file, the store's corrupt key and a stray
    // divergent file, besides the primary and .bak from the two saves.
    app.vault.quarantine(model::serializeVault(app.state));
    app.store->set(storage::VAULT_CORRUPT_KEY, model::serializeVault(app.state));
    writeText(app.dir / "vault.divergente.json", model::serializeVault(app.state));
    app.enableProtection("pw-123456");
    app.expectNoPlainText();
    for (int i = 0; i < 3; ++i) {
        app.state.clients[0]["n"] = i;
        ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    }
    lockApp(app.state, app.session);
    std::string good = readText(app.dir / "vault.json");
    // A primary with marker and version but no payload forces the unlock below to rescue from a
    // copy.
    writeText(app.dir / "vault.json", "{\"__enc\":1,\"v\":2,\"i\":\"AAAA\"}");
    ASSERT_EQ(app.unlock("pw-123456"), UnlockStatus::Ok);
    ASSERT_EQ(app.save(), storage::SaveOutcome::Saved);
    lockApp(app.state, app.session);
    // The rescue and the save after it must not bring plain text back.
    app.expectNoPlainText();
}

}

namespace {

// The worker prepares the data; the UI thread's applyUnlock only moves it in, and the text is wiped.
TEST(PrepareUnlock, ParsesOffTheUiThreadAndWipesTheText)
{
    App app;
    app.enableProtection("correct-horse");
    app.restart();
    KdfCache cache;
    auto outcome = unlockWithPasswordCore(app.vault, text("correct-horse"), 2000, cache);
    ASSERT_EQ(outcome.status, UnlockStatus::Ok);
    // Runs the parse that a worker thread would run; it keeps the parsed state in prepared and
    // empties plaintext.
    prepareUnlock(outcome, kContext);
    ASSERT_TRUE(outcome.prepared.has_value());
    EXPECT_TRUE(outcome.plaintext.empty());
    EXPECT_EQ(util::str(outcome.prepared->clients[0], "name"), kMarker);
    EXPECT_EQ(applyUnlock(app.state, app.session, std::move(outcome), kContext), UnlockStatus::Ok);
    EXPECT_EQ(util::str(app.state.clients[0], "name"), kMarker);
    EXPECT_FALSE(app.state.locked);
}

TEST(PrepareUnlock, AnOpenedTextThatDoesNotLoadIsWrongAndChangesNothing)
{
    UnlockOutcome outcome;
    outcome.status = UnlockStatus::Ok;
    // Valid JSON whose config and clients have the wrong types, so it cannot load as state.
    outcome.plaintext = R"({"config":"not an object","clients":7})";
    prepareUnlock(outcome, kContext);
    // A text that opens but does not load is Wrong, and applyUnlock then leaves the state locked.
    EXPECT_EQ(outcome.status, UnlockStatus::Wrong);
    model::State state;
    state.locked = true;
    Session session;
    EXPECT_EQ(applyUnlock(state, session, std::move(outcome), kContext), UnlockStatus::Wrong);
    EXPECT_TRUE(state.locked);
}

}
