// links: fenira_core_invoicing fenira_core_model
// The invoice list is rebuilt on every keystroke of its search field. With a large book (20,000 invoices,
// 500 clients) one keystroke, list model and figures included, must stay well under 100 ms. The *Indexed runs
// are what the screen does (an index kept between renders); the others build the list from scratch.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "large_book.h"

using fenira::Json;
using namespace fenira::invoicing;

namespace {

const fenira::model::State& bigBook()
{
    static const fenira::model::State state = [] {
        fenira::model::State s;
        s.config = fenira::model::DEFAULT_CONFIG();
        fenira::bench::fillLargeBook(s);
        return s;
    }();
    return state;
}

ListQuery queryFor(std::string search)
{
    ListQuery query;
    query.search = std::move(search);
    query.today = "2026-03-15";
    return query;
}

// One keystroke after another while typing "müller".
void BM_InvoiceListTyping(benchmark::State& bench)
{
    const auto& state = bigBook();
    const std::vector<std::string> keystrokes = { "m", "mü", "mül", "müll", "mülle", "müller" };
    std::size_t i = 0;
    for (auto _ : bench) {
        InvoiceListModel list = buildInvoiceList(state, queryFor(keystrokes[i++ % keystrokes.size()]));
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListTyping)->Unit(benchmark::kMillisecond);

// The same with the figures kept by the screen between keystrokes (they depend on the data only).
void BM_InvoiceListTypingKeptFigures(benchmark::State& bench)
{
    const auto& state = bigBook();
    const ListFigures figures = invoiceListFigures(state, "2026-03-15");
    const std::vector<std::string> keystrokes = { "m", "mü", "mül", "müll", "mülle", "müller" };
    std::size_t i = 0;
    for (auto _ : bench) {
        ListQuery query = queryFor(keystrokes[i++ % keystrokes.size()]);
        query.figures = &figures;
        InvoiceListModel list = buildInvoiceList(state, query);
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListTypingKeptFigures)->Unit(benchmark::kMillisecond);

// The screen's way: the index is kept between keystrokes, so only its stamps are checked and prepared strings
// scanned. The figures come from the index as well.
void BM_InvoiceListTypingIndexed(benchmark::State& bench)
{
    const auto& state = bigBook();
    InvoiceListIndex index;
    const std::vector<std::string> keystrokes = { "m", "mü", "mül", "müll", "mülle", "müller" };
    std::size_t i = 0;
    for (auto _ : bench) {
        InvoiceListModel list = buildInvoiceList(state, queryFor(keystrokes[i++ % keystrokes.size()]), index);
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListTypingIndexed)->Unit(benchmark::kMillisecond);

void BM_InvoiceListDigitsSearchIndexed(benchmark::State& bench)
{
    const auto& state = bigBook();
    InvoiceListIndex index;
    for (auto _ : bench) {
        InvoiceListModel list = buildInvoiceList(state, queryFor("20260141"), index);
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListDigitsSearchIndexed)->Unit(benchmark::kMillisecond);

// A keystroke right after one record changed: that entry is prepared again and the order rebuilt.
void BM_InvoiceListTypingIndexedAfterEdit(benchmark::State& bench)
{
    fenira::model::State state = bigBook();
    InvoiceListIndex index;
    buildInvoiceList(state, queryFor(""), index);
    std::size_t i = 0;
    for (auto _ : bench) {
        state.invoices[i % state.invoices.size()]["notes"] = "Nachtrag " + std::to_string(i);
        InvoiceListModel list = buildInvoiceList(state, queryFor("mül"), index);
        ++i;
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListTypingIndexedAfterEdit)->Unit(benchmark::kMillisecond);

// The first render of the list: every entry prepared.
void BM_InvoiceListIndexColdBuild(benchmark::State& bench)
{
    const auto& state = bigBook();
    for (auto _ : bench) {
        InvoiceListIndex index;
        InvoiceListModel list = buildInvoiceList(state, queryFor(""), index);
        benchmark::DoNotOptimize(list.rows.size());
    }
}
BENCHMARK(BM_InvoiceListIndexColdBuild)->Unit(benchmark::kMillisecond);

void BM_InvoiceListDigitsSearch(benchmark::State& bench)
{
    const auto& state = bigBook();
    for (auto _ : bench) {
        InvoiceListModel list = buildInvoiceList(state, queryFor("20260141"));
        benchmark::DoNotOptimize(list.matchCount);
    }
}
BENCHMARK(BM_InvoiceListDigitsSearch)->Unit(benchmark::kMillisecond);

void BM_InvoiceListNoSearch(benchmark::State& bench)
{
    const auto& state = bigBook();
    for (auto _ : bench) {
        InvoiceListModel list = buildInvoiceList(state, queryFor(""));
        benchmark::DoNotOptimize(list.rows.size());
    }
}
BENCHMARK(BM_InvoiceListNoSearch)->Unit(benchmark::kMillisecond);

void BM_InvoiceListFigures(benchmark::State& bench)
{
    const auto& state = bigBook();
    for (auto _ : bench)
        benchmark::DoNotOptimize(invoiceListFigures(state, "2026-03-15").total);
}
BENCHMARK(BM_InvoiceListFigures)->Unit(benchmark::kMillisecond);

}
