#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/storage.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"

namespace fenira::app {

class App;

// The vault behind the app's storage seam: `vault.json` with its generations and `store.db` in the data
// directory, saves on the save worker in call order, and the keys of a protected vault. attach() adds the
// lock screen, the recovery screen, the lock hook and their actions to the app.
class VaultStorage final : public Storage {
public:
    // `post` runs a task on the UI thread (the host's postToUiThread).
    VaultStorage(std::filesystem::path dataDirectory, storage::PostToUi post);
    ~VaultStorage() override;

    void attach(App& app);

    void loadState(model::State& state) override;
    // Queues the save and reports "queued" at once; the outcome reaches the app on the UI thread (banner,
    // toast). A save that is refused before it runs is reported here.
    Result<void> saveState(const model::State& state) override;
    bool writesLater() const override { return true; }
    void rememberLanguage(const std::string& code) override;
    bool languageRemembered() const override;
    bool erase() override;

    storage::Vault& vault() { return *m_vault; }
    protection::Session& session() { return m_session; }
    storage::SavePipeline& pipeline() { return *m_pipeline; }
    const storage::NormalizeContext& context() const { return m_context; }
    // An unlock, a password change or a new recovery key is under way on the worker.
    bool busy() const { return m_busy || m_unlocking; }
    // A lock was asked for while a password change was under way: it follows that change's write.
    bool lockPending() const { return m_lockPending; }
    int lockResetStep() const { return m_lockResetStep; }

    // The automatic lock: restarted by user activity, each unlock, enabling protection and a new minutes
    // choice; runs only while the vault is protected and unlocked. `alreadyIdleMs`: how long ago the page
    // last saw activity.
    void resetInactivityTimer(std::uint32_t alreadyIdleMs = 0);
    bool inactivityTimerPending() const { return m_lockTimer != 0; }
    // The vault file changed on disk: after a short pause, reload in place unless the change was our own.
    void onVaultFileChanged();

private:
    void registerActions(App& app);
    void installProtectionScreens(App& app);
    void changePassword(App& app, std::string password, bool thenRecoveryKey);
    void generateRecoveryKey(App& app);
    void unlock(App& app, std::string secret, bool recovery);
    void lockNow(App& app);
    // "Download the damaged file" of the recovery screen: the save dialog on the desktop, a download in a browser.
    void downloadDamaged(App& app);
    // After an unlock that had to drop the recovery key's wrap: says so and offers a new key.
    void offerNewRecoveryKey(App& app);
    void stopInactivityTimer();
    void checkExternalChange();
    void primeSnapshots();

    std::filesystem::path m_directory;
    storage::PostToUi m_post;
    storage::PosixFileAccess m_files;
    std::unique_ptr<storage::KeyValueStore> m_store;
    std::unique_ptr<storage::Vault> m_vault;
    std::unique_ptr<storage::SavePipeline> m_pipeline;
    protection::Session m_session;
    storage::NormalizeContext m_context;
    App* m_app = nullptr;
    // Wraps a worker's continuation: it runs only while this storage, the app and the epoch it started in
    // are all still there; otherwise `stale` runs (if this storage still exists) to wipe what it holds.
    std::function<void()> continuation(App& app, std::function<void()> then, std::function<void()> stale);

    bool m_busy = false; // a password change or a new recovery key is being made
    enum class KeyWork { None, Password, RecoveryKey };
    KeyWork m_keyWork = KeyWork::None;
    bool m_unlocking = false;
    bool m_lockPending = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_lockResetStep = 0;
    std::string m_encSetup; // "", "create", "change", "remove"
    int m_createMinutes = 15; // the create form's automatic-lock choice
    std::optional<protection::SecureText> m_showRecoveryKey; // shown once, then dropped
    Host* m_host = nullptr;
    TimerId m_lockTimer = 0;
    TimerId m_externalTimer = 0;
    std::unique_ptr<FileWatch> m_watch; // last member: stops before anything it calls goes away
};

}
