#include "core/storage/save.h"

#include <cstdio>

#include "core/model/vault_payload.h"

namespace fenira::storage {

bool saveSucceeded(SaveOutcome outcome)
{
    return outcome == SaveOutcome::Saved || outcome == SaveOutcome::SkippedLocked;
}

std::variant<SaveOutcome, SaveJob> prepareSave(const model::State& state, SealFunction seal)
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
    job.payload = model::serializeVault(state);
    job.protect = state.isEncrypted;
    if (job.protect)
        job.seal = std::move(seal);
    job.lang = state.lang;
    return job;
}

SaveOutcome runSave(Vault& vault, const SaveJob& job)
{
    std::string text;
    if (job.protect) {
        auto sealed = job.seal(job.payload);
        if (!sealed) {
            std::fprintf(stderr, "[storage] encryption failed: %s\n", sealed.error().code.c_str());
            return SaveOutcome::EncryptFailed;
        }
        text = std::move(*sealed);
    }
    if (!vault.write(job.protect ? text : job.payload))
        return SaveOutcome::WriteFailed;
    if (job.protect)
        vault.protectSideCopies(job.seal);
    else
        vault.resetSideCopyCheck();
    if (!vault.store().readOnly() && vault.store().get(LANG_KEY) != job.lang)
        vault.store().set(LANG_KEY, job.lang);
    return SaveOutcome::Saved;
}

std::string applySaveOutcome(model::State& state, SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::Saved:
        state.saveFailed = false;
        return "";
    case SaveOutcome::SkippedLocked:
    case SaveOutcome::RefusedCorrupt:
    case SaveOutcome::RefusedExternalChange:
        return "";
    case SaveOutcome::NoKeyInMemory:
    case SaveOutcome::EncryptFailed:
        state.saveFailed = true;
        return "save_encrypt_failed";
    case SaveOutcome::WriteFailed:
        state.saveFailed = true;
        return "save_quota_failed";
    }
    return "";
}

SaveOutcome saveStateSync(model::State& state, Vault& vault, const SealFunction& seal)
{
    auto prepared = prepareSave(state, seal);
    SaveOutcome outcome = std::holds_alternative<SaveOutcome>(prepared) ? std::get<SaveOutcome>(prepared)
                                                                        : runSave(vault, std::get<SaveJob>(prepared));
    applySaveOutcome(state, outcome);
    return outcome;
}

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
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_running; });
}

void TaskQueue::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                m_idle.notify_all();
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_running = true;
        }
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
    model::State& state, SealFunction seal, std::function<void(SaveOutcome, const std::string&)> done)
{
    auto prepared = std::make_shared<std::variant<SaveOutcome, SaveJob>>(prepareSave(state, std::move(seal)));
    m_queue.post([this, prepared, &state, done = std::move(done)]() mutable {
        SaveOutcome outcome = std::holds_alternative<SaveOutcome>(*prepared)
            ? std::get<SaveOutcome>(*prepared)
            : runSave(m_vault, std::get<SaveJob>(*prepared));
        // The payload and the key snapshot are dropped here, on the worker, before the UI hears back.
        prepared.reset();
        m_post([&state, outcome, done = std::move(done)] {
            std::string errorKey = applySaveOutcome(state, outcome);
            if (done)
                done(outcome, errorKey);
        });
    });
}

void SavePipeline::run(std::function<void()> work, std::function<void()> then)
{
    m_queue.post([this, work = std::move(work), then = std::move(then)]() mutable {
        work();
        if (then)
            m_post(std::move(then));
    });
}

}
