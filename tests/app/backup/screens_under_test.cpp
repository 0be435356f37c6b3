#include "app/app_fixture.h"
#include "app/backup/backup_screens.h"
#include "app/settings/settings.h"

namespace fenira::app::testing {

// The Backup tab lives in the settings page.
void registerScreensUnderTest(App& app)
{
    settings::registerSettings(app);
    registerBackupScreens(app);
}

}
