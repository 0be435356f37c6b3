#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/services/services_screens.h"

namespace fenira::app::testing {

// The catalogue, and the invoice editor its picker fills (with the documents its detail draws).
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    registerServiceScreens(app);
}

}
