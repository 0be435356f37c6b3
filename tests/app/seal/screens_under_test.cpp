#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/profile/profile_screen.h"
#include "app/seal/seal_screens.h"
#include "app/settings/settings.h"

namespace fenira::app::testing {

// The seal's tabs live in the settings page, its card in the invoice detail; the profile's save makes the key.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    app.registerSection("settings.profile", profile::registerProfileForm(app));
    settings::registerSettings(app);
    sealscreens::registerSealScreens(app);
}

}
