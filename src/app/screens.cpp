#include "app/screens.h"

#include "app/app.h"
#include "app/clients/clients_screens.h"
#include "app/documents/documents.h"
#include "app/invoices/invoices_screens.h"
#include "app/settings/settings.h"

namespace fenira::app {

// One line per screen group; each group's register function lives in its own folder.
void registerScreens(App& app)
{
    registerClientScreens(app);
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    settings::registerFirstRunAndSettings(app);
}

}
