/*
 * Exports the chosen invoices, and each invoice's reminders, as PDF files into one directory.
 * Worker threads claim indices from a shared counter under the mutex. Each renders into a local
 * Slot, then publishes it and signals the condition variable. The calling thread waits for each
 * slot in selection order, gives it a unique file name, writes the files and tallies the outcome
 * into a summary. runExportPdf parses command-line arguments, loads the state from the payload,
 * defaults to every non-template invoice, creates the directory, and prints the written files and
 * the summary lines.
 */
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::docs {

namespace {

    struct Rendered {
        std::string base;
        // Starts as a failure, so a result never filled in reads as failed.
        Result<std::string> pdf = fail(ErrorCode::Unexpected, "not rendered");
    };

    // Filled by a worker and read by the writing thread. ready is only changed under the mutex.
    // name stays empty only when the slot was skipped for cancellation.
    struct Slot {
        bool ready = false;
        std::string name; // document number or "#id"
        bool found = false;
        Rendered invoice;
        std::vector<Rendered> reminders;
    };

    // Linear scan that returns the first object with a matching id. A missing or non-array invoice
    // list gives nullptr.
    const Json* findInvoice(const model::State& state, const std::string& id)
    {
        if (!state.invoices.is_array())
            return nullptr;
        for (const auto& invoice : state.invoices)
            if (invoice.is_object() && util::str(invoice, "id") == id)
                return &invoice;
        return nullptr;
    }

    Result<std::string> renderPdf(const Result<Document>& document)
    {
        // A rendering error is passed on unchanged.
        if (!document)
            return tl::make_unexpected(document.error());
        return pdfBytes(*document);
    }

}

BatchSummary exportInvoices(const model::State& state, const std::vector<std::string>& ids, const std::string& dirIn,
    std::string_view uiLang, const BatchOptions& options)
{
    BatchSummary summary;
    std::string dir = dirIn;
    // Trailing separators are dropped, but a lone "/" is kept.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    // The path's own style is reused: a backslash anywhere means backslashes are used.
    const char separator = dir.find('\\') != std::string::npos ? '\\' : '/';

    const int total = static_cast<int>(ids.size());
    std::vector<Slot> slots(ids.size());
    std::mutex mutex;
    std::condition_variable readyChanged;
    std::size_t next = 0;
    const std::string lang(uiLang);

    // options.cancel may be null, which means never cancelled.
    auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    auto worker = [&] {
        for (;;) {
            std::size_t index;
            {
                // Each index is handed out exactly once. Once the counter passes the end, the
                // worker exits.
                std::lock_guard lock(mutex);
                if (next >= slots.size())
                    return;
                index = next++;
            }
            // Built without the lock, so rendering runs in parallel.
            Slot slot;
            // A cancelled slot is still published as ready, with an empty name, so the writing
            // loop never waits forever.
            if (!cancelled()) {
                const Json* invoice = findInvoice(state, ids[index]);
                slot.found = invoice != nullptr;
                slot.name = invoice && !util::text(*invoice, "number").empty() ? util::text(*invoice, "number")
                                                                               : "#" + ids[index];
                if (invoice) {
                    try {
                        slot.invoice.base = docFilenameBase(*invoice, nullptr, lang);
                        slot.invoice.pdf = renderPdf(renderInvoiceDocument(
                            state, ids[index], lang, options.sealing ? &*options.sealing : nullptr));
                        if (util::isArray(*invoice, "reminders")) {
                            // Reminders are copied and stable-sorted by level; a missing level
                            // counts as 0, and equal levels keep their stored order.
                            std::vector<Json> reminders(
                                util::field(*invoice, "reminders").begin(), util::field(*invoice, "reminders").end());
                            std::stable_sort(reminders.begin(), reminders.end(), [](const Json& a, const Json& b) {
                                return util::numOr(a, "level", 0) < util::numOr(b, "level", 0);
                            });
                            for (const auto& reminder : reminders) {
                                Rendered r;
                                r.base = docFilenameBase(*invoice, &reminder, lang);
                                // options.reminder, when set, replaces the default reminder
                                // renderer.
                                r.pdf = renderPdf(options.reminder
                                        ? options.reminder(state, *invoice, reminder, lang)
                                        : renderReminderDocument(state, *invoice, reminder, lang));
                                slot.reminders.push_back(std::move(r));
                            }
                        }
                    } catch (const std::exception& e) {
                        // A throw while rendering a reminder also marks the invoice as failed, so
                        // the whole slot counts as one failure and none of its files are written.
                        slot.invoice.pdf = fail(ErrorCode::RenderFailed, e.what());
                    }
                } else
                    slot.invoice.pdf = fail(ErrorCode::InvoiceNotFound, ids[index]);
            }
            {
                // The slot is published under the lock, then notify_all wakes the waiting writer.
                std::lock_guard lock(mutex);
                slot.ready = true;
                slots[index] = std::move(slot);
            }
            readyChanged.notify_all();
        }
    };

    // Uses the requested count, or else the hardware count (0 becomes 1). It is capped at one
    // thread per id and never goes below 1, so an empty list starts one thread that exits at once.
    int threads
        = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, std::max(1, total));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);

    std::set<std::string> used;
    // Unique within this call only. For example, two "X 7" bases give "X 7.pdf" and "X 7_2.pdf".
    auto uniqueName = [&](const std::string& base) {
        std::string name = base + ".pdf";
        for (int n = 2; used.count(name); ++n)
            name = base + "_" + std::to_string(n) + ".pdf";
        used.insert(name);
        return name;
    };
    auto write = [&](const std::string& name, const std::string& bytes) -> Result<void> {
        const std::string path = dir + separator + name;
        GError* error = nullptr;
        if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &error)) {
            // The message is copied into a string before the GError is freed.
            std::string detail = error ? error->message : "write failed";
            if (error)
                g_error_free(error);
            return fail(ErrorCode::FileWriteFailed, detail);
        }
        return {};
    };

    // Files are named and written in selection order, as the slots become ready.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot slot;
        {
            std::unique_lock lock(mutex);
            readyChanged.wait(lock, [&] { return slots[i].ready; });
            slot = std::move(slots[i]);
        }
        // Skipped slots count as cancelled, not failed, and report no progress.
        if (cancelled() && slot.name.empty()) {
            summary.cancelled = true;
            continue;
        }
        auto failOne = [&](const std::string& name, const Error& error) {
            ++summary.failed;
            summary.failedNames.push_back(name);
            // Only the first error is kept, for the summary's closing message.
            if (!summary.firstError)
                summary.firstError = error;
        };
        // Reminders are written only after their invoice was written; a failed invoice drops them
        // silently.
        if (!slot.invoice.pdf) {
            failOne(slot.name, slot.invoice.pdf.error());
        } else {
            const std::string name = uniqueName(slot.invoice.base);
            if (auto written = write(name, *slot.invoice.pdf); !written)
                failOne(slot.name, written.error());
            else {
                ++summary.exported;
                summary.files.push_back(name);
                for (const auto& reminder : slot.reminders) {
                    const std::string label = slot.name + " · " + i18n::t(lang, "rem.title");
                    if (!reminder.pdf) {
                        failOne(label, reminder.pdf.error());
                        continue;
                    }
                    const std::string reminderName = uniqueName(reminder.base);
                    if (auto ok = write(reminderName, *reminder.pdf); !ok)
                        failOne(label, ok.error());
                    else {
                        ++summary.reminders;
                        summary.files.push_back(reminderName);
                    }
                }
            }
        }
        // Reported once per slot, failed ones included.
        if (options.progress)
            options.progress(static_cast<int>(i) + 1, total);
    }
    // Every slot has been consumed by now, so the workers have run out of indices and the joins
    // return.
    for (auto& thread : pool)
        thread.join();
    // Catches a cancellation that came after the last slot was handled.
    if (cancelled())
        summary.cancelled = true;
    return summary;
}

std::vector<std::string> batchSummaryLines(const BatchSummary& summary, const std::string& dir, std::string_view lang)
{
    std::vector<std::string> lines;
    // The head line differs when nothing failed. The reminder count is appended only when
    // reminders were written.
    std::string head = summary.failed == 0
        ? i18n::t(lang, "batch.done", { { "n", std::to_string(summary.exported) } })
        : i18n::t(lang, "batch.done_some",
            { { "ok", std::to_string(summary.exported) }, { "fail", std::to_string(summary.failed) } });
    if (summary.reminders > 0)
        head += " · " + i18n::t(lang, "batch.done_reminders", { { "n", std::to_string(summary.reminders) } });
    lines.push_back(head);
    lines.push_back(i18n::t(lang, "batch.done_in", { { "dir", dir } }));
    if (!summary.failedNames.empty()) {
        std::string names;
        for (const auto& name : summary.failedNames)
            names += (names.empty() ? "" : ", ") + name;
        lines.push_back(i18n::t(lang, "batch.failed_list", { { "names", names } }));
    }
    // The message of the first error is added only when something failed.
    if (summary.failed > 0 && summary.firstError)
        lines.push_back(i18n::t(lang, errorKey(summary.firstError->code)));
    return lines;
}

int runExportPdf(const std::vector<std::string>& args, const Json& payload, std::string_view uiLang, std::ostream& out,
    std::ostream& err)
{
    std::string outDir;
    std::vector<std::string> ids;
    // A flag missing its value ends parsing early. A missing --out is then reported by the usage
    // check.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        std::string ignored;
        if (arg == "export-pdf")
            continue;
        if (arg == "--out") {
            if (!value(outDir))
                break;
        } else if (arg == "--invoice") {
            std::string id;
            if (!value(id))
                break;
            ids.push_back(id);
        } else if (arg == "--data-dir") {
            if (!value(ignored))
                break;
        } else {
            err << "export-pdf: unknown argument " << arg << "\n";
            return 2;
        }
    }
    if (outDir.empty()) {
        err << "usage: fenira export-pdf --data-dir DIR --out DIR [--invoice ID]...\n";
        return 2;
    }
    if (!model::payloadTypesValid(payload)) {
        err << "export-pdf: the vault data is not readable\n";
        return 2;
    }
    model::State state;
    model::applyPayload(state, payload);
    // Without --invoice, every non-template invoice with an id is exported, in stored order.
    if (ids.empty() && state.invoices.is_array())
        for (const auto& invoice : state.invoices)
            if (invoice.is_object() && !model::isTemplate(invoice) && !util::str(invoice, "id").empty())
                ids.push_back(util::str(invoice, "id"));
    if (g_mkdir_with_parents(outDir.c_str(), 0700) != 0) {
        err << "export-pdf: cannot create " << outDir << "\n";
        return 2;
    }
    // Called without options: hardware threads, no progress, no cancel and no sealing.
    BatchSummary summary = exportInvoices(state, ids, outDir, uiLang);
    for (const auto& file : summary.files)
        out << file << "\n";
    for (const auto& line : batchSummaryLines(summary, outDir, uiLang))
        (summary.failed ? err : out) << line << "\n";
    if (summary.failed && summary.firstError)
        err << "export-pdf: " << describe(*summary.firstError) << "\n";
    // Exit codes: 0 when all succeed, 1 when some fail, 2 for usage, data or directory errors.
    return summary.failed ? 1 : 0;
}

}
