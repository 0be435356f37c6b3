/*
 * Tests full restores and their undo. readRestoreText turns backup text into data or a refusal,
 * opening sealed text with keys in memory or a typed secret. applyRestore then replaces the data
 * while this installation's security settings stay, and returns an undo record. applyUndo and
 * undoCounts read that record, either a whole snapshot or a selective one. UndoStore keeps the
 * latest record in memory and in UNDO_FILE, sealed when protected and dropped once UNDO_TTL_MS has
 * passed.
 */
#include <gtest/gtest.h>

#include "core/backup/backup_test_support.h"
#include "core/model/vault_payload.h"
#include "core/util/access.h"

using namespace fenira;
using namespace fenira::backup;

namespace {

// A fixed millisecond timestamp; the expiry checks add UNDO_TTL_MS to it.
constexpr std::int64_t NOW = 1'780'000'000'000;

// The installation being restored over. It has its own recovery time, sync account and key fields,
// plus a client with a sync revision, so the tests can see what a restore keeps and what an undo
// brings back.
model::State otherInstallation()
{
    model::State state;
    state.deviceId = "here";
    state.config = Json { { "name", "Local" }, { "recoveryKeyAt", 999 },
        { "sync", { { "enabled", true }, { "account", "local-account" } } }, { "bizKeyEnc", "local-enc" },
        { "bizPubKey", "local-pub" } };
    state.clients = Json::array({ { { "id", "L1" }, { "name", "Local client" }, { "_sync", { { "rev", "5.0" } } } } });
    state.invoices = Json::array({ { { "id", "LI" }, { "clientId", "L1" } } });
    state.services = Json::array({ { { "id", "LS" }, { "name", "Local service" } } });
    return state;
}

}

TEST(Restore, FullFattzReplacesDataButKeepsDeviceLocalSecurityState)
{
    auto source = test::sampleState();
    auto state = otherInstallation();
    // No keys and no password: a plain file needs neither.
    auto read = readRestoreText(fattzText(source, {}, NOW), nullptr, std::nullopt);
    ASSERT_TRUE(read.data);
    // The file name is passed along; the returned record has the format "json-backup".
    auto undo = applyRestore(state, *read.data, "backup.fattz", NOW);
    EXPECT_EQ(state.clients, source.clients);
    EXPECT_EQ(state.invoices, source.invoices);
    EXPECT_EQ(state.services, source.services);
    EXPECT_EQ(state.journal, source.journal);
    EXPECT_EQ(state.openings, source.openings);
    EXPECT_EQ(state.config["name"], "Muster GmbH");
    // This installation's security state stays.
    EXPECT_EQ(state.config["recoveryKeyAt"], 999);
    EXPECT_EQ(state.config["sync"]["account"], "local-account");
    EXPECT_EQ(state.config["bizKeyEnc"], "local-enc");
    EXPECT_EQ(state.config["bizPubKey"], "local-pub");
    EXPECT_EQ(undo["format"], "json-backup");
    // The snapshot in the undo record holds the clients from before the restore.
    EXPECT_EQ(undo["snapshot"], otherInstallation().clients);
}

TEST(Restore, DeviceStateAbsentHereIsNotTakenFromTheFile)
{
    auto state = otherInstallation();
    state.config.erase("recoveryKeyAt");
    state.config.erase("sync");
    // The file's recoveryKeyAt and sync are not taken over: device state absent here stays absent.
    auto read = readRestoreText(R"({"config":{"name":"F","recoveryKeyAt":1,"sync":{"enabled":true}}})", nullptr, {});
    ASSERT_TRUE(read.data);
    applyRestore(state, *read.data, "f.json", NOW);
    EXPECT_FALSE(state.config.contains("recoveryKeyAt"));
    EXPECT_FALSE(state.config.contains("sync"));
}

TEST(Restore, BackupJsonRules)
{
    auto state = otherInstallation();
    // Clients are replaced, the empty services keep the current catalogue, the missing invoices
    // stay, openings false becomes null, the budget object and lang are taken, and with no config
    // the name stays "Local".
    auto read = readRestoreText(
        R"({"clients":[{"id":"a","name":"A"}],"services":[],"openings":false,"budget":{"x":1},"lang":"de"})", nullptr,
        {});
    ASSERT_TRUE(read.data);
    applyRestore(state, *read.data, "b.json", NOW);
    EXPECT_EQ(state.clients.size(), 1u);
    EXPECT_EQ(state.services, otherInstallation().services); // an empty catalogue keeps the current one
    EXPECT_EQ(state.invoices, otherInstallation().invoices); // absent: untouched
    EXPECT_TRUE(state.openings.is_null());
    EXPECT_EQ(state.budget["x"], 1);
    EXPECT_EQ(state.lang, "de");
    EXPECT_EQ(state.config["name"], "Local");
}

TEST(Restore, RefusalsTable)
{
    struct Case {
        std::string text;
        RestoreRefusal refusal;
    };
    // A clients-only .fattz is refused; so are a non-object, an object with no data (even one with
    // lang), clients that are not an array, a config that is not an object, and text one byte over
    // MAX_RESTORE_BYTES.
    const Case cases[] = {
        { R"({"magic":"FATTZ","payload":{"clients":[{"id":"a","name":"A"}],"services":[]}})",
            RestoreRefusal::ClientsOnly },
        { "[1,2]", RestoreRefusal::Invalid },
        { "{}", RestoreRefusal::Invalid },
        { "not json", RestoreRefusal::Invalid },
        { R"({"lang":"de"})", RestoreRefusal::Invalid },
        { R"({"clients":{"a":1}})", RestoreRefusal::Invalid },
        { R"({"config":"x","clients":[]})", RestoreRefusal::Invalid },
        { std::string(MAX_RESTORE_BYTES + 1, ' '), RestoreRefusal::TooLarge },
    };
    for (const auto& c : cases) {
        auto read = readRestoreText(c.text, nullptr, {});
        EXPECT_FALSE(read.data) << c.text.substr(0, 40);
        ASSERT_TRUE(read.refusal) << c.text.substr(0, 40);
        EXPECT_EQ(*read.refusal, c.refusal) << c.text.substr(0, 40);
    }
    // Each refusal maps to a text key for the message shown to the user.
    EXPECT_EQ(refusalKey(RestoreRefusal::ClientsOnly), "backup.fattz_clients_only");
}

TEST(Restore, SealedBackupOpensWithTheKeysInMemoryOrTheSecret)
{
    auto source = test::sampleState();
    source.isEncrypted = true;
    auto recovery = protection::makeRecoveryKeys(test::passwordKeys().get(), 2000);
    ASSERT_TRUE(recovery);
    // Sealed with keys derived for recovery, so every route below has to reach the same data key.
    auto sealed = exportBackupText(source, recovery->keys.get(), NOW);
    ASSERT_TRUE(sealed);

    // Matching keys in memory open the file without asking; with no keys and no secret the result
    // is NeedsPassword, and a wrong secret gives WrongPassword.
    EXPECT_TRUE(readRestoreText(*sealed, recovery->keys.get(), {}).data);
    auto asked = readRestoreText(*sealed, nullptr, {});
    ASSERT_TRUE(asked.refusal);
    EXPECT_EQ(*asked.refusal, RestoreRefusal::NeedsPassword);
    auto wrong = readRestoreText(*sealed, nullptr, protection::SecureText::fromText("nope"));
    ASSERT_TRUE(wrong.refusal);
    EXPECT_EQ(*wrong.refusal, RestoreRefusal::WrongPassword);
    auto right = readRestoreText(*sealed, nullptr, protection::SecureText::fromText("correct horse"));
    ASSERT_TRUE(right.data);
    EXPECT_EQ(right.data->data["clients"], source.clients);
    // The recovery display key works in the password slot as well.
    auto byRecovery = readRestoreText(*sealed, nullptr, protection::SecureText(recovery->displayKey));
    ASSERT_TRUE(byRecovery.data);

    // The same password over a new data key (protection switched off and on again) opens without a question.
    auto newKeys = protection::makePasswordKeys(nullptr, protection::SecureText::fromText("correct horse"), 3000);
    EXPECT_TRUE(readRestoreText(*sealed, newKeys.get(), {}).data);
}

TEST(Undo, SnapshotUndoRestoresExactly)
{
    auto state = otherInstallation();
    state.config["sync"]["enabled"] = false;
    // The serialized vault is the yardstick: after the undo the whole state must match it byte for
    // byte.
    auto before = model::serializeVault(state);
    auto source = test::sampleState();
    // journalMeta is set so the restore visibly carries it (seq 41) and the undo visibly takes it
    // back.
    source.journalMeta = Json { { "seq", 41 }, { "reg", { { "2026", 41 } } } };
    auto read = readRestoreText(fattzText(source, {}, NOW), nullptr, {});
    ASSERT_TRUE(read.data);
    auto record = applyRestore(state, *read.data, "x.fattz", NOW);
    ASSERT_EQ(state.journalMeta["seq"], 41);
    ASSERT_NE(model::serializeVault(state), before);
    // A restore record is a snapshot record, not a selective one; its client count is the one
    // client it took away.
    EXPECT_FALSE(isSelective(record));
    EXPECT_EQ(undoCounts(record).clients, 1u);
    applyUndo(state, record, "here", NOW + 10);
    EXPECT_EQ(model::serializeVault(state), before);
}

TEST(Undo, SnapshotUndoLeavesDeletionMarkersWhileSyncIsOn)
{
    // Sync is on here, unlike in the exact-undo test above.
    auto state = otherInstallation(); // sync enabled
    auto read = readRestoreText(fattzText(test::sampleState(), {}, NOW), nullptr, {});
    ASSERT_TRUE(read.data);
    auto record = applyRestore(state, *read.data, "x.fattz", NOW);
    applyUndo(state, record, "here", NOW + 10);
    EXPECT_EQ(state.clients, otherInstallation().clients);
    std::set<std::string> marked;
    for (const auto& tombstone : state.tombstones)
        marked.insert(util::text(tombstone, "coll") + "/" + util::text(tombstone, "id"));
    // Every record that came in with the restore gets a marker named collection/id, while the
    // returning local client L1 gets none.
    for (const char* expected : { "clients/c1", "clients/c2", "invoices/i1", "invoices/i2", "services/s1",
             "accounts/acct-1000", "journal/je1" })
        EXPECT_TRUE(marked.contains(expected)) << expected;
    EXPECT_FALSE(marked.contains("clients/L1"));
}

TEST(Undo, SelectiveUndoRemovesOnlyWhatTheImportAdded)
{
    auto state = otherInstallation();
    state.clients.push_back({ { "id", "new1" }, { "name", "Imported" } });
    state.clients[0]["name"] = "Overwritten";
    state.invoices.push_back({ { "id", "newI" }, { "clientId", "new1" } });
    state.clients.push_back({ { "id", "after" }, { "name", "Typed after the import" } });
    // A hand-built selective record: the ids added, the earlier versions of the changed clients,
    // and the added invoice ids.
    Json record = { { "format", "fattz" }, { "addedClientIds", { "new1" } },
        { "changedClients", Json::array({ otherInstallation().clients[0] }) }, { "addedInvoiceIds", { "newI" } } };
    EXPECT_TRUE(isSelective(record));
    // Two clients: one added and one changed.
    EXPECT_EQ(undoCounts(record).clients, 2u);
    EXPECT_EQ(undoCounts(record).invoices, 1u);
    applyUndo(state, record, "here", NOW);
    ASSERT_EQ(state.clients.size(), 2u);
    EXPECT_EQ(state.clients[0], otherInstallation().clients[0]);
    EXPECT_EQ(state.clients[1]["id"], "after");
    EXPECT_EQ(state.invoices, otherInstallation().invoices);
    // Two markers, for new1 and newI, because sync is on in this installation.
    EXPECT_EQ(state.tombstones.size(), 2u);
}

TEST(UndoStore, PersistsLoadsExpiresAndRollsBack)
{
    test::TempDir dir;
    storage::PosixFileAccess files;
    auto store = storage::KeyValueStore::open(":memory:");
    ASSERT_TRUE(store);
    Json first = { { "format", "json-backup" }, { "snapshot", Json::array() } };
    Json second = { { "format", "fattz" }, { "addedClientIds", { "a" } } };
    {
        UndoStore undo(files, dir.path(), store->get());
        // replace returns the record it displaced; on the first call there is none.
        EXPECT_FALSE(undo.replace(first, false, {}, NOW));
        auto previous = undo.replace(second, false, {}, NOW);
        ASSERT_TRUE(previous);
        // The apply failed: the record before it comes back, on disk too.
        undo.restore(previous, false, {}, NOW);
        EXPECT_EQ(*undo.current(), first);
    }
    {
        UndoStore undo(files, dir.path(), store->get());
        // A new store over the same folder and key-value store reloads the record from disk while
        // it is still inside its lifetime.
        undo.load({}, NOW + 1000);
        ASSERT_TRUE(undo.current());
        EXPECT_EQ(*undo.current(), first);
    }
    {
        UndoStore undo(files, dir.path(), store->get());
        // At exactly UNDO_TTL_MS of age the record has expired: it is not loaded and its file is
        // removed.
        undo.load({}, NOW + UNDO_TTL_MS);
        EXPECT_FALSE(undo.current());
        EXPECT_FALSE(std::filesystem::exists(dir / UNDO_FILE));
    }
}

TEST(UndoStore, ProtectedRecordIsSealedAndWaitsForTheKeys)
{
    test::TempDir dir;
    storage::PosixFileAccess files;
    auto keys = test::passwordKeys();
    storage::SealFunction seal = [keys](std::string_view text) { return protection::encryptCurrent(keys.get(), text); };
    storage::OpenFunction open = [keys](std::string_view text) { return protection::openCurrent(keys.get(), text); };
    Json record = { { "format", "json-backup" }, { "snapshot", Json::array({ { { "name", "Secret AG" } } }) } };
    {
        UndoStore undo(files, dir.path(), nullptr);
        // Protected with a seal function: the file on disk is encrypted, and the key-value store
        // may be null.
        undo.replace(record, true, seal, NOW);
    }
    auto text = test::readText(dir / UNDO_FILE);
    ASSERT_TRUE(protection::isEncrypted(text));
    EXPECT_EQ(text.find("Secret"), std::string::npos);
    UndoStore locked(files, dir.path(), nullptr);
    // Loading without an open function loads nothing and leaves the file in place.
    locked.load({}, NOW);
    EXPECT_FALSE(locked.current());
    EXPECT_TRUE(std::filesystem::exists(dir / UNDO_FILE)); // kept for after the unlock
    locked.load(open, NOW);
    ASSERT_TRUE(locked.current());
    EXPECT_EQ(*locked.current(), record);

    // Protected without a key: memory only, and no older file is left to come back.
    UndoStore noKey(files, dir.path(), nullptr);
    // Protected but with no seal function, the record lives only in memory, and the earlier file
    // is deleted.
    noKey.replace(Json { { "format", "fattz" } }, true, {}, NOW);
    EXPECT_TRUE(noKey.current());
    EXPECT_FALSE(std::filesystem::exists(dir / UNDO_FILE));
}
