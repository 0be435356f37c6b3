#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/reminders/reminders_screens.h"
#include "app/settings/settings.h"

namespace fenira::app::testing {

// The reminders, with the invoice list and detail they hang on and the preferences that hold their terms.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    registerReminderScreens(app);
    settings::registerSettings(app);
}

}
