#pragma once

namespace fenira::app {

class App;

// The service catalogue: its page (view `services`) with the editor dialog, and the picker over the invoice
// editor, with their actions (svc.*). The picker's button joins the invoice editor's line tools through the
// section "invoices.lineTools"; the catalogue offers "services.actions" for the import and export buttons.
void registerServiceScreens(App& app);

}
