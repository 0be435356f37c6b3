#pragma once

#include <memory>
#include <string>

namespace fenira::docs {
struct Document;
}

namespace fenira::app {

class App;

// Documents leaving the application: printing through the host, the batch export of the selected invoices
// into a folder (a background job with progress, Cancel and a summary), and the e-mail with the PDF
// attached. Actions: documents.print {id}, invoice.email {id}, invoices.export, batch.cancel,
// batch.openFolder, batch.close.
void registerDocumentScreens(App& app);

namespace documents {

    // Prints an invoice or credit note with the document engine's pages; a QR-bill whose data string fails
    // validation is printed only after the confirmation (qr.invalid_title / qr.invalid_warn).
    void printInvoice(App& app, const std::string& invoiceId);

    // Hands a laid-out document to the host's printing; a failure is shown as a toast.
    void printDocument(App& app, const std::shared_ptr<docs::Document>& document);

}

}
