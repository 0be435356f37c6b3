/*
 * Tests the save path from model state to vault file. prepareSave either settles a SaveOutcome at
 * once or yields a SaveJob, runSave carries that job out against the Vault, and applySaveOutcome
 * turns the outcome into the error the user sees plus the state's saveFailed flag. The
 * SavePipeline tests need UiLoop: the pipeline gets ui.post() as its route back, drain() waits for
 * the queued work, and pump() then runs what was posted, on the test thread and in order. The last
 * two tests switch protection on and then search the store files and every vault side copy for
 * text that must no longer appear in plain.
 */
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/storage/storage.h"
#include "storage_test_support.h"

using namespace fenira;
using fenira::test::FaultyFileAccess;
using fenira::test::readText;
using fenira::test::TempDir;

namespace {

// The UI thread's queue: tasks posted by the worker run when the test pumps it.
struct UiLoop {
    // Guards tasks, because post() is called from the pipeline's worker while pump() runs on the
    // test thread.
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    // The returned function captures this, so it must not outlive the UiLoop; each test declares
    // ui before the pipeline, so the pipeline is destroyed first.
    storage::PostToUi post()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void pump()
    {
        // Tasks are swapped out under the lock and run after it is released, so a task that posts
        // again cannot deadlock on the non-recursive mutex; such a task waits for the next pump.
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(tasks);
        }
        for (auto& task : ready)
            task();
    }
};

// A stand-in envelope: marks the text as encrypted so the vault treats it as one.
storage::SealFunction fakeSeal(int delayMs = 0)
{
    // The plaintext stays readable in the "d" field, so tests can still find the saved name on
    // disk; delayMs sleeps before returning, which makes encryption times differ between calls.
    return [delayMs](std::string_view plaintext) -> Result<std::string> {
        if (delayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return util::jsonStringify(Json { { "__enc", 1 }, { "v", 2 }, { "d", std::string(plaintext) } });
    };
}

// A config holding only a name gives each test a short, searchable marker for what reached the
// disk.
model::State stateWithName(const std::string& name)
{
    model::State state;
    state.config = Json { { "name", name } };
    return state;
}

// Member order matters: dir exists before the store opens inside it, and the vault keeps
// references to files and *store; destruction runs in reverse, so the vault goes first and the
// directory is removed last.
struct Fixture {
    TempDir dir;
    FaultyFileAccess files;
    std::unique_ptr<storage::KeyValueStore> store = test::openStore(dir.path());
    storage::Vault vault { dir.path(), files, *store };
};

// withSeal false leaves the SealFunction empty; failingSeal picks a seal that returns an
// AuthFailed error instead of an envelope.
struct OutcomeCase {
    const char* name;
    bool encrypted;
    bool withSeal;
    bool failingSeal;
    bool diskFull;
    storage::SaveOutcome outcome;
    std::optional<ErrorCode> shown; // the error the user hears about
};

// For example, an encrypted state with no seal ends as NoKeyInMemory yet is still reported as
// SaveEncryptFailed, while a plain save onto a full disk ends as WriteFailed and is reported as
// SaveWriteFailed.
constexpr OutcomeCase kOutcomes[] = {
    { "plain_saved", false, false, false, false, storage::SaveOutcome::Saved, std::nullopt },
    { "encrypted_saved", true, true, false, false, storage::SaveOutcome::Saved, std::nullopt },
    { "no_key_is_a_visible_failure", true, false, false, false, storage::SaveOutcome::NoKeyInMemory,
        ErrorCode::SaveEncryptFailed },
    { "encryption_failure", true, true, true, false, storage::SaveOutcome::EncryptFailed,
        ErrorCode::SaveEncryptFailed },
    { "disk_full", false, false, false, true, storage::SaveOutcome::WriteFailed, ErrorCode::SaveWriteFailed },
};

TEST(SaveState, Outcomes)
{
    for (const auto& c : kOutcomes) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A known earlier generation lets every failure row check that the file is still byte for
        // byte what it was.
        ASSERT_TRUE(f.vault.write(R"({"config":{"name":"before"}})"));
        model::State state = stateWithName("after");
        state.isEncrypted = c.encrypted;
        f.files.diskFull = c.diskFull;
        storage::SealFunction seal;
        if (c.withSeal)
            seal = c.failingSeal ? storage::SealFunction(
                       [](std::string_view) -> Result<std::string> { return fail(ErrorCode::AuthFailed); })
                                 : fakeSeal();
        // Only a SaveJob reaches the disk, through runSave; an outcome returned here means the
        // vault is never touched.
        auto prepared = storage::prepareSave(state, seal);
        auto outcome = std::holds_alternative<storage::SaveOutcome>(prepared)
            ? std::get<storage::SaveOutcome>(prepared)
            : storage::runSave(f.vault, std::get<storage::SaveJob>(prepared));
        EXPECT_EQ(outcome, c.outcome);
        auto shown = storage::applySaveOutcome(state, outcome);
        // A successful result maps to nullopt and an error maps to its code, so a single
        // comparison covers both the silent rows and the reported rows.
        EXPECT_EQ(shown ? std::nullopt : std::optional(shown.error().code), c.shown);
        // The banner flag must be set exactly when an error is shown, never for a Saved outcome.
        EXPECT_EQ(state.saveFailed, c.shown.has_value());
        std::string onDisk = readText(f.dir / "vault.json");
        if (c.outcome == storage::SaveOutcome::Saved) {
            EXPECT_NE(onDisk.find("after"), std::string::npos);
            // Encrypted rows must leave envelope text on disk, and plain rows must not.
            EXPECT_EQ(storage::isEnvelopeText(onDisk), c.encrypted);
        } else {
            // Plain text is never written in place of a failed encryption.
            EXPECT_EQ(onDisk, R"({"config":{"name":"before"}})");
        }
    }
}

TEST(SaveState, LaterSuccessClearsTheBanner)
{
    Fixture f;
    model::State state = stateWithName("x");
    // Simulates a banner left behind by an earlier failed save; the empty seal is enough because
    // the state is not encrypted.
    state.saveFailed = true;
    EXPECT_EQ(storage::saveStateSync(state, f.vault, {}), storage::SaveOutcome::Saved);
    EXPECT_FALSE(state.saveFailed);
    EXPECT_EQ(f.store->get(storage::LANG_KEY), "it");
}

TEST(SavePipeline, RunsInCallOrderWhateverTheEncryptionTime)
{
    Fixture f;
    UiLoop ui;
    std::vector<int> finished;
    {
        storage::SavePipeline pipeline(f.vault, ui.post());
        model::State state;
        state.isEncrypted = true;
        // The fixed seed makes the delays, from 0 to 4 ms, the same on every run, while still
        // letting a later save finish encrypting before an earlier one.
        std::mt19937 random(7);
        for (int i = 0; i < 20; ++i) {
            // A distinct name per call, gen0 to gen19, shows which generation ended up in each
            // file.
            state.config = Json { { "name", "gen" + std::to_string(i) } };
            pipeline.saveState(state, fakeSeal(static_cast<int>(random() % 5)),
                [&finished, i](storage::SaveOutcome outcome, const Result<void>&) {
                    EXPECT_EQ(outcome, storage::SaveOutcome::Saved);
                    finished.push_back(i);
                });
        }
        // drain comes before pump so that every continuation has been posted by the time the queue
        // is run.
        pipeline.drain();
        ui.pump();
    }
    // The pipeline is already destroyed here, at the end of the inner scope.
    ASSERT_EQ(finished.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(finished[i], i);
    EXPECT_NE(readText(f.dir / "vault.json").find("gen19"), std::string::npos);
    // The backup holding gen18 shows the writes ran in call order, not only that the last one won.
    EXPECT_NE(readText(f.dir / "vault.json.bak").find("gen18"), std::string::npos);
}

// Ctrl+L right after an edit: the save queued before the lock still stores the edit, encrypted; the save
// asked for after the lock writes nothing.
TEST(SavePipeline, SaveQueuedBeforeALockCompletes)
{
    Fixture f;
    UiLoop ui;
    storage::SavePipeline pipeline(f.vault, ui.post());
    model::State state = stateWithName("edited");
    state.isEncrypted = true;
    std::vector<storage::SaveOutcome> outcomes;
    // The state is changed right after this call, so the test passes only if saveState takes the
    // config and encryption flag at call time.
    pipeline.saveState(
        state, fakeSeal(30), [&](storage::SaveOutcome outcome, const Result<void>&) { outcomes.push_back(outcome); });
    // Lock: the data and keys leave the state at once.
    state.config = nullptr;
    state.locked = true;
    // Empty seal and a locked state: this request must end as SkippedLocked and write nothing.
    pipeline.saveState(
        state, {}, [&](storage::SaveOutcome outcome, const Result<void>&) { outcomes.push_back(outcome); });
    pipeline.drain();
    ui.pump();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], storage::SaveOutcome::Saved);
    EXPECT_EQ(outcomes[1], storage::SaveOutcome::SkippedLocked);
    std::string onDisk = readText(f.dir / "vault.json");
    // What is on disk is the first save's envelope, holding the edit made before the lock.
    EXPECT_TRUE(storage::isEnvelopeText(onDisk));
    EXPECT_NE(onDisk.find("edited"), std::string::npos);
}

// The UI thread waits for the continuation (a busy flag); a work that throws must still hand it back, or
// the lock screen would ignore every later unlock.
TEST(SavePipeline, ContinuationArrivesWhenTheWorkThrows)
{
    Fixture f;
    UiLoop ui;
    storage::SavePipeline pipeline(f.vault, ui.post());
    int continued = 0;
    // The throw comes from the first work; the second work, queued behind it, must still run, and
    // both continuations must arrive, giving 2.
    pipeline.run([] { throw std::runtime_error("derivation exploded"); }, [&] { ++continued; });
    pipeline.run([] {}, [&] { ++continued; });
    pipeline.drain();
    ui.pump();
    EXPECT_EQ(continued, 2);
}

// Switching protection on leaves no plain text behind in the store's freed pages or its write-ahead log,
// where a file-level reader would still find it.
TEST(ProtectSideCopies, StoreFilesKeepNoPlainRemnants)
{
    Fixture f;
    const std::string marker = "PlainRemnantMarker";
    model::State plain = stateWithName(marker);
    ASSERT_EQ(storage::saveStateSync(plain, f.vault, {}), storage::SaveOutcome::Saved);
    // Proves the marker really reached the mirror in plain, so its absence afterwards means
    // something.
    ASSERT_NE(f.store->get(storage::STORAGE_KEY).value_or("").find(marker), std::string::npos)
        << "the mirror held the plain text before protection";
    // An envelope that does not contain its plaintext, as a real one.
    storage::SealFunction seal = [](std::string_view plaintext) -> Result<std::string> {
        // Reversing hides the marker, for example "abc" becomes "cba", so finding the marker later
        // can only mean a plain remnant.
        std::string hidden(plaintext.rbegin(), plaintext.rend());
        return util::jsonStringify(Json { { "__enc", 1 }, { "v", 2 }, { "d", hidden } });
    };
    model::State secret = stateWithName(marker);
    secret.isEncrypted = true;
    ASSERT_EQ(storage::saveStateSync(secret, f.vault, seal), storage::SaveOutcome::Saved);
    // The -wal and -shm files may be absent, so only the files that exist are searched.
    for (const char* name : { "store.db", "store.db-wal", "store.db-shm", "vault.json", "vault.json.bak" }) {
        if (std::filesystem::exists(f.dir / name)) {
            EXPECT_EQ(readText(f.dir / name).find(marker), std::string::npos) << name;
        }
    }
}

TEST(ProtectSideCopies, PlainCopiesBecomeEnvelopes)
{
    Fixture f;
    ASSERT_TRUE(f.vault.write(R"({"config":{"name":"plain"}})"));
    // Quarantine leaves the plain text in vault.corrupt.json, which is checked below.
    f.vault.quarantine("plain damaged");
    f.store->set(storage::VAULT_CORRUPT_KEY, "plain damaged");
    // The name carries the vault.json.tmp- prefix of a write's temporary file, as a crash could
    // leave behind.
    test::writeText(f.dir / "vault.json.tmp-abcdefgh", "plain leftover");
    model::State state = stateWithName("secret");
    state.isEncrypted = true;
    EXPECT_EQ(storage::saveStateSync(state, f.vault, fakeSeal()), storage::SaveOutcome::Saved);
    for (const char* name : { "vault.json", "vault.json.bak", "vault.corrupt.json" })
        EXPECT_TRUE(storage::isEnvelopeText(readText(f.dir / name))) << name;
    EXPECT_FALSE(std::filesystem::exists(f.dir / "vault.json.tmp-abcdefgh"));
    EXPECT_TRUE(storage::isEnvelopeText(*f.store->get(storage::VAULT_CORRUPT_KEY)));
    EXPECT_TRUE(storage::isEnvelopeText(*f.store->get(storage::STORAGE_KEY)));
}

}
