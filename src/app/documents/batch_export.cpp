// The batch export of the selected invoices: a folder from the native dialog, then a background job that
// lays the documents out on worker threads (docs::exportInvoices, one thread per core) while the UI thread
// shows the progress and stays responsive; Cancel stops before the next document; the summary offers the
// folder. One job at a time: starting another stops the running one first.
#include <cmath>
#include <memory>

#include "app/documents/documents_state.h"
#include "app/ui/ui.h"
#include "core/invoicing/invoicing.h"
#include "core/util/util.h"

namespace fenira::app::documents {

using namespace html;

namespace {

    // Redraws only the progress block: a whole render per finished document would cost more than the
    // document itself on a long list.
    void patchProgress(App& app, const BatchRun& run)
    {
        Json patch = Json::object();
        patch[BATCH_PROGRESS_ID] = batchProgressContent(ViewContext(app), run).str();
        app.host().send(Json { { "patch", patch } });
    }

}

Markup batchProgressContent(const ViewContext& ctx, const BatchRun& run)
{
    Markup out;
    int total = std::max(1, run.total);
    int current = std::min(run.done + 1, run.total);
    out += el("p", { { "class", "batch-status" } },
        { text(
            ctx.t("batch.progress", { { "n", std::to_string(current) }, { "total", std::to_string(run.total) } })) });
    int percent = static_cast<int>(std::lround(100.0 * run.done / total));
    out += el("progress",
        { { "max", "100" }, { "value", std::to_string(percent) }, { "class", "batch-bar" },
            { "aria-label", ctx.t("batch.title") } });
    return out;
}

Markup batchOverlay(const ViewContext& ctx)
{
    const auto& documents = ctx.screen<DocumentsState>();
    if (!documents.batch)
        return {};
    const BatchRun& run = *documents.batch;
    auto card = el("div",
        { { "class", std::string(ui::cls::DIALOG) + " batch-panel" }, { "role", "dialog" }, { "aria-modal", "true" },
            { "aria-live", "polite" } });
    card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("batch.title")) }));
    if (!run.finished) {
        card.add(el("div", { { "id", BATCH_PROGRESS_ID } }, { batchProgressContent(ctx, run) }));
        card.add(el("div", { { "class", ui::cls::DIALOG_ACTIONS } },
            { ui::button({ .label = ctx.t("common.cancel"),
                .action = "batch.cancel",
                .variant = run.cancelRequested ? ui::Variant::Default : ui::Variant::Danger,
                .id = "batch-cancel" }) }));
    } else {
        auto lines = docs::batchSummaryLines(run.summary, run.dir, ctx.state().lang);
        auto summary = el("div", { { "class", "batch-summary" }, { "id", "batch-summary" } });
        if (run.summary.cancelled)
            summary.add(el("p", { { "class", "notice notice-warn" }, { "id", "batch-cancelled" } },
                { text(ctx.t("batch.cancelled")) }));
        for (std::size_t i = 0; i < lines.size(); ++i)
            summary.add(el("p",
                { { "class",
                    i == 0 ? "batch-head"
                        : (i + 1 == lines.size() && run.summary.failed > 0 && run.summary.firstError)
                        ? "muted small mono"
                        : "muted" } },
                { text(lines[i]) }));
        if (!run.openError.empty())
            summary.add(
                el("p", { { "class", "notice notice-err" }, { "id", "batch-open-error" } }, { text(run.openError) }));
        card.add(summary);
        card.add(el("div", { { "class", ui::cls::DIALOG_ACTIONS } },
            { ui::button({ .label = ctx.t("batch.open_folder"),
                  .action = "batch.openFolder",
                  .variant = ui::Variant::Primary,
                  .id = "batch-open-folder" }),
                ui::button({ .label = ctx.t("batch.close"), .action = "batch.close", .id = "batch-close" }) }));
    }
    return el("div", { { "class", ui::cls::OVERLAY }, { "id", BATCH_OVERLAY_ID } }, { card });
}

namespace {

    // The folder is chosen: a job on a deep copy of the chosen invoices, shown in the export panel.
    void beginExport(App& app, const std::filesystem::path& folder, const std::vector<std::string>& ids)
    {
        App* self = &app;
        auto& documents = app.screen<DocumentsState>();
        // A running export stops first (its destructor cancels and waits for the worker).
        documents.batch.reset();
        auto run = std::make_shared<BatchRun>();
        run->dir = folder.string();
        run->total = static_cast<int>(ids.size());
        // The workers read a deep copy: the UI thread goes on changing `state` meanwhile.
        auto snapshot = std::make_shared<const model::State>(app.state());
        std::string lang = app.state().lang;
        Host* host = &app.host();
        std::uint64_t epoch = app.epoch();
        // The posted tasks find the job through this weak pointer: the job belongs to the App's screen slot, so
        // it expires when the job is dropped or the App is gone, and `self` is only used while it lives.
        std::weak_ptr<BatchRun> weakRun = run;
        BatchRun* raw = run.get();
        // The key is read here, on the UI thread: a question about a new computer belongs to the window.
        auto sealing = app.hooks().sealingKey ? app.hooks().sealingKey(app) : std::nullopt;
        run->worker = std::thread([raw, snapshot, ids, lang, host, weakRun, self, epoch, sealing] {
            docs::BatchOptions options;
            options.sealing = sealing;
            options.cancel = &raw->cancel;
            options.progress = [host, weakRun, self, epoch](int done, int) {
                host->postToUiThread([weakRun, self, done, epoch] {
                    auto live = weakRun.lock();
                    if (!live || live->finished || self->epoch() != epoch)
                        return;
                    live->done = done;
                    patchProgress(*self, *live);
                });
            };
            docs::BatchSummary summary;
            try {
                summary = docs::exportInvoices(*snapshot, ids, raw->dir, lang, options);
            } catch (const std::exception& error) {
                summary.failed = static_cast<int>(ids.size());
                summary.firstError = Error { ErrorCode::Unexpected, error.what() };
            }
            host->postToUiThread([weakRun, self, summary, epoch] {
                auto live = weakRun.lock();
                if (!live || self->epoch() != epoch)
                    return;
                live->summary = summary;
                if (summary.firstError)
                    self->host().log("[batch] " + describe(*summary.firstError));
                live->done = live->total;
                live->finished = true;
                self->render();
                self->flush();
            });
        });
        documents.batch = std::move(run);
        invoicing::clearInvoiceSelection(app.ui().selectedIds);
        app.render();
        app.flush();
    }

}

void startBatchExport(App& app)
{
    std::vector<std::string> ids = app.ui().selectedIds;
    if (ids.empty()) {
        app.toast(app.t("batch.no_selection"), "err");
        return;
    }
    if (!app.host().hasNativeDialogs()) {
        app.toast(app.t("batch.not_desktop"), "err");
        return;
    }
    App* self = &app;
    auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
    // Locked (or the App gone) while the dialog was open: the chosen invoices are no longer in memory.
    auto begin = app.continuation([self, chosen, ids] {
        if (*chosen)
            beginExport(*self, **chosen, ids);
    });
    app.host().folderDialog(app.t("batch.choose_folder"), [chosen, begin](std::optional<std::filesystem::path> folder) {
        *chosen = std::move(folder);
        begin();
    });
}

void registerBatchActions(App& app)
{
    using G = ActionGuard;
    app.registerAction("invoices.export", { {}, G::Profile, [](App& a, const Event&) { startBatchExport(a); } });
    app.registerAction("batch.cancel", { {}, G::Always, [](App& a, const Event&) {
                                            auto& documents = a.screen<DocumentsState>();
                                            if (!documents.batch || documents.batch->finished)
                                                return;
                                            documents.batch->cancel = true;
                                            documents.batch->cancelRequested = true;
                                            a.render();
                                        } });
    app.registerAction("batch.openFolder", { {}, G::Unlocked, [](App& a, const Event&) {
                                                auto& documents = a.screen<DocumentsState>();
                                                if (!documents.batch || !documents.batch->finished)
                                                    return;
                                                if (a.host().openFolder(documents.batch->dir)) {
                                                    documents.batch.reset();
                                                } else {
                                                    documents.batch->openError = a.t("batch.open_failed");
                                                }
                                                a.render();
                                            } });
    app.registerAction("batch.close", { {}, G::Unlocked, [](App& a, const Event&) {
                                           auto& documents = a.screen<DocumentsState>();
                                           if (!documents.batch || !documents.batch->finished)
                                               return;
                                           documents.batch.reset();
                                           a.render();
                                       } });
}

}
