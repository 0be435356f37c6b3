#include "app/setup/setup.h"

#include <cmath>
#include <limits>
#include <memory>

#include "core/util/util.h"

namespace fenira::app::setup {

using html::Attrs;
using html::el;
using html::Markup;
using html::text;

namespace {

    // Next and Back within this time of the previous move are one click too many (a double click).
    constexpr std::int64_t TOUR_DEBOUNCE_MS = 350;

    constexpr const char* CARD_ICONS[TUTORIAL_CARDS] = { "◼", "№", "☺", "≡", "%", "§", "⇄", "↻", "⚙", "✓" };

    // The tour's interface state (never stored): whether it runs and on which card, the welcome request,
    // and the time of the last move for the debounce.
    struct TourSession {
        bool resumeChecked = false;
        bool active = false;
        int step = 0;
        bool welcomeRequested = false;
        std::int64_t lastMoveMs = std::numeric_limits<std::int64_t>::min() / 2;
    };
    using Session = std::shared_ptr<TourSession>;

    Markup button(const std::string& label, const std::string& action, const std::string& cls, Attrs extra = {})
    {
        Attrs attrs { { "type", "button" }, { "class", cls }, { "data-action", action } };
        for (auto& a : extra)
            attrs.push_back(std::move(a));
        return el("button", std::move(attrs)).add(text(label));
    }

    // Resuming an interrupted tour happens once, at the first look after the data is open (not while locked).
    void syncResume(App& app, TourSession& s)
    {
        const auto& state = app.state();
        if (s.resumeChecked || state.locked || state.config.is_null())
            return;
        s.resumeChecked = true;
        int step = storedTutorialStep(state.config);
        if (step >= 0) {
            s.active = true;
            s.step = step;
        }
    }

    void endTour(App& app, TourSession& s)
    {
        s.active = false;
        s.welcomeRequested = false;
        app.state().config.erase("tutorialStep");
        app.goTo("invoices");
        app.saveState();
        app.render();
    }

    Markup dots(int current, bool all)
    {
        auto row = el("div", { { "class", "tour-dots" }, { "aria-hidden", "true" } });
        for (int i = 0; i < TUTORIAL_CARDS; ++i) {
            std::string cls = all || i == current ? "tour-dot current" : i < current ? "tour-dot passed" : "tour-dot";
            row.add(el("span", { { "class", cls } }, {}));
        }
        return row;
    }

    Markup renderTourCard(App& app, const TourSession& s)
    {
        int n = s.step;
        std::string id = TUTORIAL_IDS[n];
        // The card needs an explicit choice: Escape does not close it, and Tab stays on its buttons (web/suggest.js).
        auto card = el("div",
            { { "class", "dialog tour-card" }, { "role", "dialog" }, { "aria-modal", "true" },
                { "aria-labelledby", "tour-title" }, { "id", "tour-card" }, { "data-step", std::to_string(n + 1) },
                { "data-keep-on-escape", "" } });
        if (n == TUTORIAL_CARDS - 1) {
            card.add(el("div", { { "class", "tour-icon tour-done" }, { "aria-hidden", "true" } }, { text("✓") }));
            card.add(el(
                "h2", { { "class", "dialog-title" }, { "id", "tour-title" } }, { text(app.t("tutorial.done_title")) }));
            card.add(el("p", { { "class", "tour-body" } }, { text(app.t("tutorial.done_body")) }));
            card.add(dots(n, true));
            card.add(el("div", { { "class", "dialog-actions" } },
                { button(
                    app.t("tutorial.finish"), "tutorial.finish", "btn btn-primary", { { "id", "tour-finish" } }) }));
            return el("div", { { "class", "overlay tour-overlay" } }, { card });
        }
        card.add(el("div", { { "class", "tour-top" } },
            { dots(n, false),
                button(app.t("tutorial.skip"), "tutorial.skip", "link-button tour-skip", { { "id", "tour-skip" } }) }));
        card.add(el("div", { { "class", "tour-icon" }, { "aria-hidden", "true" } }, { text(CARD_ICONS[n]) }));
        card.add(el("h2", { { "class", "dialog-title" }, { "id", "tour-title" } },
            { text(app.t("tutorial." + id + "_title")) }));
        card.add(el("p", { { "class", "tour-body" } }, { text(app.t("tutorial." + id + "_body")) }));
        card.add(el("div", { { "class", "tour-step muted small" } },
            { text(app.t("tutorial.step_label",
                { { "n", std::to_string(n + 1) }, { "total", std::to_string(TUTORIAL_CARDS) } })) }));
        auto actions = el("div", { { "class", "dialog-actions" } });
        if (n > 0)
            actions.add(button(app.t("tutorial.back"), "tutorial.back", "btn btn-ghost", { { "id", "tour-back" } }));
        actions.add(button(app.t("tutorial.next"), "tutorial.next", "btn btn-primary",
            { { "id", "tour-next" }, { "data-autofocus", "true" } }));
        card.add(actions);
        return el("div", { { "class", "overlay tour-overlay" } }, { card });
    }

    Markup renderWelcomeChoice(App& app)
    {
        // No click-outside handler: the choice is explicit.
        auto card = el("div",
            { { "class", "dialog welcome-choice" }, { "role", "dialog" }, { "aria-modal", "true" },
                { "aria-labelledby", "welcome-choice-title" }, { "id", "welcome-choice" },
                { "data-keep-on-escape", "" } });
        card.add(el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Fenira") }));
        card.add(el("h2", { { "class", "dialog-title" }, { "id", "welcome-choice-title" } },
            { text(app.t("welcome_choice.title")) }));
        card.add(el("p", { { "class", "dialog-message" } }, { text(app.t("welcome_choice.body")) }));
        card.add(el("div", { { "class", "dialog-actions stacked" } },
            { button(app.t("welcome_choice.btn_tour"), "welcome.tour", "btn btn-primary",
                  { { "id", "welcome-tour" }, { "data-autofocus", "true" } }),
                button(app.t("welcome_choice.btn_explore"), "welcome.explore", "btn btn-ghost",
                    { { "id", "welcome-explore" } }) }));
        return el("div", { { "class", "overlay" } }, { card });
    }

    void move(App& app, TourSession& s, int delta)
    {
        syncResume(app, s);
        if (!s.active)
            return;
        std::int64_t now = util::nowMillis();
        if (now - s.lastMoveMs < TOUR_DEBOUNCE_MS)
            return;
        s.lastMoveMs = now;
        int target = s.step + delta;
        if (target < 0 || target >= TUTORIAL_CARDS)
            return;
        s.step = target;
        app.state().config["tutorialStep"] = target;
        app.saveState();
        app.render();
    }

    void startTutorial(App& app, TourSession& s)
    {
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
    if (!step.is_number() || util::truthy(config, "tutorialCompleted") || util::truthy(config, "tutorialDismissed"))
        return -1;
    double n = step.get<double>();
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
    bool noClients = !state.clients.is_array() || state.clients.empty();
    bool noInvoices = !state.invoices.is_array() || state.invoices.empty();
    return noClients && noInvoices && util::str(config, "iban").empty();
}

Markup renderWelcomeOnboarding(App& app)
{
    const auto& state = app.state();
    bool hasClients = state.clients.is_array() && !state.clients.empty();
    bool hasInvoices = state.invoices.is_array() && !state.invoices.empty();
    if (!state.config.is_object() || hasClients || hasInvoices || util::truthy(state.config, "welcomeDismissed"))
        return {};
    auto card = el("section", { { "class", "card card-dark welcome-card" }, { "id", "welcome-card" } });
    card.add(el("div", { { "class", "eyebrow" } }, { text(app.t("welcome.section")) }));
    card.add(el("h2", { { "class", "title" } }, { text(app.t("welcome.title")) }));
    card.add(el("p", { { "class", "muted-on-dark" } }, { text(app.t("welcome.body")) }));
    bool done[3] = { !util::str(state.config, "iban").empty(), hasClients, hasInvoices };
    auto steps = el("ol", { { "class", "welcome-steps" } });
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i + 1);
        steps.add(el("li", {},
            { el("button",
                { { "type", "button" }, { "class", done[i] ? "welcome-step done" : "welcome-step" },
                    { "data-action", "welcome.step" }, { "data-arg-n", n }, { "id", "welcome-step-" + n } })
                    .add(el("span", { { "class", "welcome-check" }, { "aria-hidden", "true" } },
                        { text(done[i] ? "✓" : n) }))
                    .add(done[i] ? el("s", {}, { text(app.t("welcome.step" + n)) })
                                 : text(app.t("welcome.step" + n))) }));
    }
    card.add(steps);
    card.add(
        button(app.t("welcome.dismiss"), "welcome.dismiss", "link-button on-dark", { { "id", "welcome-dismiss" } }));
    return card;
}

void registerSetup(App& app)
{
    using G = ActionGuard;
    auto session = std::make_shared<TourSession>();
    app.hooks().allowNavigation = tutorialCheckNavigation;
    app.hooks().allowSettingsTab = tutorialCheckSettingsTab;
    app.registerSection("invoices.onboarding", renderWelcomeOnboarding);

    app.registerOverlay([session](App& a) -> Markup {
        syncResume(a, *session);
        if (session->active)
            return {};
        if (session->welcomeRequested || shouldShowWelcomeChoice(a.state(), session->active))
            return renderWelcomeChoice(a);
        return {};
    });
    app.registerOverlay([session](App& a) -> Markup {
        syncResume(a, *session);
        // Hidden while a confirmation is open (skipping asks first).
        if (!session->active || a.confirmOpen())
            return {};
        return renderTourCard(a, *session);
    });

    app.registerAction(
        "tutorial.start", { {}, G::Profile, [session](App& a, const Event&) { startTutorial(a, *session); } });
    app.registerAction(
        "welcome.tour", { {}, G::Profile, [session](App& a, const Event&) { startTutorial(a, *session); } });
    app.registerAction("welcome.explore", { {}, G::Profile, [session](App& a, const Event&) {
                                               session->welcomeRequested = false;
                                               a.state().config["tutorialDismissed"] = true;
                                               a.saveState();
                                               a.render();
                                           } });
    app.registerAction("tutorial.next", { {}, G::Profile, [session](App& a, const Event&) { move(a, *session, +1); } });
    app.registerAction("tutorial.back", { {}, G::Profile, [session](App& a, const Event&) { move(a, *session, -1); } });
    app.registerAction("tutorial.skip", { {}, G::Profile, [session](App& a, const Event&) {
                                             syncResume(a, *session);
                                             if (!session->active)
                                                 return;
                                             ConfirmOptions options;
                                             options.title = a.t("tutorial.skip_title");
                                             options.message = a.t("tutorial.skip_confirm");
                                             options.confirmLabel = a.t("tutorial.skip_btn");
                                             options.onConfirm = [session](App& app2, const std::string&) {
                                                 app2.state().config["tutorialDismissed"] = true;
                                                 endTour(app2, *session);
                                             };
                                             a.askConfirm(std::move(options));
                                         } });
    app.registerAction("tutorial.finish", { {}, G::Profile, [session](App& a, const Event&) {
                                               syncResume(a, *session);
                                               if (!session->active || session->step != TUTORIAL_CARDS - 1)
                                                   return;
                                               a.state().config["tutorialCompleted"] = true;
                                               endTour(a, *session);
                                           } });
    app.registerAction("welcome.step", { { { "n", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                            std::string n = util::str(e.args, "n");
                                            if (n == "1") {
                                                a.ui().settingsTab = "profile";
                                                a.goTo("settings");
                                            } else if (n == "2") {
                                                bool none = !a.state().clients.is_array() || a.state().clients.empty();
                                                a.goTo("clients");
                                                if (none && a.ui().view == "clients") {
                                                    a.ui().editingClientId.clear();
                                                    a.goTo("client-form");
                                                }
                                            } else if (n == "3") {
                                                a.runShortcut("newInvoice");
                                            }
                                        } });
    app.registerAction("welcome.dismiss", { {}, G::Profile, [](App& a, const Event&) {
                                               a.state().config["welcomeDismissed"] = true;
                                               a.saveState();
                                               a.render();
                                           } });
}

}
