#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"

namespace fenira::app::testing {

// Printing, e-mail and the batch export, started from the invoice screens.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
}

}
