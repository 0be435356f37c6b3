// links: fenira_core_protection fenira_core_storage fenira_core_model
// Saving a large vault (10,000 invoices, 2,000 clients), plain and encrypted, against the floor of a bare
// serialise (+ encrypt) + write + fsync + rename of the same text; unlocking against one PBKDF2 derivation of
// 600,000 rounds; loading the vault.
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "core/util/ids.h"

using namespace fenira;

namespace {

// The fixture: 2,000 clients and 10,000 invoices with three lines each. Invoice i points at client
// i % 2000 and embeds a full copy of it as clientSnapshot (invoice 2345 gets "dev-c345"), so the
// vault text repeats client data once per invoice.
model::State bigState()
{
    model::State state;
    state.config = model::DEFAULT_CONFIG();
    state.config["name"] = "Muster Treuhand GmbH";
    // The clients must come first, because each invoice copies state.clients[i % 2000].
    for (int c = 0; c < 2000; ++c) {
        state.clients.push_back(
            Json { { "id", "dev-c" + std::to_string(c) }, { "name", "Kunde " + std::to_string(c) + " AG" },
                { "street", "Bahnhofstrasse" }, { "number", std::to_string(c % 200) }, { "zip", "8001" },
                { "city", "Zürich" }, { "country", "CH" }, { "email", "kunde" + std::to_string(c) + "@example.ch" },
                { "_sync", { { "rev", "1765000000000.0" }, { "by", "dev" }, { "deleted", nullptr } } } });
    }
    // Invoice numbers run F-2026-10000 to F-2026-19999. Status is "paid" when i % 3 == 0 (0, 3, 6,
    // …) and "open" otherwise.
    for (int i = 0; i < 10000; ++i) {
        Json items = Json::array();
        for (int l = 0; l < 3; ++l)
            items.push_back(Json { { "description", "Beratung Stunde " + std::to_string(l) }, { "qty", 1 + l },
                { "price", 150.5 }, { "vatRate", 8.1 } });
        state.invoices.push_back(Json { { "id", "dev-i" + std::to_string(i) }, { "kind", "invoice" },
            { "number", "F-2026-" + std::to_string(10000 + i) }, { "date", "2026-03-05" }, { "dueDate", "2026-04-04" },
            { "clientId", "dev-c" + std::to_string(i % 2000) },
            { "clientSnapshot", state.clients[static_cast<std::size_t>(i % 2000)] }, { "items", items },
            { "notes", "" }, { "vatRate", 8.1 }, { "vatIncluded", false }, { "status", i % 3 ? "open" : "paid" },
            { "paidAt", nullptr }, { "reminders", Json::array() }, { "createdAt", "2026-03-05T10:00:00.000Z" },
            { "_issuedNumber", "F-2026-" + std::to_string(10000 + i) },
            { "_sync", { { "rev", "1765000000000.0" }, { "by", "dev" }, { "deleted", nullptr } } } });
    }
    return state;
}

// Built on first use by a function-local static and shared by all benchmarks. It is const, so the
// benchmarks that save take a copy.
const model::State& sharedState()
{
    static const model::State state = bigState();
    return state;
}

// A temporary folder per benchmark, named with the process id and a random suffix so parallel runs
// don't share one. It is created on construction, and it is removed with its contents when the
// benchmark returns.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("fenira-bench-vault-" + std::to_string(getpid()) + "-" + util::randomBase36(6));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Keys are made once and shared: a new DEK, kept with the password and wrapped under it with
// PBKDF2_ITER_V2 rounds. kdfIter records the same count the wrap used. Being static, the costly
// wrap is paid once and not per benchmark.
protection::KeyHandle benchKeys()
{
    static const protection::KeyHandle keys = [] {
        auto made = std::make_shared<protection::KeyState>();
        made->dek = protection::generateDek();
        made->password = protection::SecureText::fromText("bench-password");
        made->wraps = Json { { "pw", protection::wrapDek(*made->dek, *made->password, protection::PBKDF2_ITER_V2) } };
        made->kdfIter = protection::PBKDF2_ITER_V2;
        return made;
    }();
    return keys;
}

// The floor that saves are compared against: write a temporary file, fsync it, then rename it over
// floor.json. O_TRUNC lets the same temporary file be reused every iteration.
void bareWrite(const std::filesystem::path& directory, const std::string& text)
{
    auto temporary = directory / "floor.tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done. It stops on an error or
    // a zero return.
    while (done < text.size()) {
        ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), (directory / "floor.json").c_str());
}

void BM_FloorPlain(benchmark::State& loop)
{
    Folder folder;
    // The floor includes serialising the fixture on every iteration, as a real save must.
    for (auto _ : loop)
        bareWrite(folder.path, model::serializeVault(sharedState()));
}
BENCHMARK(BM_FloorPlain)->Unit(benchmark::kMillisecond);

void BM_SavePlain(benchmark::State& loop)
{
    Folder folder;
    storage::PosixFileAccess files;
    auto store = std::move(*storage::KeyValueStore::open(folder.path / storage::STORE_FILE));
    storage::Vault vault(folder.path, files, *store);
    // A working copy of the shared fixture for the save calls.
    model::State state = sharedState();
    for (auto _ : loop)
        if (storage::saveStateSync(state, vault, {}) != storage::SaveOutcome::Saved)
            loop.SkipWithError("save failed");
    // The byte count is taken after the loop, so it adds nothing to the timing.
    loop.counters["bytes"] = static_cast<double>(model::serializeVault(state).size());
}
BENCHMARK(BM_SavePlain)->Unit(benchmark::kMillisecond);

void BM_FloorEncrypted(benchmark::State& loop)
{
    Folder folder;
    auto keys = benchKeys();
    for (auto _ : loop)
        bareWrite(folder.path, *protection::encryptCurrent(keys.get(), model::serializeVault(sharedState())));
}
BENCHMARK(BM_FloorEncrypted)->Unit(benchmark::kMillisecond);

void BM_SaveEncrypted(benchmark::State& loop)
{
    Folder folder;
    storage::PosixFileAccess files;
    auto store = std::move(*storage::KeyValueStore::open(folder.path / storage::STORE_FILE));
    storage::Vault vault(folder.path, files, *store);
    model::State state = sharedState();
    // Marking the state encrypted and giving the session the shared keys makes saveStateSync seal
    // with session.sealer().
    state.isEncrypted = true;
    protection::Session session;
    session.setKeys(benchKeys());
    for (auto _ : loop)
        if (storage::saveStateSync(state, vault, session.sealer()) != storage::SaveOutcome::Saved)
            loop.SkipWithError("save failed");
}
BENCHMARK(BM_SaveEncrypted)->Unit(benchmark::kMillisecond);

// The fixture as the app holds it after a start or an unlock: parsed from its stored text and normalised.
const model::State& loadedState()
{
    // The fixture goes once through serialise and prepareVaultText, so these benchmarks start from
    // the form a load produces and not from bigState's raw JSON.
    static const model::State state
        = std::move(*storage::prepareVaultText(model::serializeVault(sharedState()), { "dev", 1765000000000 }));
    return state;
}

// What the UI thread pays for a save: a snapshot of the state after one invoice changed (the first save after a
// load finds the records the worker read again, see VaultStorage::primeSnapshots); the worker serialises it.
void BM_SaveUiThreadPart(benchmark::State& loop)
{
    model::State state = loadedState();
    model::SnapshotTaker snapshots;
    // The baseline is a snapshot of an unedited copy of the loaded state, so the first timed save
    // differs from it by one invoice.
    snapshots.prime(model::snapshotFrom(model::State(loadedState())));
    std::size_t edited = 0;
    for (auto _ : loop) {
        ++edited;
        // Each iteration edits the next invoice and alternates the value: edited = 1 sets invoice
        // 1 to "paid", edited = 2 sets invoice 2 to "open". The index wraps after 10,000.
        state.invoices[edited % state.invoices.size()]["status"] = edited % 2 ? "paid" : "open";
        benchmark::DoNotOptimize(storage::prepareSave(state, {}, snapshots));
    }
}
BENCHMARK(BM_SaveUiThreadPart)->Unit(benchmark::kMillisecond);

// The same with nothing to compare with (a save right after a load, before the worker has read the records
// again): every record is copied.
void BM_SaveUiThreadPartCold(benchmark::State& loop)
{
    const model::State& state = loadedState();
    for (auto _ : loop) {
        // A new SnapshotTaker in every iteration never has a baseline, so each save copies every
        // record.
        model::SnapshotTaker snapshots;
        benchmark::DoNotOptimize(storage::prepareSave(state, {}, snapshots));
    }
}
BENCHMARK(BM_SaveUiThreadPartCold)->Unit(benchmark::kMillisecond);

// The UI thread's part before snapshots: serialising the whole payload (now the worker's part).
void BM_SaveSerializeAll(benchmark::State& loop)
{
    const model::State& state = loadedState();
    // Called without a snapshot taker, prepareSave serialises the whole payload.
    for (auto _ : loop)
        benchmark::DoNotOptimize(storage::prepareSave(state, {}));
}
BENCHMARK(BM_SaveSerializeAll)->Unit(benchmark::kMillisecond);

void BM_Pbkdf2Once(benchmark::State& loop)
{
    auto password = protection::SecureText::fromText("bench-password");
    // A fixed 16-byte salt, so every iteration derives with the same inputs and the same round
    // count.
    std::vector<unsigned char> salt(16, 7);
    for (auto _ : loop)
        benchmark::DoNotOptimize(protection::pbkdf2Sha256(password, salt, protection::PBKDF2_ITER_V2));
}
BENCHMARK(BM_Pbkdf2Once)->Unit(benchmark::kMillisecond);

void BM_UnlockWithPassword(benchmark::State& loop)
{
    Folder folder;
    storage::PosixFileAccess files;
    auto store = std::move(*storage::KeyValueStore::open(folder.path / storage::STORE_FILE));
    storage::Vault vault(folder.path, files, *store);
    model::State state = sharedState();
    state.isEncrypted = true;
    protection::Session session;
    session.setKeys(benchKeys());
    // The vault must hold an encrypted save before the loop can unlock it.
    storage::saveStateSync(state, vault, session.sealer());
    storage::saveStateSync(state, vault, session.sealer());
    auto password = protection::SecureText::fromText("bench-password");
    for (auto _ : loop) {
        // A new cache, state and session in every iteration, so nothing derived or unlocked
        // carries over from the one before.
        protection::KdfCache cache;
        model::State fresh;
        protection::Session unlocked;
        auto outcome = protection::unlockWithPasswordCore(vault, password, 1, cache);
        // Any status other than Ok marks the run as failed.
        if (protection::applyUnlock(fresh, unlocked, std::move(outcome), { "", 1 }) != protection::UnlockStatus::Ok)
            loop.SkipWithError("unlock failed");
    }
}
BENCHMARK(BM_UnlockWithPassword)->Unit(benchmark::kMillisecond);

void BM_LoadPlain(benchmark::State& loop)
{
    Folder folder;
    storage::PosixFileAccess files;
    auto store = std::move(*storage::KeyValueStore::open(folder.path / storage::STORE_FILE));
    storage::Vault vault(folder.path, files, *store);
    model::State state = sharedState();
    // One plain save before the loop gives loadState a vault to read.
    storage::saveStateSync(state, vault, {});
    for (auto _ : loop) {
        // Each load fills a new, empty State.
        model::State loaded;
        storage::loadState(loaded, vault, { "", 1 }, "");
        benchmark::DoNotOptimize(loaded.invoices.size());
    }
}
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond);

}
