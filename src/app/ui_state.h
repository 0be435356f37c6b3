#pragma once

#include <string>
#include <vector>

#include "core/util/json.h"

namespace fenira::app {

// What the screens show and what the user is in the middle of. It lives for the session only and is never
// written to the vault: the stored records are `model::State`, owned by core. Core functions never see this;
// the app passes the parts they need (the draft, the selection) as arguments.
struct UiState {
    std::string view = "invoices";
    std::string settingsTab = "profile";
    std::string currentInvoiceId;
    std::string currentClientId;
    std::string editingClientId;
    std::string currentReminderId;
    // The record the invoice form edits: a copy of a saved record, or a new one not saved yet. It is screen state
    // (leaving the form discards it); core's draft operations take it as an argument.
    Json draftInvoice = nullptr;
    bool draftDirty = false;
    bool configDirty = false;
    std::string invoiceFilter = "all";
    std::string invoiceSearch;
    std::string clientSearch;
    std::vector<std::string> selectedIds;
    bool returnToInvoiceForm = false;
};

// Drops what the user was in the middle of: drafts, edit states, selection, searches and dirty flags, back to the
// invoice list. Lock and wiping the local data run it after core emptied the records, so nothing of the old data stays
// on screen.
void leaveEditing(UiState& ui);

// The reload after another program wrote the vault waits while the user edits: the invoice form, a client
// editor, or unsaved draft or profile changes.
bool userIsEditing(const UiState& ui);
// Typed work that leaving the current view (or closing the window) would throw away: the settings form, or an
// invoice draft changed since it was opened or saved.
bool hasUnsavedChanges(const UiState& ui);
// The question's text for those changes (a dictionary key).
std::string unsavedWarningKey(const UiState& ui);
// Forgets the unsaved changes once the user chose to leave them.
void discardUnsavedChanges(UiState& ui);

}
