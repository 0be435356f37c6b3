/*
 * Tests the Vault over FaultyFileAccess and a real key-value store. A write keeps the newest
 * generation in vault.json and the previous one in vault.json.bak, and mirrors the text into the
 * store under STORAGE_KEY together with revision and mirror-time keys. Fault and crash injection
 * checks that a later reader still finds a whole generation. Read tests cover I/O errors that must
 * not look like absence, a newer mirror that differs from the file, candidate deduplication,
 * removal, detection of outside changes and the store's quota.
 */
#include <gtest/gtest.h>

#include "core/storage/storage.h"
#include "storage_test_support.h"

using namespace fenira;
using fenira::test::FaultyFileAccess;
using fenira::test::readText;
using fenira::test::TempDir;
using fenira::test::writeText;

namespace {

struct Fixture {
    TempDir dir;
    FaultyFileAccess files;
    std::unique_ptr<storage::KeyValueStore> store = test::openStore(dir.path());
    // The vault holds references to files and *store, so both are declared first and outlive it.
    storage::Vault vault { dir.path(), files, *store };
};

TEST(VaultWrite, KeepsThePreviousGeneration)
{
    Fixture f;
    ASSERT_TRUE(f.vault.write("one"));
    ASSERT_TRUE(f.vault.write("two"));
    // Three writes show the rotation: after "three" the backup holds "two", and "one" is gone.
    ASSERT_TRUE(f.vault.write("three"));
    EXPECT_EQ(readText(f.dir / "vault.json"), "three");
    EXPECT_EQ(readText(f.dir / "vault.json.bak"), "two");
    EXPECT_EQ(f.store->get(storage::STORAGE_KEY), "three");
    EXPECT_TRUE(f.store->get(storage::VAULT_REV_KEY).has_value());
    EXPECT_TRUE(f.store->get(storage::VAULT_MIRRORAT_KEY).has_value());
    // No temporary file stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("vault.json.tmp-")) << entry.path();
}

TEST(VaultWrite, FallsBackToRenameWithoutHardLinks)
{
    Fixture f;
    // Without hard links the previous generation must still reach the backup, through rename.
    f.files.linkFails = true;
    ASSERT_TRUE(f.vault.write("one"));
    ASSERT_TRUE(f.vault.write("two"));
    EXPECT_EQ(readText(f.dir / "vault.json"), "two");
    EXPECT_EQ(readText(f.dir / "vault.json.bak"), "one");
}

TEST(VaultWrite, MirrorWithdrawnWhenTheQuotaIsExceededAndRestoredLater)
{
    Fixture f;
    // A 200-byte quota is smaller than the 400-byte text, so the mirror cannot fit: the file is
    // written, the mirror and its time are withdrawn, VAULT_ONDISK_KEY "1" records that the vault
    // lives only on disk, and the revision key stays.
    f.store->setQuota(200);
    std::string big(400, 'x');
    ASSERT_TRUE(f.vault.write(big));
    EXPECT_EQ(readText(f.dir / "vault.json"), big);
    EXPECT_FALSE(f.store->get(storage::STORAGE_KEY).has_value());
    EXPECT_FALSE(f.store->get(storage::VAULT_MIRRORAT_KEY).has_value());
    EXPECT_EQ(f.store->get(storage::VAULT_ONDISK_KEY), "1");
    EXPECT_TRUE(f.store->get(storage::VAULT_REV_KEY).has_value());

    // Text that fits again restores the mirror and clears the on-disk marker.
    ASSERT_TRUE(f.vault.write("small"));
    EXPECT_EQ(f.store->get(storage::STORAGE_KEY), "small");
    EXPECT_FALSE(f.store->get(storage::VAULT_ONDISK_KEY).has_value());
}

struct FaultCase {
    const char* name;
    // A plain function pointer works because the lambdas capture nothing, which lets the table be
    // constexpr.
    void (*inject)(FaultyFileAccess&);
};

constexpr FaultCase kWriteFaults[] = {
    { "disk_full", [](FaultyFileAccess& f) { f.diskFull = true; } },
    { "rename_fails", [](FaultyFileAccess& f) { f.renameFails = true; } },
    { "directory_sync_fails", [](FaultyFileAccess& f) { f.syncDirFails = true; } },
    { "crash_before_anything", [](FaultyFileAccess& f) { f.crashAfter = 0; } },
};

// After the file worked once in this session, a failed write reports false, keeps the stored generation
// and leaves the mirror alone (a mirror newer than the file would be lost at the next start).
TEST(VaultWrite, FailureAfterTheFileWorkedIsReported)
{
    for (const auto& c : kWriteFaults) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.vault.write("good"));
        c.inject(f.files);
        EXPECT_FALSE(f.vault.write("lost"));
        EXPECT_EQ(f.store->get(storage::STORAGE_KEY), "good");
        // Clearing the faults and reading through a fresh store handle and real file access plays
        // the next start of the program.
        f.files = FaultyFileAccess {};
        storage::PosixFileAccess real;
        auto fresh = test::openStore(f.dir.path());
        storage::Vault reader(f.dir.path(), real, *fresh);
        auto text = reader.read();
        ASSERT_TRUE(text.has_value());
        // A directory fsync failure happens after the rename: either text is a whole generation.
        EXPECT_TRUE(*text == "good" || (std::string(c.name) == "directory_sync_fails" && *text == "lost")) << *text;
    }
}

// A crash at every step of a write leaves a loadable newest or previous generation.
TEST(VaultWrite, CrashAtEveryStepLeavesAWholeGeneration)
{
    // Steps 0 to 11 crash the third write after that many changing operations, so each stage of
    // the write is cut in turn; a write that needs fewer steps simply finishes as gen3.
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        Fixture f;
        ASSERT_TRUE(f.vault.write("gen1"));
        ASSERT_TRUE(f.vault.write("gen2"));
        f.files.crashAfter = step;
        // The result is ignored because the crash may or may not hit this write.
        f.vault.write("gen3");
        storage::PosixFileAccess real;
        storage::Vault reader(f.dir.path(), real, *f.store);
        auto text = reader.read();
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(*text == "gen2" || *text == "gen3") << *text;
        // Even after a crash, the read must come from vault.json itself, not from the backup or
        // the mirror.
        EXPECT_EQ(reader.lastReadSource(), storage::Source::Primary);
        EXPECT_FALSE(reader.readError());
    }
}

TEST(VaultWrite, FirstWriteCreatesTheDirectory)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    // The nested directories do not exist yet; the first write has to create them.
    storage::Vault vault(dir / "nested" / "data", files, *store);
    ASSERT_TRUE(vault.write("x"));
    EXPECT_EQ(readText(dir / "nested" / "data" / "vault.json"), "x");
}

TEST(VaultWrite, WithoutFileServiceTheStoreHoldsTheVault)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    storage::VaultOptions options;
    // With fileService off the vault lives only in the store, and no vault.json is created.
    options.fileService = false;
    storage::Vault vault(dir.path(), files, *store, options);
    ASSERT_TRUE(vault.write("x"));
    EXPECT_EQ(store->get(storage::STORAGE_KEY), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.json"));
    EXPECT_EQ(vault.read(), "x");
}

TEST(VaultRead, ReadErrorIsNeverAbsence)
{
    Fixture f;
    ASSERT_TRUE(f.vault.write("data"));
    // Removing the mirror and the backup leaves vault.json as the only copy, so a failed read must
    // give nullopt with readError set rather than look like no vault at all.
    f.store->remove(storage::STORAGE_KEY);
    std::filesystem::remove(f.dir / "vault.json.bak");
    f.files.readErrors = { "vault.json" };
    EXPECT_EQ(f.vault.read(), std::nullopt);
    EXPECT_TRUE(f.vault.readError());

    f.files.readErrors.clear();
    // A failing existence test must be treated the same way as a failing read.
    f.files.existsErrors = { "vault.json" };
    EXPECT_EQ(f.vault.read(), std::nullopt);
    EXPECT_TRUE(f.vault.readError());
}

TEST(VaultRead, DivergentNewerMirrorIsKeptBesideTheFile)
{
    Fixture f;
    writeText(f.dir / "vault.json", "file");
    f.store->set(storage::STORAGE_KEY, "mirror");
    // A mirror time one minute in the future makes the mirror newer than the file; read still
    // returns the file and saves the mirror to vault.divergente.json.
    f.store->set(storage::VAULT_MIRRORAT_KEY, std::to_string(util::nowMillis() + 60000));
    EXPECT_EQ(f.vault.read(), "file");
    EXPECT_EQ(readText(f.dir / "vault.divergente.json"), "mirror");
}

TEST(VaultRead, CandidatesSkipDuplicatesAndTheExcludedText)
{
    Fixture f;
    writeText(f.dir / "vault.json.bak", "same");
    f.store->set(storage::STORAGE_KEY, "same");
    // The backup and the mirror hold the same text, so only one candidate is left, from the
    // Mirror; excluding "same" removes it too.
    auto candidates = f.vault.readCandidates(std::string_view("other"));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].source, storage::Source::Mirror);
    EXPECT_TRUE(f.vault.readCandidates(std::string_view("same")).empty());
}

TEST(VaultRemove, DeletesFilesAndMirror)
{
    Fixture f;
    ASSERT_TRUE(f.vault.write("a"));
    ASSERT_TRUE(f.vault.write("b"));
    f.vault.quarantine("c");
    EXPECT_TRUE(f.vault.remove());
    for (const char* name : { "vault.json", "vault.json.bak", "vault.corrupt.json" })
        EXPECT_FALSE(std::filesystem::exists(f.dir / name)) << name;
    EXPECT_FALSE(f.store->get(storage::STORAGE_KEY).has_value());
}

TEST(VaultChanges, OwnWritesAreNotExternal)
{
    Fixture f;
    ASSERT_TRUE(f.vault.write("a"));
    EXPECT_FALSE(f.vault.changedByAnotherProgram());
    ASSERT_TRUE(f.vault.write("b"));
    EXPECT_FALSE(f.vault.changedByAnotherProgram());
    // Another program replaces the file.
    writeText(f.dir / "other.json", "from elsewhere");
    std::filesystem::rename(f.dir / "other.json", f.dir / "vault.json");
    EXPECT_TRUE(f.vault.changedByAnotherProgram());
}

TEST(KeyValueStore, QuotaCountsEveryKey)
{
    TempDir dir;
    // By value sizes, 40 + 40 + 40 = 120 exceeds 100, while replacing a gives 50 + 40 = 90; with
    // the one-byte keys added (123 and 92) the results are the same.
    auto store = test::openStore(dir.path(), 100);
    EXPECT_TRUE(store->set("a", std::string(40, 'x')));
    EXPECT_TRUE(store->set("b", std::string(40, 'x')));
    EXPECT_FALSE(store->set("c", std::string(40, 'x')));
    EXPECT_TRUE(store->set("a", std::string(50, 'y'))); // replacing counts only the new value
    EXPECT_EQ(store->get("a"), std::string(50, 'y'));
    EXPECT_TRUE(store->remove("a"));
    EXPECT_FALSE(store->get("a").has_value());
    // Survives reopening.
    store.reset();
    auto reopened = test::openStore(dir.path(), 100);
    EXPECT_EQ(reopened->get("b"), std::string(40, 'x'));
}

}
