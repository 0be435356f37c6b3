/*
 * Pins down which UI states count as the user editing and what leaveEditing clears. Each row of a
 * table changes a fresh UiState, checks userIsEditing against the expected flag, and then confirms
 * that leaveEditing ends the editing. A second test fills every field at once, then checks that
 * work in progress and typed searches are dropped while the Settings tab and the list filter
 * survive.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/ui_state.h"

using fenira::Json;
using fenira::app::UiState;

namespace {

// One row: a label for the failure trace, a captureless lambda turned into a function pointer that
// prepares the state, and whether that state counts as editing.
struct EditingCase {
    const char* name;
    void (*set)(UiState&);
    bool editing;
};

const EditingCase kEditingCases[] = {
    { "fresh_list", [](UiState&) {}, false },
    { "invoice_form_open", [](UiState& ui) { ui.view = "invoice-form"; }, true },
    { "client_editor_open", [](UiState& ui) { ui.editingClientId = "c1"; }, true },
    { "draft_kept_elsewhere", [](UiState& ui) { ui.draftInvoice = Json::object(); }, true },
    { "draft_changed", [](UiState& ui) { ui.draftDirty = true; }, true },
    { "profile_changed", [](UiState& ui) { ui.configDirty = true; }, true },
    { "detail_and_selection_only",
        [](UiState& ui) {
            // Viewing an invoice detail with a selection is navigation, so this row expects no
            // editing.
            ui.view = "invoice-detail";
            ui.currentInvoiceId = "i1";
            ui.selectedIds = { "i1" };
        },
        false },
};

}

TEST(UserIsEditing, Table)
{
    for (const auto& c : kEditingCases) {
        // All rows share one loop, so the trace names the row behind any failure.
        SCOPED_TRACE(c.name);
        UiState ui;
        c.set(ui);
        EXPECT_EQ(fenira::app::userIsEditing(ui), c.editing);
        // Leaving the edits always ends the wait for the reload.
        fenira::app::leaveEditing(ui);
        EXPECT_FALSE(fenira::app::userIsEditing(ui));
    }
}

TEST(LeaveEditing, DropsWhatTheUserWasInTheMiddleOfAndKeepsPreferences)
{
    UiState ui;
    ui.view = "invoice-form";
    ui.settingsTab = "security";
    ui.currentInvoiceId = "i1";
    ui.currentClientId = "c1";
    ui.editingClientId = "c2";
    ui.currentReminderId = "r1";
    ui.draftInvoice = Json { { "id", "d" } };
    ui.draftDirty = true;
    ui.configDirty = true;
    ui.selectedIds = { "i1", "i2" };
    ui.invoiceFilter = "paid";
    ui.invoiceSearch = "Müller";
    ui.clientSearch = "Rossi";
    // It is called once on a fully filled state, so each expectation below checks what happens to
    // one field.
    fenira::app::leaveEditing(ui);
    // Searches hold what was typed, often a client's name: gone with the data.
    EXPECT_TRUE(ui.invoiceSearch.empty());
    EXPECT_TRUE(ui.clientSearch.empty());
    // The view falls back to the invoice list rather than being cleared.
    EXPECT_EQ(ui.view, "invoices");
    EXPECT_TRUE(ui.currentInvoiceId.empty());
    EXPECT_TRUE(ui.currentClientId.empty());
    EXPECT_TRUE(ui.editingClientId.empty());
    EXPECT_TRUE(ui.currentReminderId.empty());
    EXPECT_TRUE(ui.draftInvoice.is_null());
    EXPECT_FALSE(ui.draftDirty);
    EXPECT_FALSE(ui.configDirty);
    EXPECT_TRUE(ui.selectedIds.empty());
    // Where the user was in Settings and the list filter are not edits; they stay as chosen.
    EXPECT_EQ(ui.settingsTab, "security");
    EXPECT_EQ(ui.invoiceFilter, "paid");
}
