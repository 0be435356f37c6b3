#pragma once

namespace fenira::app {

class App;

// Test-only actions and a small typing panel for the end-to-end tests (FENIRA_E2E=1). They drive the real
// confirmation dialog, dirty flag and morphing; nothing here is reachable unless the host enables it.
void registerDevHooks(App& app);

// Asks the page runtime to time `events` round trips (event in, HTML out, DOM morphed); the result comes
// back as dev.benchResult and is logged as "[bench] ...".
void startDevBench(App& app, int events);

}
