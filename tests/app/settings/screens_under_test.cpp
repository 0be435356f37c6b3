#include "app/app_fixture.h"
#include "app/profile/profile_screen.h"
#include "app/settings/settings.h"
#include "app/setup/setup.h"

namespace fenira::app::testing {

// The settings view with its profile tab, and the first run and tour that lead through them.
void registerScreensUnderTest(App& app)
{
    setup::registerSetup(app);
    app.registerSection("settings.profile", profile::registerProfileForm(app));
    settings::registerSettings(app);
}

}
