#include "app/ui_state.h"

namespace fenira::app {

void leaveEditing(UiState& ui)
{
    ui.selectedIds.clear();
    ui.draftInvoice = nullptr;
    ui.draftDirty = false;
    ui.configDirty = false;
    ui.currentInvoiceId.clear();
    ui.currentClientId.clear();
    ui.editingClientId.clear();
    ui.currentReminderId.clear();
    ui.view = "invoices";
}

bool userIsEditing(const UiState& ui)
{
    return ui.view == "invoice-form" || !ui.editingClientId.empty() || ui.draftDirty || ui.configDirty
        || !ui.draftInvoice.is_null();
}

}
