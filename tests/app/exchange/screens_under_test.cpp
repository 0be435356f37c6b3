#include "app/app_fixture.h"
#include "app/backup/backup_screens.h"
#include "app/clients/clients_screens.h"
#include "app/exchange/exchange_screens.h"
#include "app/invoices/invoices_screens.h"
#include "app/services/services_screens.h"

namespace fenira::app::testing {

// The exchange screens, with the client list and the catalogue whose buttons lead to them, and the backup
// group that keeps the last import's undo.
void registerScreensUnderTest(App& app)
{
    registerClientScreens(app);
    registerInvoiceScreens(app);
    registerServiceScreens(app);
    registerExchangeScreens(app);
    registerBackupScreens(app);
}

}
