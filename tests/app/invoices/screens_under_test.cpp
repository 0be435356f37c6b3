#include "app/app_fixture.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/setup/setup.h"

namespace fenira::app::testing {

// The invoice screens, with the e-mail action of their detail and the first-steps card of their list.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    setup::registerSetup(app);
}

}
