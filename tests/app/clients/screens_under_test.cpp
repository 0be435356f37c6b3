#include "app/app_fixture.h"
#include "app/clients/clients_screens.h"
#include "app/invoices/invoices_screens.h"

namespace fenira::app::testing {

// The client screens, and the invoice screens they hand over to and back from (new invoice, quick add).
void registerScreensUnderTest(App& app)
{
    registerClientScreens(app);
    registerInvoiceScreens(app);
}

}
