// Printing and the registration of the documents screens' actions and export panel.
#include "app/documents/documents.h"

#include <memory>

#include "app/documents/documents_state.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::app {

namespace documents {

    // Each callback reaches the document through a HeldDocument, a shared pointer to a shared
    // pointer. The epoch bump or the done callback can then reset the inner pointer, and every
    // copy of the holder sees the document gone at once.
    void printDocument(App& app, const std::shared_ptr<docs::Document>& document)
    {
        PrintJob job;
        job.title = document->fileBase;
        job.pageCount = static_cast<int>(document->pages.size());
        auto& printing = app.screen<DocumentsState>().printing;
        // Jobs the host has finished with hold their document no longer.
        std::erase_if(printing, [](const HeldDocument& held) { return held.use_count() == 1 || !*held; });
        // The holder is shared by the printing list and the job's three callbacks. When the list
        // holds the only reference (use_count 1), the host has dropped the job, so the next print
        // prunes the holder.
        HeldDocument held = std::make_shared<std::shared_ptr<const docs::Document>>(document);
        printing.push_back(held);
        // The document's pango layouts belong to this (the UI) thread, where the host draws.
        job.drawPage = [held](int index, cairo_t* cr, double unitsPerMm) {
            // A holder emptied by a lock draws nothing for that page.
            if (auto shown = *held)
                docs::drawPage(*shown, index, cr, unitsPerMm);
        };
        job.pdf = [held]() -> Result<std::string> {
            if (auto shown = *held)
                return docs::pdfBytes(*shown);
            // Reached only when the holder was reset before the host asked for the PDF.
            return fail(ErrorCode::PdfRender, "the session was locked before printing");
        };
        App* self = &app;
        job.done = [self, held](const Result<void>& outcome) {
            // Every outcome releases the document. The empty holder stays in the list until the
            // next print's erase_if removes it.
            held->reset();
            if (outcome)
                return;
            // Only a failure is reported; success returns silently above.
            self->toastError(outcome.error(), "print", "print.failed");
            self->flush();
        };
        app.host().print(std::move(job));
    }

    void printInvoice(App& app, const std::string& invoiceId)
    {
        // Without the sealingKey hook, or when it yields no key, a null pointer goes to the
        // renderer.
        auto sealing = app.hooks().sealingKey ? app.hooks().sealingKey(app) : std::nullopt;
        auto rendered
            = docs::renderInvoiceDocument(app.state(), invoiceId, app.state().lang, sealing ? &*sealing : nullptr);
        if (!rendered) {
            app.toastError(rendered.error(), "print", "print.failed");
            return;
        }
        auto document = std::make_shared<docs::Document>(std::move(*rendered));
        // An empty warning means the QR data passed validation and the print starts at once.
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
        // The lambda owns a reference to the rendered document, so it lives until the user
        // confirms or the dialog is dropped.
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
    app.onEpochBump([](App& a) {
        // Resetting each holder before clearing the list also empties the copies the host's
        // callbacks still keep.
        auto& documents = a.screen<documents::DocumentsState>();
        documents.batch.reset();
        for (auto& held : documents.printing)
            held->reset();
        documents.printing.clear();
    });
    app.registerOverlay(documents::batchOverlay);
}

}
