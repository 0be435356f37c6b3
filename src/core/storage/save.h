#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "core/model/state.h"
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

// One save, prepared on the UI thread (the payload is serialised there, with the keys of that moment),
// run on the save worker.
struct SaveJob {
    std::string payload;
    bool protect = false;
    SealFunction seal;
    std::string lang;
};

// The checks of a save and its payload; an outcome when the save must not run.
std::variant<SaveOutcome, SaveJob> prepareSave(const model::State& state, SealFunction seal);

// Encrypts (when protected) and writes. Plain text is never written for a protected vault.
SaveOutcome runSave(Vault& vault, const SaveJob& job);

// The state side of a finished save: `saveFailed` set or cleared. Returns the translation key of the error
// the user must hear of ("save_quota_failed", "save_encrypt_failed"), or "" for none.
std::string applySaveOutcome(model::State& state, SaveOutcome outcome);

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

    // `done` runs on the UI thread after the state was updated (saveFailed) with the outcome and the error key.
    void saveState(model::State& state, SealFunction seal,
        std::function<void(SaveOutcome, const std::string& errorKey)> done = {});
    // Runs `work` on the worker after every save queued before it; `then` runs on the UI thread.
    void run(std::function<void()> work, std::function<void()> then = {});
    void drain() { m_queue.drain(); }
    Vault& vault() { return m_vault; }

private:
    Vault& m_vault;
    PostToUi m_post;
    TaskQueue m_queue;
};

}
