#pragma once

#include <string>

#include "core/model/model.h"
#include "core/util/result.h"

// The seam between the app and the vault. The app calls loadState once at start and saveState after every
// change of persistent data; the vault implementation (core/storage) plugs in here. Until it does,
// MemoryStorage keeps everything in memory for the session.
namespace fenira::app {

class Storage {
public:
    virtual ~Storage() = default;
    // Fills the persistent part of `state` (and lang, locked, corruptDataDetected, autoRecovered).
    // Failures are handled inside (recovery screen), never thrown.
    virtual void loadState(model::State& state) = 0;
    // Writes the persistent part. A refused or failed save (SaveRefused, SaveEncryptFailed, SaveWriteFailed) sets
    // state.saveFailed through App::saveState.
    virtual Result<void> saveState(const model::State& state) = 0;
    // True when saveState only queues the write and reports its outcome later (App::saveWritten).
    virtual bool writesLater() const { return false; }
    // The language chosen before there is any data to save (first run): kept for the next start.
    virtual void rememberLanguage(const std::string& /*code*/) { }
    // False when no language was ever chosen or saved here, so the browser's preference may decide.
    virtual bool languageRemembered() const { return true; }
    // "Delete all data": the stored data and every copy kept beside it (previous generation, damaged and
    // divergent copies, mirrors) go; the keys in memory are dropped. False when the data file is still there.
    virtual bool erase() { return true; }
};

// Keeps nothing on disk: a fresh start every time. Honest placeholder until the vault is plugged in.
class MemoryStorage final : public Storage {
public:
    void loadState(model::State&) override { }
    Result<void> saveState(const model::State&) override
    {
        ++m_saves;
        return {};
    }
    int saves() const { return m_saves; }

private:
    int m_saves = 0;
};

}
