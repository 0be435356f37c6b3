// links: fenira_app fenira_host_fake
// The app's share of an event round trip: page event JSON in, dispatch, full render of the frame, reply
// JSON out (what the host hands to the web view). The page-side share (transport and DOM morph) is
// measured end to end by tests/e2e/roundtrip.bench.mjs and FENIRA_BENCH_EVENTS in the desktop window.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "core/util/util.h"
#include "host/fake/fake_host.h"

namespace {

using namespace fenira;

void BM_EventRoundTrip(benchmark::State& state)
{
    host::FakeHost host;
    app::MemoryStorage storage;
    app::App app(host, storage);
    app::registerScreens(app);
    app.state().config = model::DEFAULT_CONFIG();
    app.start();
    const std::string views[] = { "invoices", "clients", "stats", "accounting", "services", "settings" };
    std::vector<std::string> events;
    for (const auto& view : views)
        events.push_back(util::jsonStringify(
            Json { { "type", "click" }, { "action", "goto" }, { "args", Json { { "view", view } } } }));
    std::vector<double> micros;
    std::size_t i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        app.handleEvent(std::string_view(events[i++ % events.size()]));
        auto reply = util::jsonStringify(host.sent.back());
        benchmark::DoNotOptimize(reply);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        host.sent.clear();
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_EventRoundTrip)->Iterations(1000);

}
