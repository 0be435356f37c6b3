/*
 * Fills in the screen groups this accounting test executable links.
 */
#include "app/accounting/accounting_screens.h"
#include "app/app_fixture.h"

namespace fenira::app::testing {

void registerScreensUnderTest(App& app) { registerAccountingScreens(app); }

}
