#pragma once

#include <cstdint>
#include <limits>

#include "app/app.h"

// First run and the guided tour: the welcome choice over the empty invoice list, the tour cards (which never
// navigate and never block), resuming an interrupted tour, and the first-steps card of the invoice list.
namespace fenira::app::setup {

// The tour's interface state (never stored), in the App's screen slot: whether it runs and on which card, the
// welcome request, the time of the last move for the debounce, and whether the stored card was looked at.
struct ScreenState {
    bool resumeChecked = false;
    bool active = false;
    int step = 0;
    bool welcomeRequested = false;
    std::int64_t lastMoveMs = std::numeric_limits<std::int64_t>::min() / 2;
};

// Registers the overlays (welcome choice, tour card) and their actions ("tutorial.start", ...).
void registerSetup(App& app);

inline constexpr int TUTORIAL_CARDS = 10;
// Card ids in order; the last one is the final card.
inline constexpr const char* TUTORIAL_IDS[TUTORIAL_CARDS] = { "company", "tour_invoices", "tour_clients",
    "tour_services", "tour_stats", "tour_accounting", "tour_migration", "tour_sync", "tour_settings", "done" };

// The stored card of a running tour (config.tutorialStep naming an existing card, tour neither completed
// nor dismissed), or -1. This is also what a restart resumes.
int storedTutorialStep(const Json& config);

// Whether the welcome choice shows by itself: a profile, the tour neither completed, dismissed nor running,
// no clients, no invoices and no IBAN.
bool shouldShowWelcomeChoice(const model::State& state, bool tourRunning);

// The tour's say on a move to another view or settings tab. The tour explains and never blocks, so both always
// allow; navigation and the settings tabs ask them all the same, as the step where a refusal would stop the move.
bool tutorialCheckNavigation(const App& app, std::string_view view);
bool tutorialCheckSettingsTab(const App& app, std::string_view tab);

// The first-steps card of the invoice list, drawn there as the section "invoices.onboarding": empty when it
// is not to be shown (invoices or clients exist, or welcomeDismissed). Its actions are registered by
// registerSetup, which also hands the two checks above to App's hooks.
html::Markup renderWelcomeOnboarding(const ViewContext& ctx);

}
