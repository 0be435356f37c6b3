#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app/host.h"
#include "app/html/html.h"
#include "app/html/page_names.h"
#include "app/shell/shortcuts.h"
#include "app/storage.h"
#include "app/ui_state.h"
#include "core/model/model.h"
#include "core/seal/seal.h"
#include "core/util/json.h"
#include "core/util/result.h"

// The application: the one owner of `state` (the stored data) and `ui` (the screens' state), on the UI thread. Page
// events come in through handleEvent(), are checked against the action table, change state, and end in one reply to the
// page (the re-rendered #app plus commands such as toasts).
namespace fenira::app {

class App;

// One event from the page. Untrusted: `args` has passed the action's type checks before a handler sees it.
struct Event {
    std::string type; // click, input, change, submit, key, shortcut, capture
    std::string action; // name in the action table
    Json args = Json::object();
    Json value = nullptr; // the field's value for input and change events
    Json form = Json::object(); // serialised form fields for submit events
};

enum class ArgType { String, Number, Bool, Object };
struct ArgSpec {
    std::string name;
    ArgType type = ArgType::String;
    bool required = true;
};

// Which state an action may run in. Refusing here means no handler has to remember the lock.
enum class ActionGuard { Always, Unlocked, Profile };

using ActionHandler = std::function<void(App&, const Event&)>;
struct ActionDef {
    std::vector<ArgSpec> args;
    ActionGuard guard = ActionGuard::Unlocked;
    ActionHandler handler;
};

// What a pure view may see: the data, the interface language, today's date, and its screen's own state
// (App::screen<T>() const). It cannot change anything: views draw, actions and guards change.
class ViewContext {
public:
    explicit ViewContext(const App& app);
    const model::State& state() const;
    // The app's screen state shared by every view: view, selection, draft, searches, dirty flags.
    const UiState& ui() const;
    std::string t(std::string_view key, const std::vector<std::pair<std::string, std::string>>& vars = {},
        std::string_view fallback = {}) const;
    const std::string& today() const { return m_today; }
    // The screen state of type T (see App::screen).
    template <class T> const T& screen() const;
    // What the other groups contributed to a named slot ("settings.security"), drawn in order.
    html::Markup sections(const std::string& slot) const;
    const Host& host() const;
    // The whole app, read-only: for the frame and the few views that show session facts kept by the App.
    const App& app() const { return m_app; }

private:
    const App& m_app;
    std::string m_today;
};

// A pure view: the page content for one view; the frame (header, banners, footer) is drawn around it.
using PageRenderer = std::function<html::Markup(const ViewContext&)>;
// Runs before a view is drawn (after goTo and after every event or worker result): may open, repair or leave
// the view, since drawing itself may not.
using ViewGuard = std::function<void(App&)>;

struct ConfirmInput {
    std::string type = "text"; // text-like input type, or "select"
    std::string placeholder;
    std::vector<std::pair<std::string, std::string>> options; // value, label for "select"
};

struct ConfirmOptions {
    std::string title; // default common.confirm
    std::string message;
    std::string confirmLabel; // default common.confirm
    std::string cancelLabel; // default common.cancel
    bool hideCancel = false; // the description's cancelLabel null
    bool danger = false;
    std::optional<ConfirmInput> input;
    std::function<void(App&, const std::string& value)> onConfirm;
    std::function<void(App&)> onCancel; // the dialog was closed without confirming
};

// Bodies that other parts of the program supply. Each one absent means: that feature is not built yet,
// and the app does nothing for it (no fake result).
struct Hooks {
    std::function<void(App&)> lockNow; // drop the keys, show the lock screen
    std::function<void(App&)> reloadDataInPlace; // re-read the vault after another writer
    std::function<void(App&)> installUpdate; // install state's pending update
    std::function<void(App&)> updateCheck; // the automatic update check (3 s after start)
    std::function<void(App&)> diskBackup; // the periodic disk backup
    std::function<void(App&)> syncStart; // start the sync client when enabled
    std::function<void(App&)> exportBackup; // the render-error screen's export
    // Keeps the undo record of an import just applied (nullopt: none) as the one last-import undo, in memory and
    // on disk; returns the record it replaced, to put back when the import is rolled back.
    std::function<std::optional<Json>(App&, std::optional<Json>)> keepImportUndo;
    // Seals a plain private signing key (an imported JWK) for this installation: the `bizKeyEnc` text.
    std::function<Result<std::string>(const Json& privateJwk)> protectSigningKey;
    std::function<void(App&, const std::string&)> onLanguageChanged; // rename standard accounts
    // The document seal (app/seal): makes sure the profile holds a signing key (after each profile save), and
    // the key for sealing a document now (nullopt: the document prints without seal; the seal screens ask
    // about a key that does not open on this computer).
    std::function<void(App&)> ensureSealKey;
    std::function<std::optional<seal::SealInput>(App&)> sealingKey;
    std::function<void(App&)> benchDone; // test builds: a round-trip measurement finished
    // The tour's say on a move to another view or settings tab (setup/); absent or true lets the move happen.
    std::function<bool(const App&, std::string_view view)> allowNavigation;
    std::function<bool(const App&, std::string_view tab)> allowSettingsTab;
};

// Timers of the start-up sequence, in milliseconds.
inline constexpr std::uint32_t UPDATE_CHECK_DELAY_MS = 3000;
inline constexpr std::uint32_t FIRST_BACKUP_DELAY_MS = 5 * 60 * 1000;
inline constexpr std::uint32_t BACKUP_INTERVAL_MS = 6 * 60 * 60 * 1000;

// The views of the application, in the order of the navigation where they appear there.
inline constexpr std::string_view NAV_VIEWS[]
    = { "invoices", "clients", "stats", "accounting", "services", "settings" };
bool isKnownView(std::string_view view);

// Test builds only: a panel drawn after the overlays (see app/dev).
void registerDevOverlay(App& app, PageRenderer overlay);

class App {
public:
    // Registers the built-in actions only; the screen groups register themselves afterwards
    // (registerScreens in app/screens.h for the whole program, a test for the groups it links).
    App(Host& host, Storage& storage);

    // Start-up: load, listeners, render, timers. Never throws: a failure shows the fatal screen.
    void start();

    // One page event as JSON text, straight from the transport. Never throws.
    void handleEvent(std::string_view json);
    void handleEvent(const Json& message);

    // The page (re)connected: send it the whole current page.
    // `browserLanguages`: the page's language preferences, which choose the language of a first start.
    void pageLoaded(const std::vector<std::string>& browserLanguages = {});

    // The desktop window's close button. True: close now. False: held back (a dialog asks).
    bool onCloseRequest();

    // Registries that the screen groups fill.
    void registerAction(std::string name, ActionDef def);
    // A pure view with its guard (either may be empty).
    void registerPage(std::string name, PageRenderer page, ViewGuard guard = {});

    // The one instance of a screen group's state, owned by the App and created on first use. Actions change
    // it; views read it through ViewContext::screen<T>().
    template <class T> T& screen()
    {
        auto& slot = m_screens[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *std::static_pointer_cast<T>(slot);
    }
    template <class T> const T* findScreen() const
    {
        auto found = m_screens.find(std::type_index(typeid(T)));
        return found == m_screens.end() ? nullptr : static_cast<const T*>(found->second.get());
    }
    // Overlays drawn after the view and before the confirmation dialog, in registration order (the
    // tutorial's welcome choice and tour card, the service picker). The guard, like a view's, runs before every
    // drawing, whatever the view (it closes a dialog that belongs to a view the user has left).
    void registerOverlay(PageRenderer overlay, ViewGuard guard = {})
    {
        m_overlays.push_back(std::move(overlay));
        if (guard)
            m_overlayGuards.push_back(std::move(guard));
    }
    // Named slots a screen offers other groups ("settings.security"): each contributes one section.
    void registerSection(const std::string& slot, PageRenderer section)
    {
        m_sections[slot].push_back(std::move(section));
    }
    const std::vector<PageRenderer>& sections(const std::string& slot) const;
    void setLockScreen(PageRenderer renderer) { m_lockScreen = std::move(renderer); }
    void setRecoveryScreen(PageRenderer renderer) { m_recoveryScreen = std::move(renderer); }
    friend void registerDevOverlay(App& app, PageRenderer overlay);
    Hooks& hooks() { return m_hooks; }

    // The stored data (core's records and session facts).
    model::State& state() { return m_state; }
    const model::State& state() const { return m_state; }
    // What the screens show: view, tabs, selection, the draft, dirty flags.
    UiState& ui() { return m_ui; }
    const UiState& ui() const { return m_ui; }
    Host& host() { return m_host; }
    const Host& host() const { return m_host; }

    // Text in the interface language.
    std::string t(std::string_view key, const std::vector<std::pair<std::string, std::string>>& vars = {},
        std::string_view fallback = {}) const;

    // Navigation, render loop and frame.
    void goTo(const std::string& view);
    void render() { m_renderRequested = true; }
    std::string renderApp(); // the content of #app
    std::string renderModalRoot(); // the content of #modal-root

    // Feedback. `kind` is one of page::TOAST_KINDS and reaches the page unchanged; an unknown kind is logged and
    // shown as info.
    void toast(const std::string& message, std::string_view kind = page::TOAST_OK);
    // An error in words: the code's text in the interface language as an error toast (inside `wrapKey`'s {err}
    // when given, e.g. "print.failed": "Printing failed: {err}"), and "[tag] code: detail" in the log. The detail
    // never reaches the page.
    void toastError(const Error& error, std::string_view tag = "app", std::string_view wrapKey = {});
    // Puts `content` on the clipboard through the host and says how it went: `copiedKey`'s text as a toast, or
    // `failedKey`'s as an error. Said only while the session it was asked in lasts (a lock drops it).
    void copyToClipboard(ClipboardContent content, std::string copiedKey, std::string failedKey);
    void askConfirm(ConfirmOptions options);
    // "Unsaved changes": on confirmation the changes are dropped and `then` runs (a move, closing the window).
    void askToDiscard(std::function<void(App&)> then);
    void closeConfirmModal();
    void executeConfirmModal(const std::string& value);
    void confirmDialog(const std::string& message, std::function<void(App&)> onConfirm);
    bool confirmOpen() const { return m_confirm.has_value(); }

    // Asynchronous work and the epoch it started in. Lock, reset, reload from disk and quitting each start a
    // new epoch; work that a worker finishes later belongs to the old one and must not touch the state or
    // queue a save, or a lock right after a slow operation would write the emptied state over the vault.
    std::uint64_t epoch() const { return *m_epoch; }
    // Starts a new epoch and tells the screen groups, which cancel the work they have under way.
    void bumpEpoch();
    void onEpochBump(std::function<void(App&)> listener) { m_epochListeners.push_back(std::move(listener)); }
    // Wraps the UI-thread continuation of work started now: it runs `then` only if the epoch is still the
    // current one (and the app still exists), else `stale`, which wipes what the result holds.
    std::function<void()> continuation(std::function<void()> then, std::function<void()> stale = {});

    // Persistence through the storage seam; updates the save-health flags.
    // True when saved (or queued); a failure is logged and sets state.saveFailed (the banner offers Retry).
    bool saveState();
    // "Retry saving": says "Saved." only once the write is done; a storage that writes later reports through
    // saveWritten.
    void retrySave();
    // A queued write finished (true: on disk). Ends a retry that waits for it.
    void saveWritten(bool ok);

    // "Delete all data": a new epoch (work under way and open dialogs end), the storage erased, the data and the
    // screens' state emptied; the language and this device's id stay. False when the data file is still on disk.
    bool eraseAllData();

    void changeLang(const std::string& code);
    void completeSetup();

    // Shortcuts.
    void runShortcut(const std::string& name);
    void startShortcutCapture(const std::string& name);
    void cancelShortcutCapture();
    void resetShortcuts();
    const std::optional<std::string>& shortcutCapture() const { return m_scCapture; }
    void captureShortcutKey(const KeyPress& key);

    // Update banner state (filled by the update client).
    void setPendingUpdate(Json update, bool showModal);
    void setStoreBuild(bool value) { m_storeBuild = value; }
    bool updaterDisabled() const;

    // A command for the page besides the render: {"focus": id}, {"openUrl": url}, ...
    void command(Json command) { m_commands.push_back(std::move(command)); }

    // Sends the reply of the current event: the page when a render was asked for, and the commands.
    void flush();

    // The screens outside the normal render path.
    std::string fatalScreen(const std::string& error) const;
    std::string renderErrorScreen(const std::string& error);

private:
    void registerBuiltinActions();
    void dispatch(const Event& event);
    std::optional<std::string> checkArgs(const ActionDef& def, const Json& args) const;
    std::string renderUnchecked();
    html::Markup renderView();
    // The frame around a page: banners, update dialog, header, content, footer.
    html::Markup shell(const html::Markup& content) const;
    html::Markup renderFirstRun() const;
    html::Markup renderConfirm() const;
    html::Markup renderUpdateModal() const;
    html::Markup banners() const;
    html::Markup header() const;
    html::Markup footer() const;
    html::Markup pendingView(const std::string& view) const;
    Json pageState() const;
    void scheduleTimers();
    void scheduleBackup(std::uint32_t delay);

    void runViewGuard();
    // The view's guard, then the overlays'.
    void runGuards();

    Host& m_host;
    Storage& m_storage;
    std::map<std::string, PageRenderer, std::less<>> m_pages;
    std::map<std::string, ViewGuard, std::less<>> m_guards;
    std::map<std::type_index, std::shared_ptr<void>> m_screens;
    model::State m_state;
    UiState m_ui;
    Hooks m_hooks;
    std::map<std::string, ActionDef, std::less<>> m_actions;
    PageRenderer m_lockScreen;
    PageRenderer m_recoveryScreen;
    PageRenderer m_devOverlay;
    std::vector<PageRenderer> m_overlays;
    std::vector<ViewGuard> m_overlayGuards;
    std::map<std::string, std::vector<PageRenderer>, std::less<>> m_sections;

    std::optional<ConfirmOptions> m_confirm;
    std::string m_confirmValue; // what the user typed or chose in the confirmation's field
    struct SimpleConfirm {
        std::string message;
        std::function<void(App&)> onConfirm;
    };
    std::optional<SimpleConfirm> m_simpleConfirm;
    std::optional<std::string> m_scCapture;
    Json m_pendingUpdate = nullptr;
    bool m_showUpdateModal = false;
    bool m_storeBuild = false;
    bool m_started = false;
    bool m_timersScheduled = false;
    std::string m_fatal;

    // Shared with the continuations, so one that arrives after the app is gone sees that it expired.
    std::shared_ptr<std::uint64_t> m_epoch = std::make_shared<std::uint64_t>(1);
    std::vector<std::function<void(App&)>> m_epochListeners;

    bool m_retryWaiting = false;
    bool m_renderRequested = false;
    std::vector<Json> m_commands;
    TimerId m_backupTimer = 0;
};

template <class T> const T& ViewContext::screen() const
{
    static const T empty {};
    const T* found = m_app.findScreen<T>();
    return found ? *found : empty;
}

}
