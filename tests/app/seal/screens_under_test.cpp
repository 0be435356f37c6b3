#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/seal/seal_screens.h"
#include "app/settings/settings.h"

namespace fenira::app::testing {

// The seal's tabs live in the settings page; its card in the invoice detail.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    settings::registerSettings(app);
    sealscreens::registerSealScreens(app);
}

}
