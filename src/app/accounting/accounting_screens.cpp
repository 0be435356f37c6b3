#include "app/accounting/accounting_screens.h"

#include "app/app.h"
#include "core/accounting/accounting.h"

namespace fenira::app {

void registerAccountingScreens(App& app)
{
    // changeLang saves after the hook, so a renamed chart is stored with the language that renamed it.
    app.hooks().onLanguageChanged
        = [](App& a, const std::string& lang) { accounting::renameStandardAccounts(a.state(), lang); };
}

}
