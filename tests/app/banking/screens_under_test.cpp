#include "app/app_fixture.h"
#include "app/backup/backup_screens.h"
#include "app/banking/bank_screens.h"
#include "app/invoices/invoices_screens.h"

namespace fenira::app::testing {

// The bank import with the invoice list whose section holds its button.
void registerScreensUnderTest(App& app)
{
    registerInvoiceScreens(app);
    registerBankScreens(app);
    registerBackupScreens(app);
}

}
