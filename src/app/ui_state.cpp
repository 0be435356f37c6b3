/*
 * Free functions over the session-only UiState. leaveEditing resets every editing field and
 * returns to the invoice list. userIsEditing and hasUnsavedChanges read the dirty flags and the
 * draft. unsavedWarningKey and discardUnsavedChanges serve the question asked before leaving.
 */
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
    // What was typed into the searches is often a client's name.
    ui.invoiceSearch.clear();
    ui.clientSearch.clear();
    ui.returnToInvoiceForm = false;
    ui.view = "invoices";
}

bool userIsEditing(const UiState& ui)
{
    return ui.view == "invoice-form" || !ui.editingClientId.empty() || ui.draftDirty || ui.configDirty
        || !ui.draftInvoice.is_null();
}

bool hasUnsavedChanges(const UiState& ui)
{
    // A draft that was opened but not touched (draftDirty false) is not unsaved work here,
    // although userIsEditing still counts it.
    return ui.configDirty || (ui.view == "invoice-form" && ui.draftDirty && !ui.draftInvoice.is_null());
}

std::string unsavedWarningKey(const UiState& ui)
{
    return ui.view == "invoice-form" && ui.draftDirty ? "invoice.unsaved_warn" : "settings.unsaved_warn";
}

void discardUnsavedChanges(UiState& ui)
{
    ui.configDirty = false;
    if (ui.view == "invoice-form") {
        ui.draftInvoice = nullptr;
        ui.draftDirty = false;
    }
}

}
