#include "app/storage/vault_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/app.h"
#include "app/html/html.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/text.h"

namespace fenira::app {

using namespace html;

namespace {

    std::unique_ptr<storage::KeyValueStore> openStore(const std::filesystem::path& directory)
    {
        std::error_code ignored;
        std::filesystem::create_directories(directory, ignored);
        auto store = storage::KeyValueStore::open(directory / storage::STORE_FILE);
        if (store)
            return std::move(*store);
        // Without its store the vault still lives in the file; the mirror simply never fits.
        auto memory = storage::KeyValueStore::open(":memory:", 0);
        return memory ? std::move(*memory) : nullptr;
    }

    Markup lockHeader(const ViewContext& app)
    {
        const Json& config = app.state().config;
        return el("div", { { "class", "lock-brand" } },
            { el("div", { { "class", "wordmark title" } },
                { text(util::str(config, "name").empty() ? "Fenira" : util::str(config, "name")) }) });
    }

    Markup stepButton(const std::string& label, const std::string& step, ui::Variant variant)
    {
        return ui::button({ .label = label, .action = "lock.step", .variant = variant, .args = { { "step", step } } });
    }

    Markup lockScreen(const ViewContext& app, const VaultStorage& vault)
    {
        auto card
            = el("div", { { "class", "card narrow lock-card" }, { "aria-busy", vault.busy() ? "true" : "false" } });
        card.add(lockHeader(app));
        switch (vault.lockResetStep()) {
        case 3: {
            auto form = el("form",
                { { "data-submit", "lock.recoveryUnlock" }, { "id", "lock-recovery-form" },
                    { "autocomplete", "off" } });
            form.add(el("h1", { { "class", "title" } }, { text(app.t("rk.unlock_title")) }));
            form.add(el("p", { { "class", "muted" } }, { text(app.t("rk.unlock_hint")) }));
            form.add(el("input",
                { { "class", "field mono" }, { "name", "key" }, { "type", "text" },
                    { "placeholder", "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-X" }, { "autocapitalize", "characters" },
                    { "spellcheck", "false" }, { "data-autofocus", "true" }, { "id", "lock-recovery-key" } }));
            form.add(ui::button({ .label = app.t("rk.unlock_btn"), .variant = ui::Variant::Primary, .submit = true }));
            form.add(el("div", { { "class", "lock-links" } },
                { stepButton(app.t("common.back"), "0", ui::Variant::Link),
                    stepButton(app.t("rk.dont_have"), "1", ui::Variant::Link) }));
            card.add(form);
            break;
        }
        case 1:
            card.add(el("div", { { "class", "danger-box" } },
                { el("p", { { "class", "eyebrow" } }, { text(app.t("lock.reset_step_label")) }),
                    el("p", {}, { text(app.t("lock.reset_warning_1")) }),
                    el("p", { { "class", "strong" } }, { text(app.t("lock.reset_question_1")) }),
                    el("p", { { "class", "muted" } }, { text(app.t("lock.reset_backup_hint")) }) }));
            card.add(el("div", { { "class", "dialog-actions" } },
                { stepButton(app.t("common.cancel"), "0", ui::Variant::Default),
                    stepButton(app.t("lock.reset_continue"), "2", ui::Variant::Danger) }));
            break;
        case 2:
            card.add(el("div", { { "class", "danger-box" } },
                { el("p", { { "class", "eyebrow" } }, { text(app.t("lock.reset_step_final")) }),
                    el("p", {}, { text(app.t("lock.reset_warning_2")) }),
                    el("p", { { "class", "strong" } }, { text(app.t("lock.reset_question_2")) }) }));
            card.add(el("div", { { "class", "dialog-actions" } },
                { stepButton(app.t("common.cancel"), "0", ui::Variant::Default),
                    ui::button({ .label = app.t("lock.reset_confirm_btn"),
                        .action = "lock.reset",
                        .variant = ui::Variant::Danger }) }));
            break;
        default: {
            auto form
                = el("form", { { "data-submit", "lock.unlock" }, { "id", "lock-form" }, { "autocomplete", "off" } });
            form.add(el("h1", { { "class", "title" } }, { text(app.t("lock.pw_title")) }));
            form.add(el("p", { { "class", "muted" } }, { text(app.t("lock.pw_hint")) }));
            // A text field drawn masked, so the platform never draws its own Caps Lock indicator.
            form.add(el("input",
                { { "class", "field mono masked" }, { "name", "password" }, { "type", "text" },
                    { "placeholder", "••••••••" }, { "spellcheck", "false" }, { "autocomplete", "off" },
                    { "data-autofocus", "true" }, { "id", "lock-password" }, { "data-caps", "true" } }));
            form.add(el("p",
                { { "class", "caps-hint" }, { "id", "caps-hint" }, { "data-caps-hint", "true" }, { "hidden", "" } },
                { text(app.t("lock.caps_on")) }));
            form.add(ui::button(
                { .label = app.t("lock.pw_unlock") + " →", .variant = ui::Variant::Primary, .submit = true }));
            form.add(el("hr", {}));
            ui::Select languages;
            languages.id = "lock-lang";
            languages.report.change = "lock.lang";
            languages.extra = { { "aria-label", app.t("lang.label") } };
            for (const auto& code : i18n::i18nLangCodes())
                languages.options.push_back({ code, i18n::t(code, "lang.name", {}, code) });
            languages.selected = app.state().lang;
            form.add(el("div", { { "class", "lock-links" } },
                { stepButton(app.t("lock.forgot"), "3", ui::Variant::Link), ui::select(languages) }));
            form.add(el("p", { { "class", "muted small" } }, { text(app.t("lock.pw_norecovery")) }));
            card.add(form);
            break;
        }
        }
        return el("div", { { "class", "center-screen" } }, { card });
    }

    // Minutes before the automatic lock: missing, zero or nonsense falls back to 15; stored values above
    // the offered range are capped so the timer cannot overflow.
    std::uint32_t lockDelayMs(const Json& config)
    {
        double minutes = util::numOr(config, "lockMinutes", 15);
        if (!std::isfinite(minutes) || minutes <= 0)
            minutes = 15;
        minutes = std::min(minutes, 120.0);
        return static_cast<std::uint32_t>(std::llround(minutes * 60'000));
    }

    // The page reports activity at most every few seconds and says how long ago it last saw some, so the
    // deadline is kept from the real moment, not from the throttled message. Anything beyond the page's
    // throttle window is not believed.
    constexpr double MAX_ACTIVITY_AGE_MS = 30'000;

    // A file the user chose in a save dialog, replaced whole: written beside it first, then renamed over it, so
    // a failure never leaves half a file under the chosen name.
    Result<void> writeChosenFile(storage::FileAccess& files, const std::filesystem::path& path, std::string_view data)
    {
        if (auto written = storage::replaceFile(files, path, data, ".part"); !written)
            return fail(ErrorCode::FileWriteFailed, written.error().detail);
        return {};
    }

    Markup recoveryScreen(const ViewContext& app)
    {
        return el("div", { { "class", "center-screen recovery-screen" } },
            { el("div", { { "class", "card narrow" } },
                { el("h1", { { "class", "title" } }, { text(app.t("recovery.title")) }),
                    el("p", { { "class", "muted" } }, { text(app.t("recovery.body")) }),
                    el("div", { { "class", "dialog-actions" } },
                        { ui::button({ .label = app.t("recovery.download"), .action = "recovery.download" }),
                            ui::button({ .label = app.t("recovery.continue"),
                                .action = "recovery.continue",
                                .variant = ui::Variant::Danger }) }) }) });
    }

}

VaultStorage::VaultStorage(std::filesystem::path dataDirectory, storage::PostToUi post)
    : m_directory(std::move(dataDirectory))
    , m_post(std::move(post))
    , m_store(openStore(m_directory))
{
    m_vault = std::make_unique<storage::Vault>(m_directory, m_files, *m_store);
    m_pipeline = std::make_unique<storage::SavePipeline>(*m_vault, m_post);
    m_context.deviceId = model::loadOrCreateDeviceId(m_directory, model::readMachineFacts());
}

VaultStorage::~VaultStorage()
{
    // Every queued save completes before the vault goes away; the app is gone by then.
    m_watch.reset();
    if (m_host) {
        m_host->clearTimeout(m_lockTimer);
        m_host->clearTimeout(m_externalTimer);
    }
    m_app = nullptr;
    m_pipeline.reset();
}

void VaultStorage::loadState(model::State& state)
{
    m_context.nowMs = util::nowMillis();
    const char* locale = std::getenv("LANG");
    storage::loadState(state, *m_vault, m_context, locale ? locale : "");
    state.deviceId = m_context.deviceId;
    resetInactivityTimer();
    if (!state.locked && !state.corruptDataDetected && !state.config.is_null())
        primeSnapshots();
}

void VaultStorage::primeSnapshots()
{
    if (!m_app)
        return;
    // The text just loaded or unlocked (or a newer save's) is read again on the worker into records that only
    // the snapshots hold, so the first save compares instead of copying the whole book on the UI thread. It is
    // only a head start: a snapshot shares a record only after comparing it equal to the live one.
    auto opener = m_session.opener();
    auto context = m_context;
    auto primed = std::make_shared<model::SnapshotHandle>();
    m_pipeline->run(
        [this, opener, context, primed] {
            std::string text = m_vault->cache();
            std::optional<std::string> opened;
            if (storage::isEnvelopeText(text)) {
                auto plaintext = opener ? opener(text) : fail(ErrorCode::NoKeyInMemory);
                if (!plaintext)
                    return;
                opened = std::move(*plaintext);
            }
            auto prepared = storage::prepareVaultText(opened ? *opened : text, context);
            if (opened)
                std::fill(opened->begin(), opened->end(), '\0');
            if (prepared)
                *primed = model::snapshotFrom(std::move(*prepared));
        },
        continuation(
            *m_app,
            [this, primed] {
                // A save that came first took a snapshot of its own, newer than the text read here.
                auto& snapshots = m_pipeline->snapshots();
                if (*primed && m_app && !m_app->state().locked && !snapshots.holdsData())
                    snapshots.prime(std::move(*primed));
                primed->reset();
            },
            [primed] { primed->reset(); }));
}

Result<void> VaultStorage::saveState(const model::State& state)
{
    // Only a snapshot is taken here; the worker serialises it, so a large book does not stall the interface.
    auto prepared = storage::prepareSave(state, m_session.sealer(), m_pipeline->snapshots());
    if (auto* refused = std::get_if<storage::SaveOutcome>(&prepared)) {
        if (storage::saveSucceeded(*refused))
            return {};
        if (*refused == storage::SaveOutcome::NoKeyInMemory) {
            Error error { ErrorCode::SaveEncryptFailed, "no key in memory" };
            if (m_app)
                m_app->toastError(error, "save");
            return fail(error);
        }
        // Corrupt data on disk or another program's change: their banners already say why.
        return fail(ErrorCode::SaveRefused, "refused before writing");
    }
    auto job = std::make_shared<storage::SaveJob>(std::move(std::get<storage::SaveJob>(prepared)));
    auto outcome = std::make_shared<storage::SaveOutcome>(storage::SaveOutcome::Saved);
    if (!m_app) {
        m_pipeline->run([this, job] { storage::runSave(*m_vault, *job); });
        return {};
    }
    m_pipeline->run([this, job, outcome] { *outcome = storage::runSave(*m_vault, *job); },
        continuation(
            *m_app,
            [this, outcome] {
                bool wasFailed = m_app->state().saveFailed;
                auto shown = storage::applySaveOutcome(m_app->state(), *outcome);
                if (!shown)
                    m_app->toastError(shown.error(), "save");
                m_app->saveWritten(shown.has_value() && storage::saveSucceeded(*outcome));
                if (!shown || wasFailed != m_app->state().saveFailed)
                    m_app->render();
                // Sends the page and any toast (a failure, a retry's "Saved."); nothing when neither.
                m_app->flush();
            },
            // Saved for a state that a lock, reset or reload has replaced: its health flags are not this
            // state's, so the outcome is only logged.
            [this, outcome] {
                if (!storage::saveSucceeded(*outcome) && m_host)
                    m_host->log("[save] a save queued before the lock failed");
            }));
    return {};
}

bool VaultStorage::erase()
{
    // Saves still queued would write the data back after the files are gone.
    m_pipeline->drain();
    bool removed = m_vault->remove();
    m_session.clear();
    m_pipeline->snapshots().clear();
    stopInactivityTimer();
    return removed;
}

void VaultStorage::rememberLanguage(const std::string& code)
{
    // The same key a save writes, so the first save later agrees with it.
    if (m_store && !m_store->readOnly())
        m_store->set(storage::LANG_KEY, code);
}

bool VaultStorage::languageRemembered() const { return m_store && m_store->get(storage::LANG_KEY).has_value(); }

void VaultStorage::attach(App& app)
{
    m_app = &app;
    m_host = &app.host();
    m_watch = m_host->watchFile(m_directory / storage::VAULT_FILE, [this] { onVaultFileChanged(); });
    app.setLockScreen([this](const ViewContext& a) { return lockScreen(a, *this); });
    app.setRecoveryScreen([](const ViewContext& a) { return recoveryScreen(a); });
    app.hooks().lockNow = [this](App& a) { lockNow(a); };
    app.hooks().reloadDataInPlace = [this](App& a) {
        // New keys being made would be installed on data they were not made for; the save banner's
        // Reload is offered again once they are in.
        if (m_busy)
            return;
        a.bumpEpoch();
        m_context.nowMs = util::nowMillis();
        if (storage::reloadVaultFromDisk(a.state(), *m_vault, m_session.opener(), m_context))
            a.toast(a.t("save.retry_ok"));
        resetInactivityTimer();
        a.render();
    };
    registerActions(app);
    installProtectionScreens(app);
}

std::function<void()> VaultStorage::continuation(App& app, std::function<void()> then, std::function<void()> stale)
{
    std::weak_ptr<int> alive = m_alive;
    auto guarded = app.continuation(
        [alive, then = std::move(then)] {
            if (alive.lock())
                then();
        },
        [alive, stale = std::move(stale)] {
            if (alive.lock() && stale)
                stale();
        });
    return guarded;
}

void VaultStorage::lockNow(App& app)
{
    if (app.state().locked)
        return;
    // A password change under way is never cut in half: it installs its keys and queues the save of every
    // record first, then the lock follows (see changePassword).
    if (m_keyWork == KeyWork::Password) {
        m_lockPending = true;
        app.toast(app.t("lock.after_change"), "info");
        app.render();
        return;
    }
    // Queued saves carry their own payload and key snapshot: they complete after the lock.
    if (!protection::lockApp(app.state(), m_session))
        return;
    // The copy of the records kept to compare the next save with leaves memory with the data.
    m_pipeline->snapshots().clear();
    // Work still under way (an unlock, a recovery key being made, a reload check) belongs to the unlocked
    // session: its continuation is dropped and its secrets wiped.
    app.bumpEpoch();
    // Nothing of the emptied data stays on screen: drafts, selection and edit states go with it.
    leaveEditing(app.ui());
    stopInactivityTimer();
    // An open confirmation may hold decrypted data (and its callback would act on the emptied state).
    if (app.confirmOpen())
        app.closeConfirmModal();
    m_lockResetStep = 0;
    m_encSetup.clear();
    m_showRecoveryKey.reset();
    app.render();
}

void VaultStorage::unlock(App& app, std::string secret, bool recovery)
{
    if (secret.empty() || m_unlocking)
        return;
    m_unlocking = true;
    app.render();
    auto typed = std::make_shared<protection::SecureText>(protection::SecureText::fromText(secret));
    std::fill(secret.begin(), secret.end(), '\0');
    auto outcome = std::make_shared<protection::UnlockOutcome>();
    // Until the worker says otherwise: a derivation that throws is a read error, never a wrong password.
    outcome->status = protection::UnlockStatus::ReadError;
    auto now = util::nowMillis();
    storage::NormalizeContext context { m_context.deviceId, now };
    // Key derivation, parsing and normalising run on the worker, after every queued save; the page stays
    // responsive and the UI thread only moves the prepared data in.
    m_pipeline->run(
        [this, typed, outcome, recovery, context] {
            protection::KdfCache cache;
            *outcome = recovery ? protection::unlockWithRecoveryCore(*m_vault, typed->view(), context.nowMs, cache)
                                : protection::unlockWithPasswordCore(*m_vault, *typed, context.nowMs, cache);
            protection::prepareUnlock(*outcome, context);
        },
        continuation(
            app,
            [this, &app, outcome, recovery] {
                m_unlocking = false;
                bool needsSave = outcome->needsSave;
                bool plain = outcome->plain;
                bool recoveryKeyDropped = outcome->recoveryKeyDropped;
                m_context.nowMs = util::nowMillis();
                auto status = protection::applyUnlock(app.state(), m_session, std::move(*outcome), m_context);
                switch (status) {
                case protection::UnlockStatus::Ok:
                    primeSnapshots();
                    m_lockResetStep = 0;
                    resetInactivityTimer();
                    if (plain)
                        app.toast(app.t("settings.data_unencrypted_warn"), "warn");
                    else
                        app.toast(app.t("lock.unlocked"));
                    if (needsSave)
                        app.saveState();
                    // The data came from a rescue copy (the previous generation or the store's mirror): said
                    // last, so it is the message that stays on screen.
                    if (app.state().autoRecovered) {
                        app.state().autoRecovered = false;
                        app.toast(app.t("recovery.auto_recovered"), "warn");
                    }
                    if (recoveryKeyDropped)
                        offerNewRecoveryKey(app);
                    break;
                case protection::UnlockStatus::ReadError:
                    app.toast(app.t("lock.read_error"), "err");
                    break;
                case protection::UnlockStatus::NoRecoveryKey:
                    app.toast(app.t("rk.none_for_vault"), "err");
                    break;
                case protection::UnlockStatus::Wrong:
                    app.toast(app.t(recovery ? "rk.wrong" : "lock.pw_wrong"), "err");
                    // A wrong password is cleared; a mistyped recovery key stays to be corrected.
                    app.command(Json { { "reject",
                        { { "id", recovery ? "lock-recovery-key" : "lock-password" }, { "clear", !recovery } } } });
                    break;
                }
                app.render();
                app.flush();
            },
            // A reset or quit came first: the opened data and its keys go, nothing is adopted or saved.
            [this, outcome] {
                m_unlocking = false;
                *outcome = protection::UnlockOutcome {};
            }));
}

void VaultStorage::downloadDamaged(App& app)
{
    auto text = m_vault->corruptDownload();
    if (!text) {
        app.toast(app.t("lock.blob_empty"), "err");
        return;
    }
    constexpr const char* FILE_NAME = "fenira-dati-danneggiati.json";
    // The serve host hands files to the browser. The desktop's web view refuses the page's own downloads, so the
    // file goes where the user chooses in the save dialog.
    if (!app.host().hasNativeDialogs()) {
        app.host().download(FILE_NAME, "application/json", *text);
        return;
    }
    auto bytes = std::make_shared<std::string>(std::move(*text));
    auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
    auto write = continuation(app,
        [this, bytes, chosen] {
            if (!*chosen || !m_app)
                return;
            auto written = writeChosenFile(m_files, **chosen, *bytes);
            if (written)
                m_app->toast(m_app->t("common.saved"));
            else
                m_app->toastError(written.error(), "recovery");
            m_app->flush();
        },
        {});
    app.host().saveDialog(app.t("recovery.download"), FILE_NAME, { { "JSON", { "json" } } },
        [chosen, write](std::optional<std::filesystem::path> path) {
            *chosen = std::move(path);
            write();
        });
}

void VaultStorage::offerNewRecoveryKey(App& app)
{
    // The vault's key derivation was below today's count and has just been raised; the recovery key's wrap was
    // made with the old count and cannot be kept, so that key no longer opens the data. Said, not hidden.
    ConfirmOptions options;
    options.title = app.t("rk.dropped_title");
    options.message = app.t("rk.dropped_body");
    options.confirmLabel = app.t("rk.gen_btn");
    options.cancelLabel = app.t("rk.dropped_later");
    options.onConfirm = [this](App& confirmed, const std::string&) {
        if (m_session.hasDek())
            generateRecoveryKey(confirmed);
    };
    app.askConfirm(std::move(options));
}

void VaultStorage::stopInactivityTimer()
{
    if (m_host && m_lockTimer)
        m_host->clearTimeout(m_lockTimer);
    m_lockTimer = 0;
}

void VaultStorage::resetInactivityTimer(std::uint32_t alreadyIdleMs)
{
    stopInactivityTimer();
    if (!m_host || !m_app)
        return;
    const auto& state = m_app->state();
    if (!state.isEncrypted || state.locked)
        return;
    std::uint32_t delay = lockDelayMs(state.config);
    m_lockTimer = m_host->setTimeout(delay > alreadyIdleMs ? delay - alreadyIdleMs : 0, [this] {
        m_lockTimer = 0;
        if (!m_app)
            return;
        lockNow(*m_app);
        m_app->flush();
    });
}

void VaultStorage::onVaultFileChanged()
{
    if (!m_host)
        return;
    m_host->clearTimeout(m_externalTimer);
    m_externalTimer = m_host->setTimeout(storage::EXTERNAL_CHANGE_DEBOUNCE_MS, [this] {
        m_externalTimer = 0;
        checkExternalChange();
    });
}

void VaultStorage::checkExternalChange()
{
    if (!m_app || !m_host)
        return;
    // Locked: the unlock reads the file afresh. No data in memory (first run, recovery screen, after a
    // reset): nothing can go stale, and the next save writes a new vault anyway.
    if (m_app->state().locked || m_app->state().config.is_null())
        return;
    // Compared on the worker, after every save queued so far: our own writes leave the stamp they wrote
    // behind, and the UI thread never waits for a write in progress.
    auto changed = std::make_shared<bool>(false);
    m_pipeline->run([this, changed] { *changed = m_vault->changedByAnotherProgram(); },
        continuation(*m_app,
            [this, changed] {
                if (!*changed || !m_app || !m_host)
                    return;
                auto& state = m_app->state();
                if (state.locked || state.config.is_null())
                    return;
                // Typing is not interrupted, and keys being made are installed on the data they were made for.
                if (userIsEditing(m_app->ui()) || m_busy) {
                    m_host->clearTimeout(m_externalTimer);
                    m_externalTimer = m_host->setTimeout(storage::EXTERNAL_CHANGE_RETRY_MS, [this] {
                        m_externalTimer = 0;
                        checkExternalChange();
                    });
                    return;
                }
                // Work under way on the data being replaced is dropped.
                m_app->bumpEpoch();
                m_context.nowMs = util::nowMillis();
                if (!storage::reloadVaultFromDisk(state, *m_vault, m_session.opener(), m_context))
                    m_host->log(
                        "[vault] the data file changed on disk and could not be reloaded; saving stops until Reload");
                resetInactivityTimer();
                m_app->render();
                m_app->flush();
            },
            {}));
}

void VaultStorage::registerActions(App& app)
{
    app.registerAction(
        "session.activity", { { { "ago", ArgType::Number, false } }, ActionGuard::Always, [this](App&, const Event& e) {
                                 double ago = std::clamp(util::numOr(e.args, "ago", 0), 0.0, MAX_ACTIVITY_AGE_MS);
                                 resetInactivityTimer(static_cast<std::uint32_t>(ago));
                             } });

    using G = ActionGuard;
    app.registerAction("lock.unlock", { {}, G::Always, [this](App& a, const Event& e) {
                                           if (a.state().locked)
                                               unlock(a, util::str(e.form, "password"), false);
                                       } });
    app.registerAction("lock.recoveryUnlock", { {}, G::Always, [this](App& a, const Event& e) {
                                                   if (a.state().locked)
                                                       unlock(a, util::trim(util::str(e.form, "key")), true);
                                               } });
    app.registerAction("lock.step", { { { "step", ArgType::String } }, G::Always, [this](App& a, const Event& e) {
                                         std::string step = util::str(e.args, "step");
                                         m_lockResetStep = step == "3" ? 3 : step == "1" ? 1 : step == "2" ? 2 : 0;
                                         a.render();
                                     } });
    app.registerAction("lock.lang", { {}, G::Always, [](App& a, const Event& e) {
                                         if (e.value.is_string())
                                             a.changeLang(e.value.get<std::string>());
                                     } });
    app.registerAction("lock.reset", { {}, G::Always, [this](App& a, const Event&) {
                                          if (!a.state().locked || m_lockResetStep != 2)
                                              return;
                                          m_lockResetStep = 0;
                                          if (!a.eraseAllData())
                                              a.toast(a.t("danger.reset_file_error"), "err");
                                      } });
    app.registerAction("recovery.continue", { {}, G::Always, [this](App& a, const Event&) {
                                                 ConfirmOptions options;
                                                 options.message = a.t("recovery.continue_warn");
                                                 options.danger = true;
                                                 options.onConfirm = [this](App& confirmed, const std::string&) {
                                                     storage::corruptContinue(confirmed.state(), *m_vault);
                                                     confirmed.render();
                                                 };
                                                 a.askConfirm(std::move(options));
                                             } });
    app.registerAction("recovery.download", { {}, G::Always, [this](App& a, const Event&) { downloadDamaged(a); } });
}

}
