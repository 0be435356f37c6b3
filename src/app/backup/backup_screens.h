#pragma once

#include <functional>

#include "core/protection/protection.h"
#include "core/storage/storage.h"

namespace fenira::app {

class App;

// Backups: the periodic disk backup (App::hooks().diskBackup), the export ("backup.export"), the restore from a
// picked file with its password question and undo record, the reminder banner (section "settings.banner") and
// the Backup tab of the settings (section "settings.backup"). Actions: backup.*.
void registerBackupScreens(App& app);

// The vault's keys and key-value store, once the storage exists. Without them (tests on memory storage) a
// protected vault writes no backup and the reminder times live for the session only.
void connectBackup(App& app, std::function<protection::KeyHandle()> keys, storage::KeyValueStore* store);

}
