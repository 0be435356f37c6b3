#pragma once

namespace fenira::app {

class App;

// The invoice screens: the list (view `invoices`), the editor (`invoice-form`) and the detail
// (`invoice-detail`), with their actions (invoice.*, invoices.*). Actions other screens may call:
// invoice.new {kind?}, invoice.open {id}, invoice.edit {id}, invoice.save.
void registerInvoiceScreens(App& app);

}
