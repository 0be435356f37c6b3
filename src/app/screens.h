#pragma once

namespace fenira::app {

class App;

// Every screen group registers its views and actions here, once, when the App is made.
void registerScreens(App& app);

}
