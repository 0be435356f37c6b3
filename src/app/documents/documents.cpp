// Printing and the registration of the documents screens' actions and export panel.
#include "app/documents/documents.h"

#include <memory>

#include "app/documents/documents_state.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::app {

namespace documents {

    void printDocument(App& app, const std::shared_ptr<docs::Document>& document)
    {
        PrintJob job;
        job.title = document->fileBase;
        job.pageCount = static_cast<int>(document->pages.size());
        // The document's pango layouts belong to this (the UI) thread, where the host draws.
        job.drawPage = [document](int index, cairo_t* cr, double unitsPerMm) {
            docs::drawPage(*document, index, cr, unitsPerMm);
        };
        job.pdf = [document]() { return docs::pdfBytes(*document); };
        App* self = &app;
        job.done = [self](const Result<void>& outcome) {
            if (outcome)
                return;
            self->toastError(outcome.error(), "print", "print.failed");
            self->flush();
        };
        app.host().print(std::move(job));
    }

    void printInvoice(App& app, const std::string& invoiceId)
    {
        auto rendered = docs::renderInvoiceDocument(app.state(), invoiceId, app.state().lang);
        if (!rendered) {
            app.toastError(rendered.error(), "print", "print.failed");
            return;
        }
        auto document = std::make_shared<docs::Document>(std::move(*rendered));
        std::string warning = docs::qrInvalidWarning(*document);
        if (warning.empty()) {
            printDocument(app, document);
            return;
        }
        ConfirmOptions options;
        options.title = app.t("qr.invalid_title");
        options.message = app.t("qr.invalid_warn", { { "err", warning } });
        options.confirmLabel = app.t("common.continue");
        options.danger = true;
        options.onConfirm = [document](App& a, const std::string&) { printDocument(a, document); };
        app.askConfirm(std::move(options));
    }

}

void registerDocumentScreens(App& app)
{
    const ArgSpec idArg { "id", ArgType::String };

    app.registerAction("documents.print", { { idArg }, ActionGuard::Profile, [](App& a, const Event& e) {
                                               documents::printInvoice(a, util::str(e.args, "id"));
                                           } });
    app.registerAction("invoice.email", { { idArg }, ActionGuard::Profile, [](App& a, const Event& e) {
                                             documents::emailInvoice(a, util::str(e.args, "id"));
                                         } });
    documents::registerBatchActions(app);
    // A lock, reset or reload ends a batch under way: its snapshot holds the unlocked data, and what it
    // would report belongs to the session that is gone.
    app.onEpochBump([](App& a) { a.screen<documents::DocumentsState>().batch.reset(); });
    app.registerOverlay(documents::batchOverlay);
}

}
