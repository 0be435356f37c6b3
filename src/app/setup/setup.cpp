/*
 * Runs the first-run welcome choice and the guided tour of TUTORIAL_CARDS cards. The session side
 * lives in ScreenState, taken from the App's screen slot, while config keys (tutorialStep,
 * tutorialCompleted, tutorialDismissed, welcomeDismissed) carry it across restarts. Each state
 * change writes config, saves and re-renders. registerSetup wires two overlays that read the tour
 * through tourShown, which never alters state, and actions that first call syncResume so a stored
 * card becomes the running tour before they check it. endTour closes a tour by erasing
 * tutorialStep after the caller has marked it completed or dismissed.
 */
#include "app/setup/setup.h"

#include <cmath>
#include <limits>
#include <memory>

#include "app/ui/ui.h"
#include "core/util/util.h"

namespace fenira::app::setup {

using html::el;
using html::Markup;
using html::text;

namespace {

    // Next and Back within this time of the previous move are one click too many (a double click).
    constexpr std::int64_t TOUR_DEBOUNCE_MS = 350;

    // One icon per card index, in the order of TUTORIAL_IDS.
    constexpr ui::Icon CARD_ICONS[TUTORIAL_CARDS]
        = { ui::Icon::Building, ui::Icon::Document, ui::Icon::People, ui::Icon::List, ui::Icon::Chart, ui::Icon::Book,
              ui::Icon::Exchange, ui::Icon::Sync, ui::Icon::Sliders, ui::Icon::Check };

    ScreenState& session(App& app) { return app.screen<ScreenState>(); }

    // Resuming an interrupted tour happens once, at the first look after the data is open (not while locked).
    void syncResume(App& app, ScreenState& s)
    {
        const auto& state = app.state();
        if (s.resumeChecked || state.locked || state.config.is_null())
            return;
        // Set before the stored step is read, so the check happens once even when there is nothing
        // to resume.
        s.resumeChecked = true;
        // -1 when no tour is running, which leaves the session's own values untouched.
        int step = storedTutorialStep(state.config);
        if (step >= 0) {
            s.active = true;
            s.step = step;
        }
    }

    // What the overlays show: the session's tour, or, before the first action looked (syncResume), the
    // interrupted tour that the stored card will resume. Derived, so drawing never marks the resume as done.
    struct Tour {
        bool active = false;
        int step = 0;
    };
    Tour tourShown(const ScreenState& s, const model::State& state)
    {
        // Same condition as syncResume: once it has run, or while locked or without a profile, the
        // session decides. Example: a fresh session with tutorialStep 4 stored shows card 4
        // although s.active is still false.
        if (s.resumeChecked || state.locked || state.config.is_null())
            return { s.active, s.step };
        int step = storedTutorialStep(state.config);
        return step >= 0 ? Tour { true, step } : Tour { s.active, s.step };
    }

    void endTour(App& app, ScreenState& s)
    {
        s.active = false;
        s.welcomeRequested = false;
        // Without tutorialStep, storedTutorialStep returns -1, so a restart does not reopen the
        // tour.
        app.state().config.erase("tutorialStep");
        app.goTo("invoices");
        app.saveState();
        app.render();
    }

    // One dot per card: the cards before this one passed, this one current, the rest to come.
    Markup dots(int current)
    {
        auto row = el("div", { { "class", "tour-dots" }, { "aria-hidden", "true" } });
        for (int i = 0; i < TUTORIAL_CARDS; ++i) {
            // Example for current 2: dots 0 and 1 are passed, 2 is current, 3 to 9 are plain.
            std::string cls = i == current ? "tour-dot current" : i < current ? "tour-dot passed" : "tour-dot";
            row.add(el("span", { { "class", cls } }, {}));
        }
        return row;
    }

    Markup renderTourCard(const ViewContext& ctx, int n)
    {
        // n indexes the card arrays, so it must lie in 0 to TUTORIAL_CARDS - 1; startTutorial,
        // move and storedTutorialStep all keep the step in that range.
        std::string id = TUTORIAL_IDS[n];
        // The card needs an explicit choice: Escape does not close it, and Tab stays on its buttons (web/suggest.js).
        auto card = el("div",
            { { "class", "dialog tour-card" }, { "role", "dialog" }, { "aria-modal", "true" },
                { "aria-labelledby", "tour-title" }, { "id", "tour-card" }, { "data-step", std::to_string(n + 1) },
                { "data-keep-on-escape", "" } });
        // The final card has only Finish: no skip, no back and no step label.
        if (n == TUTORIAL_CARDS - 1) {
            card.add(el("div", { { "class", "tour-icon tour-done" } }, { ui::icon(ui::Icon::Check) }));
            card.add(el(
                "h2", { { "class", "dialog-title" }, { "id", "tour-title" } }, { text(ctx.t("tutorial.done_title")) }));
            card.add(el("p", { { "class", "tour-body" } }, { text(ctx.t("tutorial.done_body")) }));
            card.add(dots(n));
            card.add(el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = ctx.t("tutorial.finish"),
                    .action = "tutorial.finish",
                    .variant = ui::Variant::Primary,
                    .id = "tour-finish" }) }));
            return el("div", { { "class", "overlay tour-overlay" } }, { card });
        }
        card.add(el("div", { { "class", "tour-top" } },
            { dots(n),
                ui::button({ .label = ctx.t("tutorial.skip"),
                    .action = "tutorial.skip",
                    .variant = ui::Variant::Link,
                    .id = "tour-skip",
                    .extraClass = "tour-skip" }) }));
        card.add(el("div", { { "class", "tour-icon" } }, { ui::icon(CARD_ICONS[n]) }));
        card.add(el("h2", { { "class", "dialog-title" }, { "id", "tour-title" } },
            { text(ctx.t("tutorial." + id + "_title")) }));
        card.add(el("p", { { "class", "tour-body" } }, { text(ctx.t("tutorial." + id + "_body")) }));
        // Counts from one: index 0 reads as step 1 of 10.
        card.add(el("div", { { "class", "tour-step muted small" } },
            { text(ctx.t("tutorial.step_label",
                { { "n", std::to_string(n + 1) }, { "total", std::to_string(TUTORIAL_CARDS) } })) }));
        auto actions = el("div", { { "class", "dialog-actions" } });
        // The first card has no Back.
        if (n > 0)
            actions.add(ui::button({ .label = ctx.t("tutorial.back"),
                .action = "tutorial.back",
                .variant = ui::Variant::Ghost,
                .id = "tour-back" }));
        actions.add(ui::button({ .label = ctx.t("tutorial.next"),
            .action = "tutorial.next",
            .variant = ui::Variant::Primary,
            .id = "tour-next",
            .extra = { { ui::data::AUTOFOCUS, "true" } } }));
        card.add(actions);
        return el("div", { { "class", "overlay tour-overlay" } }, { card });
    }

    Markup renderWelcomeChoice(const ViewContext& ctx)
    {
        // No click-outside handler: the choice is explicit.
        auto card = el("div",
            { { "class", "dialog welcome-choice" }, { "role", "dialog" }, { "aria-modal", "true" },
                { "aria-labelledby", "welcome-choice-title" }, { "id", "welcome-choice" },
                { "data-keep-on-escape", "" } });
        card.add(el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Fenira") }));
        card.add(el("h2", { { "class", "dialog-title" }, { "id", "welcome-choice-title" } },
            { text(ctx.t("welcome_choice.title")) }));
        card.add(el("p", { { "class", "dialog-message" } }, { text(ctx.t("welcome_choice.body")) }));
        card.add(el("div", { { "class", "dialog-actions stacked" } },
            { ui::button({ .label = ctx.t("welcome_choice.btn_tour"),
                  .action = "welcome.tour",
                  .variant = ui::Variant::Primary,
                  .id = "welcome-tour",
                  .extra = { { ui::data::AUTOFOCUS, "true" } } }),
                ui::button({ .label = ctx.t("welcome_choice.btn_explore"),
                    .action = "welcome.explore",
                    .variant = ui::Variant::Ghost,
                    .id = "welcome-explore" }) }));
        return el("div", { { "class", "overlay" } }, { card });
    }

    void move(App& app, ScreenState& s, int delta)
    {
        // Resuming first lets the first Next after a restart move on from the stored card, e.g.
        // from 4 to 5.
        syncResume(app, s);
        if (!s.active)
            return;
        std::int64_t now = util::nowMillis();
        // A Next or Back within 350 ms of the last accepted move is dropped, e.g. clicks at 1000
        // and 1200 ms move once. lastMoveMs starts at the int64 minimum halved, so the first
        // subtraction neither overflows nor falls inside the window.
        if (now - s.lastMoveMs < TOUR_DEBOUNCE_MS)
            return;
        // Stamped before the range check, so an ignored Back on the first card also opens the
        // debounce window.
        s.lastMoveMs = now;
        int target = s.step + delta;
        // Next on the last card and Back on the first do nothing; the last card ends through
        // tutorial.finish.
        if (target < 0 || target >= TUTORIAL_CARDS)
            return;
        s.step = target;
        // Stored so a restart resumes on this card.
        app.state().config["tutorialStep"] = target;
        app.saveState();
        app.render();
    }

    void startTutorial(App& app, ScreenState& s)
    {
        // Marking the resume as checked keeps an older stored card from replacing the fresh start
        // at card 0.
        s.resumeChecked = true;
        s.active = true;
        s.step = 0;
        s.welcomeRequested = false;
        auto& config = app.state().config;
        // Started again from the help tab: completed and dismissed are no longer final.
        config.erase("tutorialCompleted");
        config.erase("tutorialDismissed");
        config["tutorialStep"] = 0;
        app.saveState();
        app.render();
    }

}

int storedTutorialStep(const Json& config)
{
    const Json& step = util::field(config, "tutorialStep");
    // A value that is not a number, or a tour already completed or dismissed, means no running
    // tour.
    if (!step.is_number() || util::truthy(config, "tutorialCompleted") || util::truthy(config, "tutorialDismissed"))
        return -1;
    double n = step.get<double>();
    // Only whole numbers from 0 to TUTORIAL_CARDS - 1 pass: 3.0 gives 3, while 3.5, -1, 10, NaN
    // and infinity all give -1.
    if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n >= TUTORIAL_CARDS)
        return -1;
    return static_cast<int>(n);
}

bool tutorialCheckNavigation(const App&, std::string_view) { return true; }

bool tutorialCheckSettingsTab(const App&, std::string_view) { return true; }

bool shouldShowWelcomeChoice(const model::State& state, bool tourRunning)
{
    const Json& config = state.config;
    if (!config.is_object() || tourRunning)
        return false;
    if (util::truthy(config, "tutorialCompleted") || util::truthy(config, "tutorialDismissed"))
        return false;
    if (storedTutorialStep(config) >= 0)
        return false;
    // A clients or invoices field that is not an array counts as empty. An IBAN already entered
    // also hides the choice, e.g. a new profile with only its IBAN filled in never sees it.
    bool noClients = !state.clients.is_array() || state.clients.empty();
    bool noInvoices = !state.invoices.is_array() || state.invoices.empty();
    return noClients && noInvoices && util::str(config, "iban").empty();
}

Markup renderWelcomeOnboarding(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    bool hasClients = state.clients.is_array() && !state.clients.empty();
    bool hasInvoices = state.invoices.is_array() && !state.invoices.empty();
    // Hidden as soon as any client or invoice exists, or after welcome.dismiss; an empty Markup
    // draws nothing in the section.
    if (!state.config.is_object() || hasClients || hasInvoices || util::truthy(state.config, "welcomeDismissed"))
        return {};
    auto card = el("section", { { "class", "card card-dark welcome-card" }, { "id", "welcome-card" } });
    card.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("welcome.section")) }));
    card.add(el("h2", { { "class", "title" } }, { text(ctx.t("welcome.title")) }));
    card.add(el("p", { { "class", "muted-on-dark" } }, { text(ctx.t("welcome.body")) }));
    // Because clients or invoices end the card above, the last two flags are false whenever it is
    // drawn; only the IBAN step can show as done.
    bool done[3] = { !util::str(state.config, "iban").empty(), hasClients, hasInvoices };
    auto steps = el("ol", { { "class", "welcome-steps" } });
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i + 1);
        // A step already done is struck through by its class.
        steps.add(el("li", {},
            { ui::button({ .label = ctx.t("welcome.step" + n),
                .action = "welcome.step",
                .variant = ui::Variant::Ghost,
                .args = { { "n", n } },
                .id = "welcome-step-" + n,
                .extraClass = done[i] ? "welcome-step done" : "welcome-step",
                .icon = done[i] ? ui::icon(ui::Icon::Check) : text(n) }) }));
    }
    card.add(steps);
    card.add(ui::button({ .label = ctx.t("welcome.dismiss"),
        .action = "welcome.dismiss",
        .variant = ui::Variant::Link,
        .id = "welcome-dismiss",
        .extraClass = "on-dark" }));
    return card;
}

void registerSetup(App& app)
{
    using G = ActionGuard;
    // Both hooks always allow, so the tour never stops navigation.
    app.hooks().allowNavigation = tutorialCheckNavigation;
    app.hooks().allowSettingsTab = tutorialCheckSettingsTab;
    app.registerSection("invoices.onboarding", renderWelcomeOnboarding);

    // Yields to any shown tour, so the welcome choice and a tour card are never drawn together.
    // welcomeRequested shows the choice even when the automatic rule says no.
    app.registerOverlay([](const ViewContext& ctx) -> Markup {
        const auto& s = ctx.screen<ScreenState>();
        Tour tour = tourShown(s, ctx.state());
        if (tour.active)
            return {};
        if (s.welcomeRequested || shouldShowWelcomeChoice(ctx.state(), tour.active))
            return renderWelcomeChoice(ctx);
        return {};
    });
    app.registerOverlay([](const ViewContext& ctx) -> Markup {
        Tour tour = tourShown(ctx.screen<ScreenState>(), ctx.state());
        // Hidden while a confirmation is open (skipping asks first).
        if (!tour.active || ctx.app().confirmOpen())
            return {};
        return renderTourCard(ctx, tour.step);
    });

    app.registerAction(
        "tutorial.start", { {}, G::Profile, [](App& a, const Event&) { startTutorial(a, session(a)); } });
    app.registerAction("welcome.tour", { {}, G::Profile, [](App& a, const Event&) { startTutorial(a, session(a)); } });
    app.registerAction("welcome.explore", { {}, G::Profile, [](App& a, const Event&) {
                                               session(a).welcomeRequested = false;
                                               // Dismissed makes shouldShowWelcomeChoice false from
                                               // now on; the first-steps card keeps its own
                                               // welcomeDismissed flag.
                                               a.state().config["tutorialDismissed"] = true;
                                               a.saveState();
                                               a.render();
                                           } });
    app.registerAction("tutorial.next", { {}, G::Profile, [](App& a, const Event&) { move(a, session(a), +1); } });
    app.registerAction("tutorial.back", { {}, G::Profile, [](App& a, const Event&) { move(a, session(a), -1); } });
    app.registerAction("tutorial.skip", { {}, G::Profile, [](App& a, const Event&) {
                                             // syncResume runs first, so a tour resumed from the
                                             // stored card can be skipped on its first click.
                                             syncResume(a, session(a));
                                             if (!session(a).active)
                                                 return;
                                             ConfirmOptions options;
                                             options.title = a.t("tutorial.skip_title");
                                             options.message = a.t("tutorial.skip_confirm");
                                             options.confirmLabel = a.t("tutorial.skip_btn");
                                             // Runs only on confirmation. The ScreenState is
                                             // looked up again through app2, not captured, and
                                             // dismissed is set before endTour saves.
                                             options.onConfirm = [](App& app2, const std::string&) {
                                                 app2.state().config["tutorialDismissed"] = true;
                                                 endTour(app2, session(app2));
                                             };
                                             a.askConfirm(std::move(options));
                                         } });
    app.registerAction("tutorial.finish", { {}, G::Profile, [](App& a, const Event&) {
                                               syncResume(a, session(a));
                                               // Ignored unless the tour runs and stands on the
                                               // final card, so a stale Finish cannot complete a
                                               // tour midway.
                                               if (!session(a).active || session(a).step != TUTORIAL_CARDS - 1)
                                                   return;
                                               a.state().config["tutorialCompleted"] = true;
                                               endTour(a, session(a));
                                           } });
    app.registerAction("welcome.step", { { { "n", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                            // n arrives as a string: "1" opens the profile
                                            // settings tab, "2" the clients, "3" a new invoice,
                                            // and any other value does nothing.
                                            std::string n = util::str(e.args, "n");
                                            if (n == "1") {
                                                a.ui().settingsTab = "profile";
                                                a.goTo("settings");
                                            } else if (n == "2") {
                                                bool none = !a.state().clients.is_array() || a.state().clients.empty();
                                                a.goTo("clients");
                                                // With no clients yet, the client form opens right
                                                // away with the editing id cleared, but only if goTo
                                                // actually reached the clients view.
                                                if (none && a.ui().view == "clients") {
                                                    a.ui().editingClientId.clear();
                                                    a.goTo("client-form");
                                                }
                                            } else if (n == "3") {
                                                a.runShortcut("newInvoice");
                                            }
                                        } });
    app.registerAction("welcome.dismiss", { {}, G::Profile, [](App& a, const Event&) {
                                               // Hides only the first-steps card of the invoice
                                               // list; the tour and the welcome choice keep their
                                               // own flags.
                                               a.state().config["welcomeDismissed"] = true;
                                               a.saveState();
                                               a.render();
                                           } });
}

}
