#pragma once

namespace fenira::app {

class App;

// Test-only actions and a small typing panel for the end-to-end tests (FENIRA_E2E=1). They drive the real
// confirmation dialog, dirty flag and morphing; nothing here is reachable unless the host enables it.
void registerDevHooks(App& app);

}
