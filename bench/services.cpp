// links: fenira_app fenira_host_fake
// The service catalogue at the size of a wholesaler's price list, 50,000 articles: importing them (creation with a
// key index, linear), one keystroke in the catalogue's search as the app handles it (event in, index and filter,
// the page rendered with its usage counts, the reply serialised), and one keystroke in the invoice editor's picker
// (only the result list is redrawn). The aim is well under 100 ms per keystroke.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/screens.h"
#include "core/services/services.h"
#include "core/util/util.h"
#include "host/fake/fake_host.h"

namespace {

using namespace fenira;

constexpr int CATALOGUE_SIZE = 50'000;
// Fixed base time for the import: article i is created with NOW + i, so every creation gets a
// distinct, increasing value and each run sees the same inputs.
constexpr std::int64_t NOW = 1773568800000;

// Sixteen words, which articleDraft indexes with i % 16 and (i / 16) % 16; that 16 is written out
// there, so changing the count means changing both. For i = 37 this gives WORDS[5] and WORDS[2],
// and the name "Winkel Dübel 37".
const char* const WORDS[] = { "Schraube", "Mutter", "Dübel", "Kabel", "Rohr", "Winkel", "Scharnier", "Dichtung",
    "Beratung", "Montage", "Lieferung", "Wartung", "Prüfung", "Reinigung", "Entsorgung", "Schulung" };
// Nine categories indexed with i % 9, the last one empty, so the articles with i % 9 == 8 (8, 17,
// 26, …) have no category.
const char* const CATEGORIES[] = { "Befestigung", "Elektro", "Sanitär", "Dienstleistung", "Werkzeug", "Zubehör",
    "Ersatzteile", "Verbrauchsmaterial", "" };

// Deterministic draft for article i. The code is zero-padded to six digits (i = 42 gives
// "A-000042"), so i must stay in 0..999,999. About every third article has a description. The
// price is (i % 5000) / 4.0, from 0 to 1249.75 (i = 5003 gives 0.75). Odd i get unit "pz" and even
// i get "h". Every fiftieth article is in EUR.
Json articleDraft(int i)
{
    std::string number = std::to_string(i);
    return Json { { "code", "A-" + std::string(6 - number.size(), '0') + number },
        { "name", std::string(WORDS[i % 16]) + " " + WORDS[(i / 16) % 16] + " " + number },
        { "description", i % 3 == 0 ? "Verzinkt, Packung zu 100 Stück" : "" }, { "category", CATEGORIES[i % 9] },
        { "unitPrice", (i % 5000) / 4.0 }, { "unit", i % 2 ? "pz" : "h" }, { "vat", 8.1 },
        { "currency", i % 50 == 0 ? "EUR" : "CHF" } };
}

void importCatalogue(model::State& state)
{
    // One ids object and one key index serve the whole import, and both are passed to every
    // createService call.
    services::ServiceIds ids;
    // Built once from the services already in state; with an empty state it starts empty.
    services::KeyIndex keys = services::catalogueKeys(state.services);
    for (int i = 0; i < CATALOGUE_SIZE; ++i)
        services::createService(state, articleDraft(i), ids, NOW + i, &keys);
}

void BM_ImportCatalogue(benchmark::State& bench)
{
    // Each iteration starts from an empty State, so all three measure the same 50,000 creations
    // and never add to an earlier catalogue.
    for (auto _ : bench) {
        model::State state;
        importCatalogue(state);
        // Reading the size keeps the imported state observed, so the import can't be dropped as
        // unused work.
        benchmark::DoNotOptimize(state.services.size());
    }
}
BENCHMARK(BM_ImportCatalogue)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts of a keystroke on their own: the kept index when nothing changed, one filter pass, the categories.
void BM_IndexRefreshUnchanged(benchmark::State& bench)
{
    model::State state;
    importCatalogue(state);
    services::CatalogueIndex index;
    // This first refresh builds the index outside the timed loop, so the timed refreshes all see
    // services that have not changed.
    index.refresh(state.services, "de");
    for (auto _ : bench) {
        index.refresh(state.services, "de");
        // Observing rebuiltLastRefresh shows whether the timed refresh did a rebuild or kept the
        // index.
        benchmark::DoNotOptimize(index.rebuiltLastRefresh());
    }
}
BENCHMARK(BM_IndexRefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_FilterServices(benchmark::State& bench)
{
    model::State state;
    importCatalogue(state);
    services::CatalogueIndex index;
    index.refresh(state.services, "de");
    services::Filters filters;
    // A prefix of "Montage", one of the sixteen words, so about one article in eight matches.
    filters.query = "monta";
    for (auto _ : bench)
        benchmark::DoNotOptimize(services::filterServices(index, filters).size());
}
BENCHMARK(BM_FilterServices)->Unit(benchmark::kMillisecond);

void BM_ListCategories(benchmark::State& bench)
{
    model::State state;
    importCatalogue(state);
    // Categories are listed straight from the services, with no index, so each iteration walks the
    // whole catalogue.
    for (auto _ : bench)
        benchmark::DoNotOptimize(services::listCategories(state.services, "de").size());
}
BENCHMARK(BM_ListCategories)->Unit(benchmark::kMillisecond);

// The members are built in declaration order, so host and storage exist before app is constructed
// from them.
struct Session {
    host::FakeHost host;
    app::MemoryStorage storage;
    app::App app { host, storage };

    Session()
    {
        app::registerScreens(app);
        // The config is set before start, with the tutorial and welcome flags already dismissed.
        app.state().config = model::DEFAULT_CONFIG();
        app.state().config["tutorialDismissed"] = true;
        app.state().config["welcomeDismissed"] = true;
        app.start();
        app.state().lang = "de";
        // The catalogue is imported after start, into the app's own state.
        importCatalogue(app.state());
        // A year of invoices whose lines come from the catalogue, for the usage column.
        app.state().clients.push_back(Json { { "id", "c1" }, { "name", "Muster AG" } });
        // Each invoice has two lines. The first has exactly the name of article i * 7 (invoice 3
        // uses article 21). The second has article i's name plus " — Extra", so it does not equal
        // any article name.
        for (int i = 0; i < 2'000; ++i)
            app.state().invoices.push_back(Json { { "id", "i" + std::to_string(i) }, { "clientId", "c1" },
                { "number", "F-2026-" + std::to_string(i) },
                { "items",
                    Json::array(
                        { Json { { "description", articleDraft(i * 7)["name"] }, { "qty", 2 }, { "price", 10 } },
                            Json { { "description", std::string(util::text(articleDraft(i)["name"])) + " — Extra" },
                                { "qty", 1 }, { "price", 5 } } }) } });
    }
    // Serialises the message and passes it to handleEvent; used only for setup outside the timed
    // loops.
    void event(const Json& message) { app.handleEvent(std::string_view(util::jsonStringify(message))); }
};

// Builds one input event per typed text ahead of time, so the timed loop pays for handling the
// event and not for building its JSON.
std::vector<std::string> keystrokes(const std::string& action, Json args, const std::vector<std::string>& typed)
{
    std::vector<std::string> events;
    for (const auto& text : typed)
        events.push_back(util::jsonStringify(
            Json { { "type", "input" }, { "action", action }, { "args", args }, { "value", text } }));
    return events;
}

void BM_CatalogueSearchKeystroke(benchmark::State& bench)
{
    Session s;
    s.event(Json { { "type", "click" }, { "action", "goto" }, { "args", Json { { "view", "services" } } } });
    // Clearing what setup sent means back() in the loop is a reply to the keystroke.
    s.host.sent.clear();
    // The sequence ends with an empty query, so the cycle clears the search before typing "m"
    // again.
    auto events = keystrokes("svc.filter", Json { { "field", "query" } }, { "m", "mo", "mon", "mont", "monta", "" });
    std::size_t i = 0;
    for (auto _ : bench) {
        // i++ % size cycles through the six events: the seventh iteration sends "m" again.
        s.app.handleEvent(std::string_view(events[i++ % events.size()]));
        // The last message the host got stands for the reply, and serialising it is part of the
        // timed keystroke.
        auto reply = util::jsonStringify(s.host.sent.back());
        benchmark::DoNotOptimize(reply);
        // Clearing after each keystroke keeps sent from growing over thousands of iterations.
        s.host.sent.clear();
    }
}
BENCHMARK(BM_CatalogueSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_PickerKeystroke(benchmark::State& bench)
{
    Session s;
    s.event(Json { { "type", "click" }, { "action", "invoice.new" } });
    // A new invoice is opened first, then its service picker, so the keystrokes reach the picker's
    // query.
    s.event(Json { { "type", "click" }, { "action", "svc.pickerOpen" } });
    s.host.sent.clear();
    // The typed texts follow the code pattern from articleDraft, narrowing step by step, then
    // clear the query.
    auto events = keystrokes("svc.pickQuery", Json::object(), { "a", "a-", "a-00", "a-001", "a-0012", "" });
    std::size_t i = 0;
    for (auto _ : bench) {
        s.app.handleEvent(std::string_view(events[i++ % events.size()]));
        auto reply = util::jsonStringify(s.host.sent.back());
        benchmark::DoNotOptimize(reply);
        s.host.sent.clear();
    }
}
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMillisecond);

}
