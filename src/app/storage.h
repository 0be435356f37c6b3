#pragma once

#include <string>

#include "core/model/model.h"

// The seam between the app and the vault. The app calls loadState once at start and saveState after every
// change of persistent data; the vault implementation (core/storage) plugs in here. Until it does,
// MemoryStorage keeps everything in memory for the session.
namespace fenira::app {

struct SaveOutcome {
    bool ok = true;
    std::string error; // shown in a toast where a user action caused the save
};

class Storage {
public:
    virtual ~Storage() = default;
    // Fills the persistent part of `state` (and lang, locked, corruptDataDetected, autoRecovered).
    // Failures are handled inside (recovery screen), never thrown.
    virtual void loadState(model::State& state) = 0;
    // Writes the persistent part. A refused or failed save sets state.saveFailed via the outcome.
    virtual SaveOutcome saveState(const model::State& state) = 0;
};

// Keeps nothing on disk: a fresh start every time. Honest placeholder until the vault is plugged in.
class MemoryStorage final : public Storage {
public:
    void loadState(model::State&) override { }
    SaveOutcome saveState(const model::State&) override
    {
        ++m_saves;
        return {};
    }
    int saves() const { return m_saves; }

private:
    int m_saves = 0;
};

}
