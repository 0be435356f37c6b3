#pragma once

namespace fenira::app {

class App;

// Data exchange screens: the client import wizard (view `clients-import`) with the undo of the last import, the
// client export (view `clients-export`), and the catalogue's import dialog and CSV export, whose buttons join the
// catalogue page through the section "services.actions". Actions: import.*, export.*, svcx.*.
void registerExchangeScreens(App& app);

}
