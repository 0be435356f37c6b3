// links: fenira_core_model
#include <benchmark/benchmark.h>

#include "core/model/model.h"

using namespace fenira;

namespace {

// Each invoice has three lines with quantities 1.5, 2.5 and 3.5, plus notes holding quotes and a
// newline, so serialising must escape characters and parsing must unescape them.
model::State largeState(int invoices)
{
    model::State state;
    state.config = model::DEFAULT_CONFIG();
    for (int i = 0; i < invoices; ++i) {
        Json items = Json::array();
        for (int line = 0; line < 3; ++line)
            items.push_back(Json { { "description", "Consulenza Müller & Co." }, { "qty", 1.5 + line },
                { "price", 120.35 }, { "vatRate", 8.1 } });
        state.invoices.push_back(Json { { "id", "inv-" + std::to_string(i) },
            { "number", "F-2026-" + std::to_string(i) }, { "date", "2026-03-05" }, { "items", items },
            { "status", "open" }, { "notes", "Grazie \"per\" la fiducia\n" } });
    }
    return state;
}

}

static void BM_SerializeVault(benchmark::State& benchState)
{
    // The state is built outside the timed loop; only serialisation is measured.
    model::State state = largeState(static_cast<int>(benchState.range(0)));
    std::size_t bytes = 0;
    for (auto _ : benchState) {
        std::string text = model::serializeVault(state);
        // Every iteration yields the same text, so the size from the last one applies to all.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // Bytes processed are text size times iterations, which the library reports as throughput.
    benchState.SetBytesProcessed(static_cast<std::int64_t>(bytes) * benchState.iterations());
}
BENCHMARK(BM_SerializeVault)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_ParseVault(benchmark::State& benchState)
{
    // The input is the vault text produced by serializeVault, built once before timing.
    std::string text = model::serializeVault(largeState(static_cast<int>(benchState.range(0))));
    for (auto _ : benchState)
        benchmark::DoNotOptimize(util::jsonParse(text));
    benchState.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * benchState.iterations());
}
BENCHMARK(BM_ParseVault)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
