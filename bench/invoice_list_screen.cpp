// links: fenira_app fenira_host_fake
// One keystroke in the invoice list's search field as the app handles it, with a book of 20,000 invoices and
// 500 clients: the page event in, the list model (filter, search, figures), the whole page rendered as HTML and
// the reply serialised for the web view. The aim is well under 100 ms per keystroke.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/screens.h"
#include "core/util/util.h"
#include "host/fake/fake_host.h"
#include "large_book.h"

namespace {

using namespace fenira;

void BM_InvoiceSearchKeystroke(benchmark::State& bench)
{
    host::FakeHost host;
    app::MemoryStorage storage;
    app::App app(host, storage);
    app::registerScreens(app);
    app.state().config = model::DEFAULT_CONFIG();
    app.state().config["tutorialDismissed"] = true;
    app.start();
    bench::fillLargeBook(app.state());
    app.handleEvent(std::string_view(R"({"type":"click","action":"goto","args":{"view":"invoices"}})"));
    host.sent.clear();
    const std::vector<std::string> typed = { "m", "mü", "mül", "müll", "mülle", "müller" };
    std::vector<std::string> events;
    for (const auto& text : typed)
        events.push_back(util::jsonStringify(Json {
            { "type", "input" }, { "action", "invoices.search" }, { "args", Json::object() }, { "value", text } }));
    std::size_t i = 0;
    for (auto _ : bench) {
        app.handleEvent(std::string_view(events[i++ % events.size()]));
        auto reply = util::jsonStringify(host.sent.back());
        benchmark::DoNotOptimize(reply);
        host.sent.clear();
    }
}
BENCHMARK(BM_InvoiceSearchKeystroke)->Unit(benchmark::kMillisecond);

}
