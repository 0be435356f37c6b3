/*
 * Runs the app's side of the page: page events arrive as JSON, are checked for size and shape, and
 * go to named actions whose declared argument types and state guard are checked before the handler
 * runs. Handlers change the state or UI and ask for a drawing. flush later sends one message with
 * the markup, the modal root, the page state and any queued commands, or the fatal screen once
 * start has failed. A shared epoch counter ties asynchronous answers (clipboard, saves, dialogs)
 * to the data they began with, so bumpEpoch turns every older continuation stale. Timers for sync,
 * the update check and disk backups are scheduled once per process after the first successful
 * render.
 */
#include "app/app.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app {

namespace {

    // Generous bounds on what one page event may carry; anything larger is not typing. A picked file arrives
    // base64-encoded (4/3 of its size): the largest any screen takes is a 20 MB backup to restore.
    constexpr std::size_t MAX_EVENT_BYTES = 28 * 1024 * 1024;

    // A Number must also be finite, so a handler reading a Number argument never sees NaN or
    // infinity.
    bool typeMatches(ArgType type, const Json& value)
    {
        switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Number:
            return value.is_number() && std::isfinite(value.get<double>());
        case ArgType::Bool:
            return value.is_boolean();
        case ArgType::Object:
            return value.is_object();
        }
        // Reached only for an ArgType value outside the four cases, which then never matches.
        return false;
    }

    // Used only by shortcut.key, whose declaration already made checkArgs require key to be a
    // string and any flag that is present to be a boolean.
    KeyPress keyFromArgs(const Json& args)
    {
        KeyPress key;
        key.key = util::str(args, "key");
        key.ctrl = util::truthy(args, "ctrl");
        key.meta = util::truthy(args, "meta");
        key.shift = util::truthy(args, "shift");
        key.alt = util::truthy(args, "alt");
        return key;
    }

}

// A linear scan of thirteen fixed names with an exact, case-sensitive match; "Invoices" is not a
// known view.
bool isKnownView(std::string_view view)
{
    static constexpr std::string_view kViews[]
        = { "invoices", "invoice-form", "invoice-detail", "reminder-detail", "clients", "client-form", "client-detail",
              "clients-import", "clients-export", "stats", "accounting", "services", "settings" };
    for (auto v : kViews)
        if (v == view)
            return true;
    return false;
}

Now Host::now() const { return { util::nowMillis(), util::todayISO() }; }

// Parses the first four characters of the ISO date, so "2025-03-14" gives 2025; a string shorter
// than four gives 1970, and non-digits give atoi's 0.
int Now::year() const { return today.size() >= 4 ? std::atoi(today.substr(0, 4).c_str()) : 1970; }

bool isOpenableUrl(const std::string& url)
{
    for (std::string_view scheme : { "https:", "http:", "mailto:", "tel:" })
        if (url.size() > scheme.size() && std::string_view(url).substr(0, scheme.size()) == scheme)
            return true;
    return false;
}

App::App(Host& host, Storage& storage)
    : m_host(host)
    , m_storage(storage)
{
    // Built-in actions go in first; a later registerAction with the same name replaces the
    // built-in one.
    registerBuiltinActions();
}

std::string App::t(
    std::string_view key, const std::vector<std::pair<std::string, std::string>>& vars, std::string_view fallback) const
{
    return i18n::t(m_state.lang, key, vars, fallback);
}

// Runs once unless pageLoaded clears m_started; any exception during loading or the first render
// is kept in m_fatal, and the flush at the end then sends the fatal screen instead of the app.
void App::start()
{
    if (m_started)
        return;
    m_started = true;
    try {
        m_storage.loadState(m_state);
        // A stored language the translations do not know falls back to "it" before anything is
        // drawn.
        if (!i18n::isLanguage(m_state.lang))
            m_state.lang = "it";
        // The page's listeners (keys, close guard, leave guard) live in the runtime and follow the
        // flags sent with every render, so they are "installed" by the first render.
        render();
        // Once per process: a start that failed and is tried again must not double the timers.
        if (!m_timersScheduled) {
            m_timersScheduled = true;
            scheduleTimers();
        }
        // The flag is cleared before the toast, so the warning about automatic recovery appears
        // once per load.
        if (m_state.autoRecovered) {
            m_state.autoRecovered = false;
            toast(t("recovery.auto_recovered"), "warn");
        }
    } catch (const std::exception& error) {
        m_host.log(std::string("[init] fatal ") + error.what());
        m_fatal = error.what();
    } catch (...) {
        m_host.log("[init] fatal (unknown error)");
        m_fatal = "unknown error";
    }
    flush();
}

// A failing sync start is only logged and does not stop the update check or the backup chain from
// being scheduled.
void App::scheduleTimers()
{
    if (m_hooks.syncStart) {
        try {
            m_hooks.syncStart(*this);
        } catch (const std::exception& error) {
            m_host.log(std::string("[sync] init failed ") + error.what());
        }
    }
    m_host.setTimeout(UPDATE_CHECK_DELAY_MS, [this] {
        // updaterDisabled is read when the timer fires, not when it is set, so turning updates off
        // in the meantime still prevents the check.
        if (updaterDisabled() || !m_hooks.updateCheck)
            return;
        try {
            m_hooks.updateCheck(*this);
        } catch (const std::exception& error) {
            m_host.log(std::string("[updater] ") + error.what());
        }
        flush();
    });
    // The disk backup: first run after 5 minutes, then every 6 hours while the window is open.
    scheduleBackup(FIRST_BACKUP_DELAY_MS);
}

// Each firing schedules the next one, even without a diskBackup hook, so the chain runs for as
// long as the app does; m_backupTimer always holds the latest handle.
void App::scheduleBackup(std::uint32_t delay)
{
    m_backupTimer = m_host.setTimeout(delay, [this] {
        if (m_hooks.diskBackup) {
            try {
                m_hooks.diskBackup(*this);
            } catch (const std::exception& error) {
                m_host.log(std::string("[backup] ") + error.what());
            }
            flush();
        }
        scheduleBackup(BACKUP_INTERVAL_MS);
    });
}

void App::pageLoaded(const std::vector<std::string>& browserLanguages)
{
    // The page came back after the fatal screen (its Reload, or the browser's): start again. What failed may
    // have passed (a file another program held, a full disk); the fatal screen comes back if it did not.
    if (!m_fatal.empty()) {
        m_host.log("[init] starting again after the fatal screen");
        m_fatal.clear();
        m_started = false;
        // State and UI are reset so nothing half-loaded from the failed attempt survives;
        // m_timersScheduled is deliberately left set, so the retry does not schedule a second set
        // of timers.
        m_state = model::State {};
        m_ui = UiState {};
        start();
        if (!m_fatal.empty())
            return;
    }
    // Nothing chosen or saved yet: the browser's preference beats the server's locale (a remote browser on
    // --serve). It is not remembered: choosing on the first-run screen does that.
    if (m_state.config.is_null() && !m_storage.languageRemembered()) {
        std::string preferred = i18n::preferredLanguage(browserLanguages);
        if (!preferred.empty())
            m_state.lang = preferred;
    }
    render();
    flush();
}

void App::handleEvent(std::string_view json)
{
    // The size is checked before parsing, so an oversized event is never parsed at all.
    if (json.size() > MAX_EVENT_BYTES) {
        m_host.log("[app] refused an oversized page event");
        return;
    }
    auto parsed = util::jsonParse(json);
    if (!parsed || !parsed->is_object()) {
        m_host.log("[app] refused a malformed page event");
        return;
    }
    handleEvent(*parsed);
}

// Builds an Event in which args and form are always objects, an empty one when missing or of
// another type, so handlers can read their fields without checking; value is passed on as it is
// and may be null.
void App::handleEvent(const Json& message)
{
    try {
        if (!message.is_object()) {
            m_host.log("[app] refused a malformed page event");
            return;
        }
        Event event;
        event.type = util::str(message, "type");
        event.action = util::str(message, "action");
        const auto& args = util::field(message, "args");
        event.args = args.is_object() ? args : Json::object();
        event.value = util::field(message, "value");
        const auto& form = util::field(message, "form");
        event.form = form.is_object() ? form : Json::object();
        // At most 8 language tags are kept, each cut to 35 characters, and non-string entries are
        // skipped; this branch returns before the final flush because pageLoaded flushes itself.
        if (event.type == "loaded") {
            std::vector<std::string> languages;
            const auto& offered = util::field(message, "languages");
            if (offered.is_array())
                for (const auto& tag : offered)
                    if (tag.is_string() && languages.size() < 8)
                        languages.push_back(tag.get<std::string>().substr(0, 35));
            pageLoaded(languages);
            return;
        }
        dispatch(event);
    } catch (const std::exception& error) {
        // The exception's text is for the log only: it may be a library's internals, never words for the user.
        toastError(Error { ErrorCode::Unexpected, std::string("handler failed: ") + error.what() });
    } catch (...) {
        toastError(Error { ErrorCode::Unexpected, "handler failed" });
    }
    flush();
}

// Only declared arguments are checked and extra ones are ignored; a null value counts as absent,
// and the first problem found is returned. For example, shortcut.key with ctrl set to "yes" gives
// "argument ctrl has the wrong type", while a missing ctrl passes because it is declared optional.
std::optional<std::string> App::checkArgs(const ActionDef& def, const Json& args) const
{
    for (const auto& argument : def.args) {
        const auto& value = util::field(args, argument.name);
        if (value.is_null()) {
            if (argument.required)
                return "missing argument " + argument.name;
            continue;
        }
        if (!typeMatches(argument.type, value))
            return "argument " + argument.name + " has the wrong type";
    }
    return std::nullopt;
}

// The order is: known name, then argument check, then the state guard, then the handler; only an
// unknown name is cut to 80 characters in the log, since known names are registered ones.
void App::dispatch(const Event& event)
{
    auto found = m_actions.find(event.action);
    if (found == m_actions.end()) {
        m_host.log("[app] refused unknown action '" + event.action.substr(0, 80) + "'");
        return;
    }
    const auto& def = found->second;
    if (auto problem = checkArgs(def, event.args)) {
        m_host.log("[app] refused action '" + event.action + "': " + *problem);
        return;
    }
    // Always passes in every state; Unlocked needs an unlocked vault; Profile also needs a config,
    // which exists only after setup.
    bool allowed = def.guard == ActionGuard::Always || (def.guard == ActionGuard::Unlocked && !m_state.locked)
        || (def.guard == ActionGuard::Profile && !m_state.locked && !m_state.config.is_null());
    if (!allowed) {
        m_host.log("[app] refused action '" + event.action + "' in the current state");
        return;
    }
    def.handler(*this, event);
}

// Assigning into the map replaces any earlier action with the same name.
void App::registerAction(std::string name, ActionDef def) { m_actions[std::move(name)] = std::move(def); }

// The date is read once per context, so every section drawn with it sees the same day.
ViewContext::ViewContext(const App& app)
    : m_app(app)
    , m_today(app.host().now().today)
{
}

const model::State& ViewContext::state() const { return m_app.state(); }

const UiState& ViewContext::ui() const { return m_app.ui(); }

const Host& ViewContext::host() const { return m_app.host(); }

// Concatenates the renderers registered for the slot in order; an unknown slot yields empty
// markup.
html::Markup ViewContext::sections(const std::string& slot) const
{
    html::Markup out;
    for (const auto& section : m_app.sections(slot))
        out += section(*this);
    return out;
}

const std::vector<PageRenderer>& App::sections(const std::string& slot) const
{
    // A static empty list lets the method return a reference even when the slot is missing.
    static const std::vector<PageRenderer> none;
    auto found = m_sections.find(slot);
    return found == m_sections.end() ? none : found->second;
}

std::string ViewContext::t(
    std::string_view key, const std::vector<std::pair<std::string, std::string>>& vars, std::string_view fallback) const
{
    return m_app.t(key, vars, fallback);
}

void App::registerPage(std::string name, PageRenderer page, ViewGuard guard)
{
    // The old guard is erased first, so registering a page again without a guard drops the
    // previous one.
    m_guards.erase(name);
    if (guard)
        m_guards[name] = std::move(guard);
    m_pages[std::move(name)] = std::move(page);
}

// Stops when the current view has no guard or its guard leaves the view unchanged; if A's guard
// sends to B and B's sends back to A, the loop ends after four rounds on whichever view was
// reached.
void App::runViewGuard()
{
    // A guard may move to another view, whose guard then runs too; the bound stops two guards that disagree.
    for (int round = 0; round < 4; ++round) {
        std::string view = m_ui.view;
        auto found = m_guards.find(view);
        if (found == m_guards.end())
            return;
        found->second(*this);
        if (m_ui.view == view)
            return;
    }
}

// The view guard settles the view first, and then every overlay guard runs on each call.
void App::runGuards()
{
    runViewGuard();
    for (const auto& guard : m_overlayGuards)
        guard(*this);
}

// Going to the current view again is allowed and still resets the invoice filter and search or the
// client search below.
void App::goTo(const std::string& requested)
{
    std::string view = requested;
    // Leaving typed work asks first; the quick client form keeps the invoice draft and comes back to it.
    bool keepsDraft = m_ui.view == "invoice-form" && m_ui.returnToInvoiceForm;
    if (view != m_ui.view && hasUnsavedChanges(m_ui) && !keepsDraft) {
        // The copy of view is captured, so after the user confirms, goTo runs again for the same
        // target with the changes discarded, and the tour check below still applies.
        askToDiscard([view](App& app) { app.goTo(view); });
        return;
    }
    // The tour gets its say; it never navigates by itself.
    if (m_hooks.allowNavigation && !m_hooks.allowNavigation(*this, view))
        return;
    std::string previous = m_ui.view;
    m_ui.view = view;
    if (view == "invoices") {
        m_ui.invoiceFilter = "all";
        m_ui.invoiceSearch.clear();
    }
    if (view == "clients")
        m_ui.clientSearch.clear();
    // The guard runs before drawing, so a view that cannot be shown is left before the page sees
    // it.
    runViewGuard();
    render();
}

// Only a confirm is wired; cancelling keeps the unsaved work and the current view.
void App::askToDiscard(std::function<void(App&)> then)
{
    ConfirmOptions options;
    options.title = t("settings.unsaved_title");
    options.message = t(unsavedWarningKey(m_ui));
    options.confirmLabel = t("settings.unsaved_continue");
    options.danger = true;
    options.onConfirm = [then = std::move(then)](App& app, const std::string&) {
        discardUnsavedChanges(app.ui());
        then(app);
    };
    askConfirm(std::move(options));
}

void App::toast(const std::string& message, std::string_view kind)
{
    // An unknown kind is logged, cut to 40 characters, and shown as info rather than being
    // dropped.
    if (!page::isToastKind(kind)) {
        m_host.log("[app] unknown toast kind '" + std::string(kind.substr(0, 40)) + "' shown as info");
        kind = page::TOAST_INFO;
    }
    // Queued as a command, it reaches the page with the next flush.
    command(Json { { "toast", Json { { "message", message }, { "kind", kind } } } });
}

// The log gets the full description under the tag; the user sees only the translated text for the
// error code, optionally placed into the wrapKey text as its err variable.
void App::toastError(const Error& error, std::string_view tag, std::string_view wrapKey)
{
    m_host.log("[" + std::string(tag) + "] " + describe(error));
    std::string message = t(errorKey(error.code));
    if (!wrapKey.empty())
        message = t(wrapKey, { { "err", message } });
    toast(message, page::TOAST_ERR);
}

void App::copyToClipboard(ClipboardContent content, std::string copiedKey, std::string failedKey)
{
    // The shared flag carries the host's answer into the continuation, which runs only if no
    // bumpEpoch came between, so a copy answered after an erase or lock shows no toast.
    auto copied = std::make_shared<bool>(false);
    auto say = continuation([this, copied, copiedKey = std::move(copiedKey), failedKey = std::move(failedKey)] {
        if (*copied) {
            toast(t(copiedKey));
        } else {
            m_host.log("[clipboard] the copy did not reach the clipboard");
            toast(t(failedKey), page::TOAST_ERR);
        }
        // The answer may come after the event that asked (the browser's clipboard answers later).
        flush();
    });
    m_host.copyToClipboard(std::move(content), [copied, say](bool ok) {
        *copied = ok;
        say();
    });
}

// Missing labels get the common translations; the typed value is cleared so text from an earlier
// dialog does not carry over.
void App::askConfirm(ConfirmOptions options)
{
    if (options.title.empty())
        options.title = t("common.confirm");
    if (options.confirmLabel.empty())
        options.confirmLabel = t("common.confirm");
    if (options.cancelLabel.empty())
        options.cancelLabel = t("common.cancel");
    m_confirm = std::move(options);
    m_confirmValue.clear();
    render();
}

void App::closeConfirmModal()
{
    // onCancel is moved out before the reset and called after the render, the same order as
    // executeConfirmModal, so a callback may open a new dialog.
    auto cancelled = m_confirm ? std::move(m_confirm->onCancel) : nullptr;
    m_confirm.reset();
    render();
    if (cancelled)
        cancelled(*this);
}

void App::executeConfirmModal(const std::string& value)
{
    if (!m_confirm)
        return;
    // Clear first and render, so a callback that opens a new dialog is not overwritten.
    auto callback = std::move(m_confirm->onConfirm);
    m_confirm.reset();
    render();
    if (callback)
        callback(*this, value);
}

// A separate simple dialog with its own state, answered by the modal.ok and modal.close actions.
void App::confirmDialog(const std::string& message, std::function<void(App&)> onConfirm)
{
    m_simpleConfirm = SimpleConfirm { message, std::move(onConfirm) };
    render();
}

// Incrementing the shared counter makes every continuation created earlier take its stale path;
// clearing m_retryWaiting stops a write that finishes later from announcing a successful retry.
void App::bumpEpoch()
{
    ++*m_epoch;
    m_retryWaiting = false;
    // An open dialog's callback would act on data that is gone or replaced, and its text may show it.
    if (m_confirm || m_simpleConfirm) {
        m_confirm.reset();
        m_simpleConfirm.reset();
        render();
    }
    m_confirmValue.clear();
    // Listeners may start nothing new that belongs to the old epoch; copy in case one registers another.
    auto listeners = m_epochListeners;
    // Listeners run on the copy taken above, so one that registers another does not change the
    // loop.
    for (auto& listener : listeners)
        listener(*this);
}

// Only the language and the device id survive; the state and UI are reset whether or not storage
// reported the files removed, and that result is returned.
bool App::eraseAllData()
{
    // First: an unlock or save finishing later must not bring the erased data back.
    bumpEpoch();
    bool removed = m_storage.erase();
    model::State fresh;
    fresh.lang = m_state.lang;
    fresh.deviceId = m_state.deviceId;
    m_state = std::move(fresh);
    m_ui = UiState {};
    render();
    return removed;
}

// Captures the epoch value when called: with started = 3, a bumpEpoch making it 4 sends the later
// call to stale. The weak pointer also sends the call to stale once the counter itself has been
// released.
std::function<void()> App::continuation(std::function<void()> then, std::function<void()> stale)
{
    std::weak_ptr<std::uint64_t> cell = m_epoch;
    std::uint64_t started = *m_epoch;
    return [cell, started, then = std::move(then), stale = std::move(stale)] {
        auto current = cell.lock();
        if (current && *current == started) {
            then();
            return;
        }
        if (stale)
            stale();
    };
}

// An exception from storage is turned into an Unexpected error, so callers only see true or false;
// saveFailed follows the latest outcome, so one success clears the failure state.
bool App::saveState()
{
    Result<void> outcome;
    try {
        outcome = m_storage.saveState(m_state);
    } catch (const std::exception& error) {
        outcome = fail(ErrorCode::Unexpected, error.what());
    }
    m_state.saveFailed = !outcome;
    if (!outcome)
        m_host.log("[save] failed: " + describe(outcome.error()));
    render();
    return outcome.has_value();
}

// If storage writes later, the success toast waits for saveWritten; a failed retry ends the wait
// at once.
void App::retrySave()
{
    if (!saveState()) {
        m_retryWaiting = false;
        return;
    }
    if (m_storage.writesLater())
        m_retryWaiting = true;
    else
        toast(t("save.retry_ok"));
}

// Only the answer to a retry that is still waiting shows a toast; any answer ends the wait.
void App::saveWritten(bool ok)
{
    // A failure has said so already (its toast and the banner).
    if (m_retryWaiting && ok)
        toast(t("save.retry_ok"));
    m_retryWaiting = false;
}

// Unknown codes are ignored. Before setup there is no config to save, so the choice is remembered
// separately in storage.
void App::changeLang(const std::string& code)
{
    if (!i18n::isLanguage(code))
        return;
    m_state.lang = code;
    if (m_hooks.onLanguageChanged)
        m_hooks.onLanguageChanged(*this, code);
    if (!m_state.config.is_null())
        saveState();
    else
        m_storage.rememberLanguage(code);
    render();
}

// Installs the default config and opens the invoices view, then saves.
void App::completeSetup()
{
    m_state.config = model::DEFAULT_CONFIG();
    m_ui.view = "invoices";
    saveState();
    render();
}

// A store build always disables the updater, regardless of the config flag.
bool App::updaterDisabled() const { return m_storeBuild || util::truthy(m_state.config, "autoUpdateDisabled"); }

void App::setPendingUpdate(Json update, bool showModal)
{
    m_pendingUpdate = std::move(update);
    m_showUpdateModal = showModal;
    render();
}

// Returns whether the window may close now. With unsaved work it asks first and closes the window
// itself on confirm; the flush is needed because this call does not come through handleEvent.
bool App::onCloseRequest()
{
    try {
        if (!hasUnsavedChanges(m_ui)) {
            bumpEpoch();
            return true;
        }
        askToDiscard([](App& app) {
            app.bumpEpoch();
            app.host().destroyWindow();
        });
        flush();
        return false;
    } catch (...) {
        // A window that cannot be closed is never left behind.
        return true;
    }
}

// Ignores names that are not active. newInvoice prefers the registered action, so its own argument
// check, guard and handler apply, and falls back to plain navigation; save acts only in the
// invoice form or settings and does nothing elsewhere.
void App::runShortcut(const std::string& name)
{
    if (!shortcutActive(m_state, name))
        return;
    if (name == "lock") {
        if (m_hooks.lockNow)
            m_hooks.lockNow(*this);
        render();
    } else if (name == "newInvoice") {
        if (m_actions.count("invoice.new"))
            dispatch(Event { "shortcut", "invoice.new" });
        else
            goTo("invoice-form");
    } else if (name == "save") {
        if (m_ui.view == "invoice-form" && m_actions.count("invoice.save"))
            dispatch(Event { "shortcut", "invoice.save" });
        else if (m_ui.view == "settings")
            command(Json { { "submit", "cfg-form" } });
    }
}

// Only names in SHORTCUT_NAMES start a capture; other names change nothing and draw nothing.
void App::startShortcutCapture(const std::string& name)
{
    bool known = false;
    for (auto n : SHORTCUT_NAMES)
        known = known || n == name;
    if (!known)
        return;
    m_scCapture = name;
    render();
}

void App::cancelShortcutCapture()
{
    m_scCapture.reset();
    render();
}

// Ignored and Cancelled leave without a message, NeedModifier and Taken keep the capture open so
// the user can try another key.
void App::captureShortcutKey(const KeyPress& key)
{
    if (!m_scCapture)
        return;
    auto result = captureKey(m_state, *m_scCapture, key);
    switch (result.outcome) {
    case CaptureOutcome::Cancelled:
        cancelShortcutCapture();
        return;
    case CaptureOutcome::Ignored:
        return;
    case CaptureOutcome::NeedModifier:
        toast(t("help.sc_need_mod"), "err");
        return;
    case CaptureOutcome::Taken:
        toast(t("help.sc_taken"), "err");
        return;
    case CaptureOutcome::Saved:
        // Without an object config nothing is stored and the capture stays on.
        if (!m_state.config.is_object())
            return;
        if (!util::isObject(m_state.config, "shortcuts"))
            m_state.config["shortcuts"] = Json::object();
        // Stored under config.shortcuts by name, with the shortcuts object created first if it is
        // missing or not an object.
        m_state.config["shortcuts"][*m_scCapture] = result.combination;
        m_scCapture.reset();
        saveState();
        toast(t("help.sc_saved"));
        render();
        return;
    }
}

// Empties the shortcuts object rather than removing it, then saves.
void App::resetShortcuts()
{
    if (!m_state.config.is_object())
        return;
    m_state.config["shortcuts"] = Json::object();
    saveState();
    toast(t("help.sc_saved"));
    render();
}

// Sent with every drawing: the page's key, close and leave listeners follow these values, and
// guardText is filled only while the guard is on.
Json App::pageState() const
{
    Json shortcuts = Json::array();
    for (auto name : SHORTCUT_NAMES) {
        shortcuts.push_back(Json {
            { "name", name }, { "combo", getShortcut(m_state, name) }, { "active", shortcutActive(m_state, name) } });
    }
    bool guard = hasUnsavedChanges(m_ui);
    return Json {
        { "lang", m_state.lang },
        { "view", m_ui.view },
        { "shortcuts", shortcuts },
        { "capture", m_scCapture.has_value() },
        { "guard", guard },
        { "guardText", guard ? t(unsavedWarningKey(m_ui)) : std::string() },
        { "updaterDisabled", updaterDisabled() },
        // Shown by the page itself when the server is gone (serve mode), so it needs them beforehand.
        { "offlineText", t("conn.lost") },
        { "offlineRetry", t("conn.retry") },
    };
}

// The fatal screen wins over everything, with a fixed English state and an emptied modal;
// otherwise a drawing is sent only if one was requested, and queued commands travel in either
// case. A message with nothing in it is not sent.
void App::flush()
{
    Json message = Json::object();
    if (!m_fatal.empty()) {
        message["html"] = fatalScreen(m_fatal);
        message["modal"] = "";
        message["state"]
            = Json { { "lang", "en" }, { "shortcuts", Json::array() }, { "capture", false }, { "guard", false } };
        m_renderRequested = false;
    } else if (m_renderRequested) {
        m_renderRequested = false;
        // After the event or worker result and before the drawing: the view's guard may repair or leave it.
        if (!m_state.locked && !m_state.corruptDataDetected && !m_state.config.is_null()) {
            try {
                runGuards();
            } catch (const std::exception& error) {
                m_host.log(std::string("[app] view guard failed: ") + error.what());
            }
        }
        message["html"] = renderApp();
        message["modal"] = renderModalRoot();
        message["state"] = pageState();
    }
    if (!m_commands.empty()) {
        message["commands"] = Json(m_commands);
        m_commands.clear();
    }
    if (!message.empty())
        m_host.send(message);
}

// Each action is declared with its arguments, its state guard and its handler, in that order.
void App::registerBuiltinActions()
{
    using G = ActionGuard;
    registerAction("goto", { { { "view", ArgType::String } }, G::Profile, [](App& app, const Event& e) {
                                app.goTo(util::str(e.args, "view"));
                            } });
    // A string value wins over args.code; changeLang then ignores any code that is not a language.
    registerAction("setLang", { {}, G::Always, [](App& app, const Event& e) {
                                   std::string code
                                       = e.value.is_string() ? e.value.get<std::string>() : util::str(e.args, "code");
                                   app.changeLang(code);
                               } });
    // Runs only while there is no config, so a repeated click does nothing.
    registerAction("setup.start", { {}, G::Unlocked, [](App& app, const Event&) {
                                       if (app.state().config.is_null())
                                           app.completeSetup();
                                   } });
    registerAction("confirm.ok", { {}, G::Always, [](App& app, const Event& e) {
                                      std::string value = util::str(e.form, "value");
                                      app.executeConfirmModal(value);
                                  } });
    // Typing is kept only while a confirm dialog is open.
    registerAction("confirm.input", { {}, G::Always, [](App& app, const Event& e) {
                                         if (app.m_confirm && e.value.is_string())
                                             app.m_confirmValue = e.value.get<std::string>();
                                     } });
    registerAction("confirm.cancel", { {}, G::Always, [](App& app, const Event&) { app.closeConfirmModal(); } });
    // Moves the callback out, closes and draws, then calls it, so a callback may open a new
    // dialog.
    registerAction("modal.ok", { {}, G::Always, [](App& app, const Event&) {
                                    if (!app.m_simpleConfirm)
                                        return;
                                    auto callback = std::move(app.m_simpleConfirm->onConfirm);
                                    app.m_simpleConfirm.reset();
                                    app.render();
                                    if (callback)
                                        callback(app);
                                } });
    registerAction("modal.close", { {}, G::Always, [](App& app, const Event&) {
                                       app.m_simpleConfirm.reset();
                                       app.render();
                                   } });
    registerAction("save.retry", { {}, G::Unlocked, [](App& app, const Event&) { app.retrySave(); } });
    // Reloads data in place when a hook exists, else reloads the whole page.
    registerAction("save.reload", { {}, G::Unlocked, [](App& app, const Event&) {
                                       if (app.m_hooks.reloadDataInPlace) {
                                           app.m_hooks.reloadDataInPlace(app);
                                           app.render();
                                       } else {
                                           app.host().reloadPage();
                                       }
                                   } });
    registerAction("page.reload", { {}, G::Always, [](App& app, const Event&) { app.host().reloadPage(); } });
    registerAction("backup.export",
        { {}, G::Unlocked, [](App& app, const Event&) {
             if (app.m_hooks.exportBackup)
                 app.m_hooks.exportBackup(app);
             else
                 app.toast(app.t("export.not_available", {}, "Export is not available in this build."), "err");
         } });
    registerAction("lock", { {}, G::Unlocked, [](App& app, const Event&) { app.runShortcut("lock"); } });
    registerAction("shortcut", { { { "name", ArgType::String } }, G::Always, [](App& app, const Event& e) {
                                    app.runShortcut(util::str(e.args, "name"));
                                } });
    registerAction("shortcut.capture", { { { "name", ArgType::String } }, G::Profile, [](App& app, const Event& e) {
                                            app.startShortcutCapture(util::str(e.args, "name"));
                                        } });
    registerAction(
        "shortcut.cancelCapture", { {}, G::Always, [](App& app, const Event&) { app.cancelShortcutCapture(); } });
    registerAction("shortcut.reset", { {}, G::Profile, [](App& app, const Event&) { app.resetShortcuts(); } });
    // key is required, and the four modifier flags are optional booleans.
    registerAction("shortcut.key",
        { { { "key", ArgType::String }, { "ctrl", ArgType::Bool, false }, { "meta", ArgType::Bool, false },
              { "shift", ArgType::Bool, false }, { "alt", ArgType::Bool, false } },
            G::Profile, [](App& app, const Event& e) { app.captureShortcutKey(keyFromArgs(e.args)); } });
    registerAction("update.install", { {}, G::Unlocked, [](App& app, const Event&) {
                                          if (app.m_hooks.installUpdate)
                                              app.m_hooks.installUpdate(app);
                                          else
                                              app.toast(app.t("update.install_failed") + ": "
                                                      + app.t("update.not_available", {}, "updater not available"),
                                                  "err");
                                      } });
    registerAction("update.dismiss", { {}, G::Always, [](App& app, const Event&) {
                                          app.m_pendingUpdate = nullptr;
                                          app.m_showUpdateModal = false;
                                          app.render();
                                      } });
    registerAction("update.closeModal", { {}, G::Always, [](App& app, const Event&) {
                                             app.m_showUpdateModal = false;
                                             app.render();
                                         } });
    registerAction("update.gotoPref", { {}, G::Profile, [](App& app, const Event&) {
                                           app.m_showUpdateModal = false;
                                           app.ui().settingsTab = "prefs";
                                           app.goTo("settings");
                                       } });
    // Scheme check first; a refused URL is logged, cut to 200 characters, and never reaches the
    // host.
    registerAction("openUrl", { { { "url", ArgType::String } }, G::Always, [](App& app, const Event& e) {
                                   auto url = util::str(e.args, "url");
                                   if (!isOpenableUrl(url)) {
                                       app.host().log("[opener] refused " + url.substr(0, 200));
                                       return;
                                   }
                                   // A link that nothing opens (no browser or mail program here) is said.
                                   if (!app.host().openUrl(url))
                                       app.toast(app.t("link.open_failed"), "err");
                               } });
}

}
