// links: fenira_docs
#include <benchmark/benchmark.h>

#include <glib.h>

#include <filesystem>

#include "docs/docs.h"

using namespace fenira;

namespace {

Json profile()
{
    return Json { { "name", "Muster Treuhand GmbH" }, { "street", "Bahnhofstrasse" }, { "number", "12" },
        { "zip", "8001" }, { "city", "Zürich" }, { "country", "CH" }, { "iban", "CH9300762011623852957" },
        { "qrIban", "CH4431999123000889012" }, { "vatRate", 8.1 }, { "currency", "CHF" }, { "email", "info@muster.ch" },
        { "postalLayout", "none" } };
}

// Quantity cycles 1 to 3 at a fixed price. The id is "inv" plus the index and the number is
// "F-2026-" plus 10000 + index, so index 1 gives id "inv1" and number "F-2026-10001"; the number
// is also stored as already issued.
Json invoice(int index, int lines)
{
    Json items = Json::array();
    for (int i = 0; i < lines; ++i)
        items.push_back(Json { { "description", "Beratung " + std::to_string(i + 1) }, { "qty", 1 + i % 3 },
            { "price", 120.5 }, { "vatRate", 8.1 } });
    const std::string number = "F-2026-" + std::to_string(10000 + index);
    return Json { { "id", "inv" + std::to_string(index) }, { "kind", "invoice" }, { "number", number },
        { "_issuedNumber", number }, { "date", "2026-03-05" }, { "dueDate", "2026-04-04" },
        { "clientSnapshot",
            Json { { "name", "Pia Rutschmann" }, { "street", "Marktgasse" }, { "number", "28" }, { "zip", "9400" },
                { "city", "Rorschach" }, { "country", "CH" } } },
        { "items", items }, { "status", "open" }, { "vatIncluded", false } };
}

void OneInvoiceToPdf(benchmark::State& bench)
{
    model::State state;
    state.config = profile();
    // One invoice whose line count comes from the Arg value, 5 or 60.
    state.invoices = Json::array({ invoice(1, static_cast<int>(bench.range(0))) });
    std::size_t bytes = 0;
    for (auto _ : bench) {
        // Both rendering and PDF writing fall inside the timed loop.
        auto document = docs::renderInvoiceDocument(state, "inv1", "it");
        auto pdf = docs::pdfBytes(*document);
        // Holds the size of the last PDF, reported below as a counter.
        bytes = pdf->size();
        benchmark::DoNotOptimize(bytes);
    }
    // kIsRate divides the iteration count by the elapsed time, giving documents per second.
    bench.counters["docs_per_s"]
        = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
    // The size of the file a mail attachment carries: 5 lines fit one page with the payment part, 60 take three.
    bench.counters["pdf_bytes"] = static_cast<double>(bytes);
}
// UseRealTime measures wall-clock time rather than the CPU time of the bench thread.
BENCHMARK(OneInvoiceToPdf)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 invoices, half of one page and half of two pages, written into a folder on both cores.
void BatchOf1000(benchmark::State& bench)
{
    model::State state;
    state.config = profile();
    state.invoices = Json::array();
    std::vector<std::string> ids;
    // Odd indices get 3 lines and even ones 24, 500 of each.
    for (int i = 0; i < 1000; ++i) {
        state.invoices.push_back(invoice(i, i % 2 ? 3 : 24));
        ids.push_back("inv" + std::to_string(i));
    }
    // GLib replaces the XXXXXX with a unique suffix and returns a new string that must be freed
    // with g_free; the error is not collected.
    gchar* dir = g_dir_make_tmp("fenira-bench-XXXXXX", nullptr);
    for (auto _ : bench) {
        // Every iteration writes into the same directory.
        auto summary = docs::exportInvoices(state, ids, dir, "it");
        if (summary.exported != 1000)
            bench.SkipWithError("export failed");
    }
    std::filesystem::remove_all(dir);
    g_free(dir);
    // Each iteration exports 1,000 documents, so the rate is 1,000 times the iterations over the
    // elapsed time.
    bench.counters["docs_per_s"]
        = benchmark::Counter(1000.0 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
// A single iteration, timed in seconds of wall-clock time.
BENCHMARK(BatchOf1000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}
