// links: fenira_app fenira_host_fake
// One keystroke in the invoice list's search field as the app handles it, with a book of 20,000 invoices and
// 500 clients: the page event in, the list model (filter, search, figures), the whole page rendered as HTML and
// the reply serialised for the web view. The aim is well under 100 ms per keystroke.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "core/util/util.h"
#include "host/fake/fake_host.h"

namespace {

using namespace fenira;

void fillBook(model::State& s)
{
    const char* names[] = { "Müller AG", "Rossi SA", "Schneider & Co.", "Crèmerie Dubois", "Bäckerei Zürcher", "Studio Ñandú" };
    const char* cities[] = { "Zürich", "Lugano", "Genève", "Bern", "Neuchâtel", "Chur" };
    const char* work[] = { "Beratung Frühling", "Gartenpflege", "Webseite Überarbeitung", "Réparation chauffage", "Consulenza fiscale" };
    s.clients = Json::array();
    s.invoices = Json::array();
    for (int c = 0; c < 500; ++c)
        s.clients.push_back(Json { { "id", "c" + std::to_string(c) }, { "name", std::string(names[c % 6]) + " " + std::to_string(c) }, { "city", cities[c % 6] } });
    for (int i = 0; i < 20000; ++i) {
        int year = 2024 + i / 8000;
        char number[32];
        std::snprintf(number, sizeof number, "F-%d-%04d", year, i % 8000 + 1);
        char date[16];
        std::snprintf(date, sizeof date, "%d-%02d-%02d", year, i % 12 + 1, i % 28 + 1);
        Json items = Json::array();
        for (int l = 0; l < 1 + i % 4; ++l)
            items.push_back(Json { { "description", work[(i + l) % 5] }, { "qty", 1 + l }, { "price", 80.5 + i % 300 }, { "vatRate", 8.1 }, { "code", "A-" + std::to_string(l) } });
        Json record = { { "id", "inv" + std::to_string(i) }, { "kind", i % 25 == 0 ? "credit_note" : "invoice" }, { "number", number }, { "date", date },
            { "dueDate", date }, { "clientId", "c" + std::to_string(i % 500) }, { "status", i % 3 == 0 ? "paid" : "open" },
            { "notes", i % 7 == 0 ? "Danke für Ihren Auftrag" : "" }, { "items", items } };
        if (i % 2 == 0)
            record["clientSnapshot"] = s.clients[static_cast<std::size_t>(i % 500)];
        s.invoices.push_back(std::move(record));
    }
}

void BM_InvoiceSearchKeystroke(benchmark::State& bench)
{
    host::FakeHost host;
    app::MemoryStorage storage;
    app::App app(host, storage);
    app.state().config = model::DEFAULT_CONFIG();
    app.state().config["tutorialDismissed"] = true;
    app.start();
    fillBook(app.state());
    app.handleEvent(std::string_view(R"({"type":"click","action":"goto","args":{"view":"invoices"}})"));
    host.sent.clear();
    const std::vector<std::string> typed = { "m", "mü", "mül", "müll", "mülle", "müller" };
    std::vector<std::string> events;
    for (const auto& text : typed)
        events.push_back(util::jsonStringify(Json { { "type", "input" }, { "action", "invoices.search" }, { "args", Json::object() }, { "value", text } }));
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
