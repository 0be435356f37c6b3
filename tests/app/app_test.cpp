/*
 * Drives App through the AppTest fixture's fake host and scripted storage. Each test calls
 * start(), which clears what the host has sent so far, then feeds events shaped as the page sends
 * them and reads back the HTML, render messages, toasts, log lines and save counts that the fake
 * host and storage record. html() renders and flushes before it reads, while event() sends a click
 * carrying args, value and form. The groups cover navigation and its active button, the order of
 * the lock, recovery and first-run screens, dispatch of bad events, confirmation dialogs, the
 * close guard, save retries and banners, start-up timers, and recovery from failed loads and
 * renders.
 */
#include "app_fixture.h"
#include "core/i18n/i18n.h"

namespace fenira::app::testing {

// ---- navigation --------------------------------------------------------------------------------

TEST_F(AppTest, GotoSetsViewAndResetsListFilters)
{
    start();
    app.ui().invoiceFilter = "open";
    app.ui().invoiceSearch = "acme";
    app.ui().clientSearch = "bob";
    // Going to clients clears only the client search; the invoice search set above is still there
    // afterwards.
    event("goto", { { "view", "clients" } });
    EXPECT_EQ(app.ui().view, "clients");
    EXPECT_EQ(app.ui().clientSearch, "");
    EXPECT_EQ(app.ui().invoiceSearch, "acme"); // only the entered list resets
    // Entering the invoice list sets its filter back to "all", not to empty, and clears its
    // search.
    event("goto", { { "view", "invoices" } });
    EXPECT_EQ(app.ui().invoiceFilter, "all");
    EXPECT_EQ(app.ui().invoiceSearch, "");
}

// One row per view: the navigation id that must be the only one marked active while that view
// shows.
struct ActiveCase {
    const char* name;
    const char* view;
    const char* active; // id of the one active navigation button, "" for none
};
// Each sub-view maps to the button of its parent list, so a form or detail screen still lights up
// its section; a view name the app does not know lights up invoices.
constexpr ActiveCase kActiveCases[] = {
    { "invoices", "invoices", "nav-invoices" },
    { "invoice_form", "invoice-form", "nav-invoices" },
    { "invoice_detail", "invoice-detail", "nav-invoices" },
    { "client_form", "client-form", "nav-clients" },
    { "clients", "clients", "nav-clients" },
    { "client_detail", "client-detail", "nav-clients" },
    { "clients_import", "clients-import", "nav-clients" },
    { "clients_export", "clients-export", "nav-clients" },
    { "reminder_detail", "reminder-detail", "nav-invoices" },
    { "stats", "stats", "nav-stats" },
    { "accounting", "accounting", "nav-accounting" },
    { "services", "services", "nav-services" },
    { "settings", "settings", "nav-settings" },
    { "unknown_view_shows_invoices", "no-such-view", "nav-invoices" },
};

TEST_F(AppTest, NavigationActiveRules)
{
    start();
    // The client profile needs a client to show; without one it falls back to the list.
    app.state().clients.push_back(Json { { "id", "c1" }, { "name", "Rossi SA" } });
    app.ui().currentClientId = "c1";
    // Each case sets the view directly and renders it, without going through goto.
    for (const auto& c : kActiveCases) {
        SCOPED_TRACE(c.name);
        app.ui().view = c.view;
        auto page = html();
        int activeCount = 0;
        // The opening tag is cut from the '<' before the id to the next '>', so the class and
        // aria-current checks look only at that button's own tag and not at its neighbours.
        for (auto view : NAV_VIEWS) {
            std::string id = "nav-" + std::string(view);
            auto at = page.find("id=\"" + id + "\"");
            // A missing id ends the case at once, since the rest of the loop would read a tag from
            // the wrong place.
            ASSERT_NE(at, std::string::npos) << "tutorial anchor " << id;
            auto tagStart = page.rfind('<', at);
            auto tag = page.substr(tagStart, page.find('>', at) - tagStart);
            bool active = tag.find("nav-link active") != std::string::npos;
            // active is a bool, so each active button adds 1 to the count.
            activeCount += active;
            EXPECT_EQ(active, id == c.active) << id;
            // aria-current must appear exactly when the active class does, never one without the
            // other.
            EXPECT_EQ(tag.find("aria-current") != std::string::npos, active) << id;
        }
        // With a non-empty expected id exactly one button is active; with an empty one, none.
        EXPECT_EQ(activeCount, std::string(c.active).empty() ? 0 : 1);
    }
}

// With unsaved settings, leaving the settings view opens a question instead of navigating; Cancel
// closes it and keeps both the view and the dirty flag.
TEST_F(AppTest, GotoFromDirtySettingsAsksAndCancelKeepsEverything)
{
    start();
    event("goto", { { "view", "settings" } });
    // configDirty is set directly here rather than through a form event.
    app.ui().configDirty = true;
    event("goto", { { "view", "clients" } });
    EXPECT_EQ(app.ui().view, "settings");
    EXPECT_TRUE(app.confirmOpen());
    // The event alone led to a render: the dialog is already in the last HTML without calling
    // html().
    EXPECT_NE(host.lastHtml().find("id=\"confirm-dialog\""), std::string::npos);
    event("confirm.cancel");
    EXPECT_FALSE(app.confirmOpen());
    EXPECT_EQ(app.ui().view, "settings");
    EXPECT_TRUE(app.ui().configDirty);
}

TEST_F(AppTest, GotoFromDirtySettingsConfirmNavigatesAndClearsDirty)
{
    start();
    event("goto", { { "view", "settings" } });
    app.ui().configDirty = true;
    // Confirming the same question carries out the held-back goto and clears configDirty.
    event("goto", { { "view", "clients" } });
    event("confirm.ok");
    EXPECT_EQ(app.ui().view, "clients");
    EXPECT_FALSE(app.ui().configDirty);
    EXPECT_FALSE(app.confirmOpen());
}

TEST_F(AppTest, DirtySettingsDoNotAskWhenStayingOnSettings)
{
    start();
    event("goto", { { "view", "settings" } });
    app.ui().configDirty = true;
    // Going to the view already shown asks nothing, even with unsaved settings.
    event("goto", { { "view", "settings" } });
    EXPECT_FALSE(app.confirmOpen());
}

// ---- render order -------------------------------------------------------------------------------

struct GuardCase {
    // Each row sets three state inputs and names a marker found only on the screen that must win.
    const char* name;
    bool locked;
    bool corrupt;
    bool hasConfig;
    const char* marker; // text only that screen has
};
// Rows follow the priority order: a lock beats corrupt data, corrupt data beats a missing profile,
// and only with none of them does the normal view with its header render.
constexpr GuardCase kGuardCases[] = {
    { "lock_screen_first", true, true, false, "aria-modal=\"true\"" },
    { "recovery_before_first_run", false, true, false, "recovery-screen" },
    { "first_run_without_profile", false, false, false, "setup-start" },
    { "view_otherwise", false, false, true, "app-header" },
};

TEST_F(AppTest, RenderOrderLockRecoveryFirstRunView)
{
    start();
    for (const auto& c : kGuardCases) {
        SCOPED_TRACE(c.name);
        app.state().locked = c.locked;
        app.state().corruptDataDetected = c.corrupt;
        // A null config means no profile yet, which is what selects the first-run screen.
        app.state().config = c.hasConfig ? model::DEFAULT_CONFIG() : Json(nullptr);
        auto page = html();
        // On a miss, the first 300 characters of the page are printed to show which screen won
        // instead.
        EXPECT_NE(page.find(c.marker), std::string::npos) << page.substr(0, 300);
        // Every screen but the normal view must leave out the header.
        if (std::string(c.name) != "view_otherwise") {
            EXPECT_EQ(page.find("app-header"), std::string::npos);
        }
    }
}

TEST_F(AppTest, LockedStateRefusesOrdinaryActions)
{
    start();
    app.state().locked = true;
    // While locked, goto is refused and logged, and the view stays at the start value, invoices.
    event("goto", { { "view", "clients" } });
    EXPECT_EQ(app.ui().view, "invoices");
    EXPECT_TRUE(host.logged("refused action 'goto'"));
}

TEST_F(AppTest, FirstRunStartCreatesDefaultProfileAndSaves)
{
    // Without a loaded config the app starts on the first-run screen.
    storage.initialConfig = false;
    start();
    EXPECT_NE(html().find("setup-start"), std::string::npos);
    event("setLang", { { "code", "de" } });
    EXPECT_EQ(app.state().lang, "de");
    EXPECT_EQ(storage.saves, 0); // no profile yet: nothing to save
    // setup.start creates the default profile (currency CHF), moves to the invoice list and saves
    // exactly once.
    event("setup.start");
    EXPECT_TRUE(app.state().config.is_object());
    EXPECT_EQ(util::str(app.state().config, "currency"), "CHF");
    EXPECT_EQ(app.ui().view, "invoices");
    EXPECT_EQ(storage.saves, 1);
    EXPECT_NE(host.lastHtml().find("app-header"), std::string::npos);
}

TEST_F(AppTest, ChangeLangIgnoresUnknownCodesAndSavesWithProfile)
{
    start();
    // An unknown code leaves the language as it was, which after this fixture's start is it, and
    // saves nothing.
    event("setLang", {}, "xx");
    EXPECT_EQ(app.state().lang, "it");
    EXPECT_EQ(storage.saves, 0);
    // A known code saves once because a profile exists, and the render sent afterwards carries the
    // new language in its state.
    event("setLang", {}, "fr");
    EXPECT_EQ(app.state().lang, "fr");
    EXPECT_EQ(storage.saves, 1);
    EXPECT_EQ(util::str(util::field(*host.lastRender(), "state"), "lang"), "fr");
}

// In a browser the page shows by itself that the server is gone; it has the words of the interface language
// beforehand, from every reply.
TEST_F(AppTest, EveryReplyCarriesTheWordsForALostConnection)
{
    start();
    for (const char* lang : { "de", "fr" }) {
        SCOPED_TRACE(lang);
        // Each switch renders; its state must hold conn.lost and conn.retry in that language, and
        // the comparison with English proves the words were really swapped.
        event("setLang", {}, lang);
        const Json& state = util::field(*host.lastRender(), "state");
        EXPECT_EQ(util::str(state, "offlineText"), i18n::t(lang, "conn.lost"));
        EXPECT_EQ(util::str(state, "offlineRetry"), i18n::t(lang, "conn.retry"));
        EXPECT_NE(util::str(state, "offlineText"), i18n::t("en", "conn.lost"));
    }
}

// ---- dispatch -----------------------------------------------------------------------------------

TEST_F(AppTest, DispatchRefusesUnknownMalformedAndMistypedEvents)
{
    start();
    // Text that is not JSON is logged as malformed; a JSON array is not an event object and must
    // simply not stop the app.
    app.handleEvent(std::string_view("{not json"));
    EXPECT_TRUE(host.logged("malformed"));
    app.handleEvent(std::string_view("[1,2]"));
    event("no.such.action");
    EXPECT_TRUE(host.logged("unknown action 'no.such.action'"));
    // Arguments are checked before any handler runs: a number where view wants a string is a type
    // error, and no args at all is a missing argument.
    event("goto", { { "view", 42 } });
    EXPECT_TRUE(host.logged("argument view has the wrong type"));
    event("goto");
    EXPECT_TRUE(host.logged("missing argument view"));
    // None of the bad events moved the view away from invoices.
    EXPECT_EQ(app.ui().view, "invoices");
}

TEST_F(AppTest, HandlerExceptionBecomesErrorToastAndAppGoesOn)
{
    start();
    // The action has an empty argument spec and a handler that always throws.
    app.registerAction(
        "boom", { {}, ActionGuard::Always, [](App&, const Event&) { throw std::runtime_error("kaput"); } });
    event("boom");
    auto toasts = host.toasts();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(util::str(toasts.back(), "kind"), "err");
    // The exception's text is for the log; the user reads the worded error.
    EXPECT_EQ(util::str(toasts.back(), "message"), app.t("error.unexpected"));
    // The log keeps the exception text behind the handler-failed prefix.
    EXPECT_TRUE(host.logged("[app] unexpected: handler failed: kaput"));
    // A later event still navigates, so the exception left dispatch working.
    event("goto", { { "view", "stats" } });
    EXPECT_EQ(app.ui().view, "stats");
}

// Every toast kind reaches the page as it was given (the runtime and app.css style each); anything else is
// shown as info and logged.
TEST_F(AppTest, ToastKindsReachThePageUnchanged)
{
    start();
    struct Case {
        std::string_view kind;
        std::string_view sent;
    };
    // Each case pairs the kind given with the kind the page must receive: the four named kinds
    // pass unchanged, while bogus and the empty string become info.
    const Case cases[] = { { page::TOAST_INFO, "info" }, { page::TOAST_OK, "ok" }, { page::TOAST_WARN, "warn" },
        { page::TOAST_ERR, "err" }, { "bogus", "info" }, { "", "info" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        app.toast("hello", c.kind);
        // Toasts are queued; flush sends them to the host, where host.toasts() can see them.
        app.flush();
        ASSERT_FALSE(host.toasts().empty());
        EXPECT_EQ(util::str(host.toasts().back(), "kind"), c.sent);
        EXPECT_EQ(util::str(host.toasts().back(), "message"), "hello");
    }
    EXPECT_TRUE(host.logged("unknown toast kind 'bogus'"));
    // Without a kind, toast uses ok.
    app.toast("done");
    app.flush();
    EXPECT_EQ(util::str(host.toasts().back(), "kind"), "ok") << "the default kind";
}

// An error toast carries the code's words (wrapped in the operation's text when given), never the detail.
TEST_F(AppTest, ToastErrorShowsWordsAndLogsTheDetail)
{
    start();
    // The language is switched to French so the worded messages are compared in French.
    app.changeLang("fr");
    // Without a third argument the message is the code's words alone.
    app.toastError(Error { ErrorCode::PdfWrite, "/home/anna/secret-folder: No space left" }, "pdf");
    // With print.failed given, the code's words go in as that text's err parameter.
    app.toastError(Error { ErrorCode::PrintFailed, "cups said no" }, "print", "print.failed");
    app.flush();
    auto toasts = host.toasts();
    ASSERT_GE(toasts.size(), 2u);
    // The two toasts arrive in the order they were raised, so the plain one is second to last.
    const Json& plain = toasts[toasts.size() - 2];
    const Json& wrapped = toasts.back();
    EXPECT_EQ(util::str(plain, "kind"), "err");
    EXPECT_EQ(util::str(plain, "message"), i18n::t("fr", "error.pdf_write"));
    EXPECT_EQ(util::str(wrapped, "message"),
        i18n::t("fr", "print.failed", { { "err", i18n::t("fr", "error.print_failed") } }));
    // Neither the detail nor the code's internal name may reach the message text.
    for (const auto& toast : { plain, wrapped })
        for (const char* leak : { "secret-folder", "cups", "pdf_write", "print_failed" })
            EXPECT_EQ(util::str(toast, "message").find(leak), std::string::npos) << leak;
    // The log line takes the form [tag] code_name: detail, so the detail ends up only there.
    EXPECT_TRUE(host.logged("[pdf] pdf_write: /home/anna/secret-folder: No space left"));
    EXPECT_TRUE(host.logged("[print] print_failed: cups said no"));
}

// ---- confirmations ------------------------------------------------------------------------------

TEST_F(AppTest, ExecuteConfirmClearsBeforeCallingSoANewDialogSurvives)
{
    start();
    std::vector<std::string> calls;
    ConfirmOptions first;
    first.title = "First";
    first.input = ConfirmInput { "text", "Name", {} };
    // The first callback opens a second question from inside its own onConfirm.
    first.onConfirm = [&calls](App& a, const std::string& value) {
        calls.push_back("first:" + value);
        ConfirmOptions second;
        second.title = "Second";
        second.onConfirm = [&calls](App&, const std::string&) { calls.push_back("second"); };
        a.askConfirm(std::move(second));
    };
    app.askConfirm(std::move(first));
    app.flush();
    // The form's value field reaches onConfirm as the typed answer.
    event("confirm.ok", {}, nullptr, { { "value", "typed" } });
    ASSERT_EQ(calls, std::vector<std::string>({ "first:typed" }));
    // The second question is still open after the first callback returned, which needs the first
    // one's state cleared before its callback ran; clearing afterwards would have closed the new
    // one.
    EXPECT_TRUE(app.confirmOpen());
    EXPECT_NE(host.lastHtml().find("Second"), std::string::npos);
    // The second question's OK runs its own callback and leaves nothing open.
    event("confirm.ok");
    EXPECT_EQ(calls.back(), "second");
    EXPECT_FALSE(app.confirmOpen());
}

TEST_F(AppTest, CancelCallsNothingAndDefaultsAreTranslated)
{
    start();
    bool called = false;
    ConfirmOptions options;
    options.onConfirm = [&called](App&, const std::string&) { called = true; };
    // With no title or labels set, the dialog gets translated defaults such as the common.cancel
    // text and the primary button style.
    app.askConfirm(std::move(options));
    auto page = html();
    EXPECT_NE(page.find(app.t("common.cancel")), std::string::npos);
    EXPECT_NE(page.find("btn btn-primary"), std::string::npos);
    event("confirm.cancel");
    EXPECT_FALSE(called);
    event("confirm.ok"); // nothing open any more: no call
    EXPECT_FALSE(called);
}

// Escape on a question is its Cancel: the page names the action on the dialog and sends it as a key event.
TEST_F(AppTest, EscapeCancelsAQuestion)
{
    start();
    bool called = false;
    ConfirmOptions options;
    options.onConfirm = [&called](App&, const std::string&) { called = true; };
    app.askConfirm(std::move(options));
    // The markup names confirm.cancel in data-escape, and the key event below carries that same
    // action.
    EXPECT_NE(html().find("data-escape=\"confirm.cancel\""), std::string::npos);
    app.handleEvent(Json { { "type", "key" }, { "action", "confirm.cancel" }, { "args", Json::object() } });
    EXPECT_FALSE(app.confirmOpen());
    EXPECT_FALSE(called);

    // confirmDialog draws into the render message's modal field rather than the page, with
    // modal.close as its Escape action; closing empties that field.
    app.confirmDialog("Delete?", [](App&) {});
    app.flush();
    EXPECT_NE(util::str(*host.lastRender(), "modal").find("data-escape=\"modal.close\""), std::string::npos);
    app.handleEvent(Json { { "type", "key" }, { "action", "modal.close" }, { "args", Json::object() } });
    app.flush();
    EXPECT_EQ(util::str(*host.lastRender(), "modal"), "");
}

TEST_F(AppTest, HiddenCancelAndDangerStyle)
{
    start();
    ConfirmOptions options;
    options.hideCancel = true;
    options.danger = true;
    app.askConfirm(std::move(options));
    auto page = html();
    // With hideCancel no cancel action appears in the page at all, and danger turns the main
    // button into btn-danger.
    EXPECT_EQ(page.find("confirm.cancel"), std::string::npos);
    EXPECT_EQ(page.find("data-escape"), std::string::npos) << "no Cancel, so Escape does not answer";
    EXPECT_NE(page.find("btn btn-danger"), std::string::npos);
}

TEST_F(AppTest, SimpleConfirmDialogRunsItsCallbackOnlyOnConfirm)
{
    start();
    int calls = 0;
    // modal.close runs nothing and empties the modal; a fresh dialog's modal.ok runs the callback
    // once.
    app.confirmDialog("Delete?", [&calls](App&) { ++calls; });
    app.flush();
    EXPECT_NE(util::str(*host.lastRender(), "modal").find("Delete?"), std::string::npos);
    event("modal.close");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(util::str(*host.lastRender(), "modal"), "");
    app.confirmDialog("Delete?", [&calls](App&) { ++calls; });
    event("modal.ok");
    EXPECT_EQ(calls, 1);
}

// ---- close guard --------------------------------------------------------------------------------

TEST_F(AppTest, CloseGuardAsksOnlyForDirtySettings)
{
    start();
    app.ui().view = "invoice-form";
    app.ui().draftDirty = true; // a dirty draft alone does not hold the window
    // True lets the window close; false holds it and opens a question with a danger-styled button.
    EXPECT_TRUE(app.onCloseRequest());
    app.ui().configDirty = true;
    EXPECT_FALSE(app.onCloseRequest());
    EXPECT_TRUE(app.confirmOpen());
    EXPECT_NE(host.lastHtml().find("btn btn-danger"), std::string::npos);
    event("confirm.cancel");
    // Cancel keeps the window open, and the next close request asks again.
    EXPECT_FALSE(host.windowDestroyed);
    EXPECT_FALSE(app.onCloseRequest());
    event("confirm.ok");
    // OK destroys the window through the host and clears configDirty.
    EXPECT_TRUE(host.windowDestroyed);
    EXPECT_FALSE(app.ui().configDirty);
}

TEST_F(AppTest, LeaveGuardFlagFollowsDirtyState)
{
    start();
    // guard renders and flushes, then reads the guard flag from the state that the render message
    // gives the page.
    auto guard = [&] {
        app.render();
        app.flush();
        return util::truthy(util::field(*host.lastRender(), "state"), "guard");
    };
    EXPECT_FALSE(guard());
    app.ui().view = "invoice-form";
    // A dirty draft sets the flag only in the invoice form: on the list it drops even though
    // draftDirty is still true, while dirty settings set it from any view.
    app.ui().draftInvoice = Json { { "id", "d1" }, { "kind", "invoice" }, { "number", "F-2026-0001" },
        { "date", "2026-01-01" }, { "items", Json::array() } };
    app.ui().draftDirty = true;
    EXPECT_TRUE(guard());
    app.ui().view = "invoices";
    EXPECT_FALSE(guard());
    app.ui().configDirty = true;
    EXPECT_TRUE(guard());
}

// ---- saves and banners --------------------------------------------------------------------------

TEST_F(AppTest, FailedSaveShowsBannerUntilRetrySucceeds)
{
    start();
    // failSaves makes every saveState fail; changeLang saves, so saveFailed is set and the warning
    // banner shows.
    storage.failSaves = true;
    app.changeLang("en");
    EXPECT_TRUE(app.state().saveFailed);
    EXPECT_NE(html().find("banner-warn"), std::string::npos);
    // A retry while saves still fail keeps the flag; once one succeeds the flag clears, the banner
    // goes and a save.retry_ok toast says so.
    event("save.retry");
    EXPECT_TRUE(app.state().saveFailed);
    storage.failSaves = false;
    event("save.retry");
    EXPECT_FALSE(app.state().saveFailed);
    EXPECT_EQ(host.lastHtml().find("banner-warn"), std::string::npos);
    EXPECT_EQ(util::str(host.toasts().back(), "message"), app.t("save.retry_ok"));
}

// With a storage that writes later, "Saved." waits for the write, and a write that fails never says it.
TEST_F(AppTest, RetrySaysSavedOnlyOnceTheQueuedWriteSucceeded)
{
    start();
    // queued makes writesLater true, so a retry only queues and the outcome arrives later through
    // saveWritten.
    storage.queued = true;
    const std::string saved = app.t("save.retry_ok");
    auto savedToasts = [&] {
        int count = 0;
        for (const auto& toast : host.toasts())
            count += util::str(toast, "message") == saved;
        return count;
    };
    app.state().saveFailed = true;
    event("save.retry");
    EXPECT_EQ(savedToasts(), 0) << "said saved while the write was only queued";
    app.state().saveFailed = true; // what the failed write's outcome sets
    // A failed outcome answers the waiting retry without a saved toast.
    app.saveWritten(false);
    app.flush();
    EXPECT_EQ(savedToasts(), 0) << "a failed retry said it saved";

    event("save.retry");
    // A successful outcome answers the retry waiting for it with exactly one saved toast.
    app.saveWritten(true);
    app.flush();
    EXPECT_EQ(savedToasts(), 1);
    // A write outcome nobody waits for says nothing.
    app.saveWritten(true);
    app.flush();
    EXPECT_EQ(savedToasts(), 1);
    // A lock in between: the outcome belongs to the old session.
    event("save.retry");
    // bumpEpoch starts a new session, so the outcome arriving after it no longer answers the retry
    // made before it.
    app.bumpEpoch();
    app.saveWritten(true);
    app.flush();
    EXPECT_EQ(savedToasts(), 1);
}

TEST_F(AppTest, ExternalChangeBannerWinsOverSaveFailure)
{
    start();
    app.state().saveFailed = true;
    app.state().externalChange = true;
    // With both flags set, only the danger banner for the external change renders.
    auto page = html();
    EXPECT_NE(page.find("banner-danger"), std::string::npos);
    EXPECT_EQ(page.find("banner-warn"), std::string::npos);
}

TEST_F(AppTest, UpdateBannerLaterKeepsBannerDismissForgets)
{
    start();
    // The pending update's version shows, together with an update.closeModal action for its open
    // modal.
    app.setPendingUpdate(Json { { "version", "2.0.0" } }, true);
    auto page = html();
    EXPECT_NE(page.find("update.closeModal"), std::string::npos);
    // closeModal closes only the modal and the version stays on the page; dismiss removes the
    // update entirely.
    event("update.closeModal");
    page = host.lastHtml();
    EXPECT_EQ(page.find("update.closeModal"), std::string::npos);
    EXPECT_NE(page.find("2.0.0"), std::string::npos);
    event("update.dismiss");
    EXPECT_EQ(host.lastHtml().find("2.0.0"), std::string::npos);
}

// ---- start-up -----------------------------------------------------------------------------------

TEST_F(AppTest, TimersUpdateCheckAfterThreeSecondsBackupAfterFiveMinutesThenEverySixHours)
{
    int checks = 0;
    int backups = 0;
    app.hooks().updateCheck = [&checks](App&) { ++checks; };
    app.hooks().diskBackup = [&backups](App&) { ++backups; };
    // The hooks are set before start, which arms the timers on the fake host's clock; advance
    // moves that clock in milliseconds.
    start();
    // The check must fire at exactly 3000 ms and not one millisecond earlier.
    host.advance(2999);
    EXPECT_EQ(checks, 0);
    host.advance(1);
    EXPECT_EQ(checks, 1);
    // Counted on from 3000 ms this reaches 299999 ms, one short of the five-minute backup.
    host.advance(5 * 60 * 1000 - 3000 - 1);
    EXPECT_EQ(backups, 0);
    host.advance(1);
    EXPECT_EQ(backups, 1);
    // After the first backup it repeats every six hours: six more hours make 2, twelve more make
    // 4, while the update check stays at one.
    host.advance(6ull * 60 * 60 * 1000);
    EXPECT_EQ(backups, 2);
    host.advance(12ull * 60 * 60 * 1000);
    EXPECT_EQ(backups, 4);
    EXPECT_EQ(checks, 1);
}

TEST_F(AppTest, StoreBuildNeverRunsTheUpdateCheck)
{
    int checks = 0;
    app.hooks().updateCheck = [&checks](App&) { ++checks; };
    // Marking the build as a store build before start keeps the check from running even after ten
    // seconds.
    app.setStoreBuild(true);
    start();
    host.advance(10000);
    EXPECT_EQ(checks, 0);
}

TEST_F(AppTest, DisablingAutoUpdateBeforeTheDelayPreventsTheCheck)
{
    int checks = 0;
    app.hooks().updateCheck = [&checks](App&) { ++checks; };
    start();
    // The setting is read when the three-second timer fires, not at start, so turning it off after
    // start still stops the check.
    app.state().config["autoUpdateDisabled"] = true;
    host.advance(3000);
    EXPECT_EQ(checks, 0);
}

TEST(AppStart, LoadFailureShowsEnglishFatalScreenAndSavesNothing)
{
    host::FakeHost host;
    ScriptedStorage storage;
    storage.throwOnLoad = true;
    App app(host, storage);
    // The language is German, yet the fatal screen text is English, shown with the exception text
    // and a page.reload action.
    app.state().lang = "de";
    app.start();
    auto page = host.lastHtml();
    EXPECT_NE(
        page.find("The app could not start correctly. Your data is still saved on this computer."), std::string::npos);
    EXPECT_NE(page.find("vault exploded"), std::string::npos);
    EXPECT_NE(page.find("page.reload"), std::string::npos);
    EXPECT_TRUE(host.logged("[init] fatal"));
    // Nothing is saved after a failed load.
    EXPECT_EQ(storage.saves, 0);
    // page.reload only asks the host to reload the page.
    app.handleEvent(Json { { "type", "click" }, { "action", "page.reload" } });
    EXPECT_EQ(host.reloads, 1);
}

// The fatal screen's Reload only reloaded the page, which came back to the same fatal screen: nothing started
// again, so the button could never recover.
TEST(AppStart, ReloadAfterTheFatalScreenStartsAgain)
{
    const std::string fatalText = "The app could not start correctly.";
    std::size_t timersOfOneStart = 0;
    {
        host::FakeHost host;
        ScriptedStorage storage;
        App app(host, storage);
        app.start();
        timersOfOneStart = host.pendingTimers();
    }
    host::FakeHost host;
    ScriptedStorage storage;
    storage.throwOnLoad = true;
    App app(host, storage);
    app.start();
    ASSERT_NE(host.lastHtml().find(fatalText), std::string::npos);
    // The loaded event that follows a reload is what makes the app try to start again.
    const Json loaded { { "type", "loaded" }, { "languages", Json::array() } };

    // Still failing: the fatal screen again.
    app.handleEvent(Json { { "type", "click" }, { "action", "page.reload" } });
    EXPECT_EQ(host.reloads, 1);
    // The load still throws, so the fatal screen comes back.
    app.handleEvent(loaded);
    EXPECT_NE(host.lastHtml().find(fatalText), std::string::npos);

    // What failed has passed: the page reloaded after it shows the application, with the timers of one start.
    storage.throwOnLoad = false;
    app.handleEvent(loaded);
    std::string page = host.lastHtml();
    EXPECT_EQ(page.find(fatalText), std::string::npos);
    EXPECT_NE(page.find("nav-invoices"), std::string::npos);
    // The retried start leaves as many pending timers as one normal start, so the timers of both
    // starts do not pile up.
    EXPECT_EQ(host.pendingTimers(), timersOfOneStart);
    EXPECT_TRUE(host.logged("[init] starting again"));
}

TEST_F(AppTest, RenderFailureShowsErrorScreenWithTwoExits)
{
    start();
    // The page's renderer throws a text that contains markup.
    app.registerPage(
        "stats", [](const ViewContext&) -> html::Markup { throw std::runtime_error("<b>broken</b> view"); });
    event("goto", { { "view", "stats" } });
    auto page = host.lastHtml();
    EXPECT_NE(page.find(app.t("recovery.render_title")), std::string::npos);
    // The exception text appears escaped as HTML entities, and the screen offers a backup export
    // and a reload.
    EXPECT_NE(page.find("&lt;b&gt;broken&lt;/b&gt; view"), std::string::npos);
    EXPECT_NE(page.find("backup.export"), std::string::npos);
    EXPECT_NE(page.find("page.reload"), std::string::npos);
    // A failed render saves nothing.
    EXPECT_EQ(storage.saves, 0);
    EXPECT_TRUE(host.logged("[render] failed"));
}

TEST_F(AppTest, RegisteredViewReplacesThePendingScreen)
{
    start();
    // registerPage replaces what the clients view draws, while the page text around the view still
    // renders.
    app.registerPage("clients", [](const ViewContext&) { return html::text("client list here"); });
    event("goto", { { "view", "clients" } });
    auto page = host.lastHtml();
    EXPECT_NE(page.find("client list here"), std::string::npos);
    EXPECT_NE(page.find("SIX QR-Bill v2.3 (SPC 0200)"), std::string::npos);
}

// An overlay that belongs to one view is closed by its guard before the next drawing, whatever moved the view.
TEST_F(AppTest, OverlayGuardRunsBeforeEveryDrawing)
{
    start();
    bool open = true;
    std::vector<std::string> seen;
    // The overlay draws while open is true; its guard gets the app before every drawing, records
    // the view and closes the overlay on any view but clients.
    app.registerOverlay([&open](const ViewContext&) { return open ? html::text("overlay is open") : html::Markup {}; },
        [&open, &seen](App& a) {
            seen.push_back(a.ui().view);
            if (a.ui().view != "clients")
                open = false;
        });
    event("goto", { { "view", "clients" } });
    EXPECT_NE(host.lastHtml().find("overlay is open"), std::string::npos);
    app.ui().view = "stats"; // moved by something other than goTo
    app.render();
    app.flush();
    EXPECT_EQ(host.lastHtml().find("overlay is open"), std::string::npos);
    // The guard ran once for each drawing after registration, seeing the view as it was at that
    // moment.
    EXPECT_EQ(seen, (std::vector<std::string> { "clients", "stats" }));
}

}
