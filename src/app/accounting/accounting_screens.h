#pragma once

namespace fenira::app {

class App;

// The books' part of the app. For now the language hook: a change of the interface language renames the standard
// accounts that still carry a standard name, so the chart speaks the language the books are read in.
void registerAccountingScreens(App& app);

}
