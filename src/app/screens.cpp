#include "app/screens.h"

#include "app/accounting/accounting_screens.h"
#include "app/app.h"
#include "app/backup/backup_screens.h"
#include "app/banking/bank_screens.h"
#include "app/clients/clients_screens.h"
#include "app/documents/documents.h"
#include "app/exchange/exchange_screens.h"
#include "app/invoices/invoices_screens.h"
#include "app/profile/profile_screen.h"
#include "app/reminders/reminders_screens.h"
#include "app/seal/seal_screens.h"
#include "app/services/services_screens.h"
#include "app/settings/settings.h"
#include "app/setup/setup.h"

namespace fenira::app {

// One line per screen group; each group's register function lives in its own folder (and library). The
// protection screens come with the vault storage (VaultStorage::attach), the test hooks with the host.
void registerScreens(App& app)
{
    registerClientScreens(app);
    registerInvoiceScreens(app);
    registerDocumentScreens(app);
    registerReminderScreens(app);
    setup::registerSetup(app);
    // After the tour's overlays: the picker and the editor draw above them.
    registerServiceScreens(app);
    // After the catalogue: its import dialog draws above the catalogue's editor.
    registerExchangeScreens(app);
    app.registerSection("settings.profile", profile::registerProfileForm(app));
    settings::registerSettings(app);
    registerAccountingScreens(app);
    registerBackupScreens(app);
    registerBankScreens(app);
    sealscreens::registerSealScreens(app);
}

}
