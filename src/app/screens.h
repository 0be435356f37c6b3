#pragma once

namespace fenira::app {

class App;

// Every screen group registers its views and actions here, once, right after the App is made (the hosts
// call it; a test registers only the groups it links).
void registerScreens(App& app);

}
