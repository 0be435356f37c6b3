/*
 * Prepares, runs and reports saves of the vault. prepareSave checks the state on the calling
 * thread and captures the payload (or a snapshot), the seal function and the language of that
 * moment; runSave turns that job into text, seals it when the vault is protected and writes it
 * through the Vault; applySaveOutcome turns the outcome into the `saveFailed` flag and the error
 * to show. TaskQueue runs posted tasks one at a time in posting order on its own thread, and
 * SavePipeline posts each prepared save there and posts the outcome back through PostToUi, so the
 * state is changed only where the UI runs.
 */
#include "core/storage/save.h"

#include <cstdio>

#include "core/model/vault_payload.h"

namespace fenira::storage {

// A locked vault writes nothing yet counts as success; every refusal and failure does not.
bool saveSucceeded(SaveOutcome outcome)
{
    return outcome == SaveOutcome::Saved || outcome == SaveOutcome::SkippedLocked;
}

namespace {

    // The checks run in this order, so a locked state reports SkippedLocked even when it is also
    // flagged corrupt or externally changed, and a protected state without a seal function stops
    // before anything is serialised.
    std::variant<SaveOutcome, SaveJob> checkedJob(
        const model::State& state, SealFunction seal, model::SnapshotTaker* snapshots)
    {
        if (state.locked)
            return SaveOutcome::SkippedLocked;
        if (state.corruptDataDetected)
            return SaveOutcome::RefusedCorrupt;
        if (state.externalChange) {
            std::fprintf(stderr, "[storage] Refusing save: data changed in another window\n");
            return SaveOutcome::RefusedExternalChange;
        }
        if (state.isEncrypted && !seal)
            return SaveOutcome::NoKeyInMemory;
        SaveJob job;
        if (snapshots)
            job.snapshot = snapshots->take(state);
        else
            job.payload = model::serializeVault(state);
        // An unprotected job keeps an empty seal, and runSave reads `seal` only when `protect` is
        // set.
        job.protect = state.isEncrypted;
        if (job.protect)
            job.seal = std::move(seal);
        job.lang = state.lang;
        return job;
    }

}

std::variant<SaveOutcome, SaveJob> prepareSave(const model::State& state, SealFunction seal)
{
    return checkedJob(state, std::move(seal), nullptr);
}

std::variant<SaveOutcome, SaveJob> prepareSave(
    const model::State& state, SealFunction seal, model::SnapshotTaker& snapshots)
{
    return checkedJob(state, std::move(seal), &snapshots);
}

SaveOutcome runSave(Vault& vault, const SaveJob& job)
{
    std::string serialized;
    if (job.snapshot)
        serialized = model::serializeSnapshot(*job.snapshot);
    // The reference binds either to the local text built from the snapshot or to the prepared
    // payload; both outlive every use below.
    const std::string& payload = job.snapshot ? serialized : job.payload;
    std::string text;
    if (job.protect) {
        auto sealed = job.seal(payload);
        if (!sealed) {
            std::fprintf(stderr, "[storage] encryption failed: %s\n", describe(sealed.error()).c_str());
            return SaveOutcome::EncryptFailed;
        }
        text = std::move(*sealed);
    }
    // For a protected job only the sealed text reaches the vault, and a sealing failure returns
    // before any write.
    if (!vault.write(job.protect ? text : payload))
        return SaveOutcome::WriteFailed;
    // After a protected write the plain side copies are sealed; an unprotected write clears the
    // done flag so the next protected save checks them again.
    if (job.protect)
        vault.protectSideCopies(job.seal);
    else
        vault.resetSideCopyCheck();
    // The language key is rewritten only when it differs and the store accepts writes; its result
    // does not change the outcome.
    if (!vault.store().readOnly() && vault.store().get(LANG_KEY) != job.lang)
        vault.store().set(LANG_KEY, job.lang);
    return SaveOutcome::Saved;
}

Result<void> applySaveOutcome(model::State& state, SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::Saved:
        state.saveFailed = false;
        return {};
    case SaveOutcome::SkippedLocked:
    case SaveOutcome::RefusedCorrupt:
    case SaveOutcome::RefusedExternalChange:
        return {};
    case SaveOutcome::NoKeyInMemory:
        state.saveFailed = true;
        return fail(ErrorCode::SaveEncryptFailed, "no key in memory");
    case SaveOutcome::EncryptFailed:
        state.saveFailed = true;
        return fail(ErrorCode::SaveEncryptFailed);
    case SaveOutcome::WriteFailed:
        state.saveFailed = true;
        return fail(ErrorCode::SaveWriteFailed);
    }
    // Reached only for a value outside the listed enumerators, which is treated as success.
    return {};
}

SaveOutcome saveStateSync(model::State& state, Vault& vault, const SealFunction& seal)
{
    auto prepared = prepareSave(state, seal);
    SaveOutcome outcome = std::holds_alternative<SaveOutcome>(prepared) ? std::get<SaveOutcome>(prepared)
                                                                        : runSave(vault, std::get<SaveJob>(prepared));
    // The returned error is dropped here; callers see only the outcome and `saveFailed`.
    applySaveOutcome(state, outcome);
    return outcome;
}

// The thread starts here, and `m_thread` is the last member declared, so the mutex, both condition
// variables and the deque exist before `loop` touches them.
TaskQueue::TaskQueue()
    : m_thread([this] { loop(); })
{
}

TaskQueue::~TaskQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TaskQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskQueue::drain()
{
    std::unique_lock lock(m_mutex);
    // Waits for an empty queue with no task in flight, so tasks posted by other threads during the
    // wait are waited for too.
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_running; });
}

void TaskQueue::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // The loop ends only when stopping and the queue is empty, so every task posted before
            // destruction still runs; waking the idle waiters releases any `drain` caller.
            if (m_tasks.empty()) {
                m_idle.notify_all();
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the pop, so `drain` never sees an empty queue while a
            // task is still running.
            m_running = true;
        }
        // Catching here keeps the worker alive; an exception escaping a std::thread function would
        // call std::terminate.
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[storage] worker task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "[storage] worker task failed\n");
        }
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            if (m_tasks.empty())
                m_idle.notify_all();
        }
    }
}

SavePipeline::SavePipeline(Vault& vault, PostToUi post)
    : m_vault(vault)
    , m_post(std::move(post))
{
}

void SavePipeline::saveState(
    model::State& state, SealFunction seal, std::function<void(SaveOutcome, const Result<void>&)> done)
{
    // Preparation happens now, on the caller's thread, so the save reflects the state at this
    // call; the shared_ptr keeps the posted lambda copyable, as std::function requires.
    auto prepared
        = std::make_shared<std::variant<SaveOutcome, SaveJob>>(prepareSave(state, std::move(seal), m_snapshots));
    // `state` is captured by reference: it must outlive both the worker task and the posted UI
    // function.
    m_queue.post([this, prepared, &state, done = std::move(done)]() mutable {
        SaveOutcome outcome = std::holds_alternative<SaveOutcome>(*prepared)
            ? std::get<SaveOutcome>(*prepared)
            : runSave(m_vault, std::get<SaveJob>(*prepared));
        // The payload and the key snapshot are dropped here, on the worker, before the UI hears back.
        prepared.reset();
        m_post([&state, outcome, done = std::move(done)] {
            auto shown = applySaveOutcome(state, outcome);
            if (done)
                done(outcome, shown);
        });
    });
}

void SavePipeline::run(std::function<void()> work, std::function<void()> then)
{
    // Posted to the same queue as saves, so `work` starts only after every earlier save has run.
    m_queue.post([this, work = std::move(work), then = std::move(then)]() mutable {
        // The continuation is posted even when the work throws: the UI thread waits for it (a busy flag, a
        // spinner) and must learn that the work ended. The work leaves its result in its failed state.
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[storage] worker task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "[storage] worker task failed\n");
        }
        if (then)
            m_post(std::move(then));
    });
}

}
