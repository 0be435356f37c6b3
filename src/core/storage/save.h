#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "core/model/state.h"
#include "core/model/vault_snapshot.h"
#include "core/storage/vault.h"

namespace fenira::storage {

enum class SaveOutcome {
    Saved,
    SkippedLocked, // locked or not yet opened: nothing written, reported as success
    RefusedCorrupt, // unreadable data on disk: the empty state must not overwrite it
    RefusedExternalChange, // another program changed the vault and the reload failed
    NoKeyInMemory, // protected but no key: nothing written, shown as an encryption failure
    EncryptFailed,
    WriteFailed,
};

// true for the outcomes a caller of saveState reports as "saved".
bool saveSucceeded(SaveOutcome outcome);

// One save, prepared on the UI thread with the data and the keys of that moment, run on the save worker.
struct SaveJob {
    std::string payload; // the payload text, or empty when it is still to be written from `snapshot`
    model::SnapshotHandle snapshot; // the data, serialised on the worker
    bool protect = false;
    SealFunction seal;
    std::string lang;
};

// The checks of a save and its payload; an outcome when the save must not run. This form serialises on the
// calling thread; with a SnapshotTaker it only takes a snapshot there and the worker serialises it.
std::variant<SaveOutcome, SaveJob> prepareSave(const model::State& state, SealFunction seal);
std::variant<SaveOutcome, SaveJob> prepareSave(
    const model::State& state, SealFunction seal, model::SnapshotTaker& snapshots);

// Encrypts (when protected) and writes. Plain text is never written for a protected vault.
SaveOutcome runSave(Vault& vault, const SaveJob& job);

// The state side of a finished save: `saveFailed` set or cleared. Returns the error the user must hear about
// (ErrorCode::SaveEncryptFailed, ErrorCode::SaveWriteFailed); the quiet outcomes (skipped while locked, refused
// over corrupt data or an external change, which show their own banners) are successes here.
Result<void> applySaveOutcome(model::State& state, SaveOutcome outcome);

// prepare + run + apply on the calling thread (tests, the support command).
SaveOutcome saveStateSync(model::State& state, Vault& vault, const SealFunction& seal);

// Posts a function to the UI thread (the app gives its main loop's idle-add; tests run it inline).
using PostToUi = std::function<void(std::function<void()>)>;

// One worker thread running tasks strictly in the order they were posted. Saves, unlocks and key
// derivations share it, so an older save can never land after a newer one and an unlock never races a save.
class TaskQueue {
public:
    TaskQueue();
    // Runs every task already posted, then stops.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(std::function<void()> task);
    // Blocks until every task posted before the call has run.
    void drain();

private:
    void loop();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// The save pipeline of the app: `saveState` takes the payload and the keys now (UI thread), runs the
// write on the worker and reports on the UI thread through `post`. Saves complete in call order.
class SavePipeline {
public:
    SavePipeline(Vault& vault, PostToUi post);

    // `done` runs on the UI thread after the state was updated (saveFailed) with the outcome and the error to show.
    void saveState(
        model::State& state, SealFunction seal, std::function<void(SaveOutcome, const Result<void>& shown)> done = {});
    // Runs `work` on the worker after every save queued before it; `then` runs on the UI thread.
    void run(std::function<void()> work, std::function<void()> then = {});
    void drain() { m_queue.drain(); }
    Vault& vault() { return m_vault; }
    // UI thread: the snapshots saves are taken with. Holds a copy of the data; cleared when it leaves memory.
    model::SnapshotTaker& snapshots() { return m_snapshots; }

private:
    Vault& m_vault;
    PostToUi m_post;
    model::SnapshotTaker m_snapshots;
    TaskQueue m_queue;
};

}
