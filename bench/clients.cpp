// links: fenira_core_clients
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/clients/clients.h"

using namespace fenira;
using namespace fenira::clients;

// The autocomplete asks for suggestions on every keystroke; each prefix of a typed word is one call.
static void typeInto(benchmark::State& state, std::string_view word, ZipField field)
{
    // Each iteration replays typing the whole word, one suggestion call per prefix.
    for (auto _ : state) {
        // Prefixes are cut by byte, not by character: "zürich" in UTF-8 is 7 bytes, so it makes 7
        // calls, and the 2-byte prefix ends inside the "ü".
        for (std::size_t length = 1; length <= word.size(); ++length) {
            std::string_view typed = word.substr(0, length);
            // The typed text goes into the argument matching the field, and the other argument
            // stays empty.
            auto found = field == ZipField::PostalCode ? zipSuggestions("CH", field, typed, "")
                                                       : zipSuggestions("CH", field, "", typed);
            benchmark::DoNotOptimize(found);
        }
    }
    // Items are keystrokes, counted as bytes of the word, so "zürich" counts 7 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * word.size()));
}

static void BM_SearchZipCh_TypePostalCode(benchmark::State& state) { typeInto(state, "6900", ZipField::PostalCode); }
BENCHMARK(BM_SearchZipCh_TypePostalCode);

static void BM_SearchZipCh_TypePlace(benchmark::State& state) { typeInto(state, "lugano", ZipField::Place); }
BENCHMARK(BM_SearchZipCh_TypePlace);

static void BM_SearchZipCh_TypeAccentedPlace(benchmark::State& state) { typeInto(state, "zürich", ZipField::Place); }
BENCHMARK(BM_SearchZipCh_TypeAccentedPlace);

// No row matches: the whole directory is scanned on each keystroke.
static void BM_SearchZipCh_NoMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(searchZipCh("qqqq", ZIP_SUGGESTION_LIMIT));
}
BENCHMARK(BM_SearchZipCh_NoMatch);

// Names cycle through 8 entries and cities through 6, so name and city pairings repeat every 24
// clients; all clients share one VAT number.
static Json makeClients(int count)
{
    Json clients = Json::array();
    const char* names[] = { "Rossi", "Müller", "Bianchi", "Éric", "Zeta", "Weber", "Ötzi", "Fontana" };
    const char* cities[] = { "Lugano", "Zürich", "Bellinzona", "Genève", "Bern", "Locarno" };
    for (int i = 0; i < count; ++i)
        clients.push_back({ { "id", std::to_string(i) },
            { "name", std::string(names[i % 8]) + " " + std::to_string(i) }, { "city", cities[i % 6] },
            { "email", "c" + std::to_string(i) + "@example.ch" }, { "vatNumber", "CHE-116.281.710 MWST" } });
    return clients;
}

// The client list re-renders on every keystroke of its search field.
static void BM_GroupClients(benchmark::State& state)
{
    // The client count comes from the Arg values, 100 or 1,000, and the list is built outside the
    // timed loop.
    Json clients = makeClients(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(groupClients(clients, "zur", "it"));
    // Counts clients grouped, so the rate is clients per second, not calls.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_GroupClients)->Arg(100)->Arg(1000);
