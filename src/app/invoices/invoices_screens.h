#pragma once

#include <functional>

#include "app/ui_state.h"
#include "core/invoicing/invoicing.h"

namespace fenira::app {

class App;

// The invoice screens: the list (view `invoices`), the editor (`invoice-form`) and the detail
// (`invoice-detail`), with their actions (invoice.*, invoices.*). Actions other screens may call:
// invoice.new {kind?}, invoice.open {id}, invoice.edit {id}, invoice.save, client.newInvoice {id}.
void registerInvoiceScreens(App& app);

// A lifecycle operation of core/invoicing on the stored data, with the screens' state (the draft, the selection)
// to read from and the answers given so far.
using InvoiceOperation = std::function<invoicing::Outcome(model::State&, const UiState&, const invoicing::Answers&)>;
// Runs it as every invoice action does: a question goes to the confirmation dialog and, when confirmed, the
// operation runs again with that answer added; then its toast, the save, and what follows on screen (the draft it
// opened goes to the form, a saved record to its detail, a removed one out of the selection).
void runInvoiceOperation(App& app, const InvoiceOperation& op, invoicing::Answers answers = {});

}
