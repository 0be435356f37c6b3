#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "docs/docs.h"

// Jobs of the documents screens that run beside the UI thread. Worker threads never touch `state` or the
// App: they work on deep copies and hand results back with Host::postToUiThread; the posted tasks find
// their job through a weak pointer, so a task that arrives after the job was dropped (or the App with it) does
// nothing.
namespace fenira::app::documents {

inline constexpr const char* BATCH_OVERLAY_ID = "batch-overlay";
inline constexpr const char* BATCH_PROGRESS_ID = "batch-progress";

struct BatchRun {
    std::atomic<bool> cancel { false };
    std::thread worker;
    std::string dir;
    int done = 0; // documents finished (UI thread)
    int total = 0;
    bool finished = false;
    bool cancelRequested = false;
    docs::BatchSummary summary;
    std::string openError;

    ~BatchRun()
    {
        cancel = true;
        if (worker.joinable())
            worker.join();
    }
};

// One hand-over to the mail program: the worker waits for its exit code for a while.
struct MailRun {
    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    std::thread worker;

    ~MailRun()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
};

// The screen state of the documents group, in the App's screen slot (App::screen<DocumentsState>()).
// A document handed to the printer. The print dialog may still be open when the session locks; the job then
// finds its document gone and prints nothing of the data that was locked away.
using HeldDocument = std::shared_ptr<std::shared_ptr<const docs::Document>>;

struct DocumentsState {
    std::shared_ptr<BatchRun> batch; // the export panel is shown while set
    std::vector<std::shared_ptr<MailRun>> mails;
    std::vector<HeldDocument> printing; // emptied (each document dropped) by a lock, reset or reload
};

// Batch export (batch_export.cpp).
void startBatchExport(App& app);
// The export panel over the page while a job is shown (an overlay).
html::Markup batchOverlay(const ViewContext& ctx);
html::Markup batchProgressContent(const ViewContext& ctx, const BatchRun& run);
void registerBatchActions(App& app);

// E-mail with the PDF attached (email.cpp).
void emailInvoice(App& app, const std::string& invoiceId);

}
