// links: fenira_core_accounting
// Books of ten years: 2,000 invoices a year (a tenth credit notes, most paid) and 10,000 journal entries. Measures
// what the accounting screens compute on every render: the chronological journal (derivation and collation sort),
// the balance sheet and income statement of one year with its prior year, the available years, and the VAT
// statement of a quarter.
#include <string>

#include <benchmark/benchmark.h>

#include "core/accounting/accounting.h"
#include "core/util/util.h"

namespace {

using namespace fenira;

// Years run from 2016 to 2025, so the benches below that ask for 2025 land on the last year with
// data and still have a full prior year.
constexpr int YEARS = 10;
constexpr int INVOICES_PER_YEAR = 2'000;
constexpr int JOURNAL_ENTRIES = 10'000;

// Month cycles 1 to 12 and day 1 to 28, so every date exists in any month; for example year 2016
// and i = 13 give month 2, day 14.
std::string dateOf(int year, int i) { return util::formatIsoDate(util::CalendarDate { year, 1 + i % 12, 1 + i % 28 }); }

// Built once on first use through a function-local static, so each bench calls it before its timed
// loop and generating the data is never measured. All benches share the same read-only books.
const model::State& books()
{
    static const model::State state = [] {
        model::State built;
        built.config = { { "currency", "CHF" }, { "vatRate", 8.1 }, { "accountingMode", "pmi" },
            { "accounting", { { "enabled", true }, { "accounts", nullptr } } } };
        built.accounts = accounting::defaultChart("de");
        for (int y = 0; y < YEARS; ++y)
            for (int i = 0; i < INVOICES_PER_YEAR; ++i) {
                int year = 2016 + y;
                std::string id = std::to_string(year) + "-" + std::to_string(i);
                // Two lines per invoice at different VAT rates; quantity runs 1 to 7 and price
                // 85.5 to 384.5. With i % 4 == 0 open, 500 invoices a year stay open and 1,500 are
                // paid.
                Json invoice = { { "id", id }, { "number", "RE-" + id }, { "date", dateOf(year, i) },
                    { "status", i % 4 == 0 ? "open" : "paid" }, { "paidAt", dateOf(year, i + 1) },
                    { "items",
                        Json::array({ { { "qty", 1 + i % 7 }, { "price", 85.5 + i % 300 }, { "vatRate", 8.1 } },
                            { { "qty", 2 }, { "price", 19.95 }, { "vatRate", 2.6 } } }) } };
                // Every tenth index becomes a credit note, 200 a year; indices divisible by 20 are
                // also open.
                if (i % 10 == 0)
                    invoice["kind"] = "credit_note";
                built.invoices.push_back(std::move(invoice));
            }
        // The eight account codes are used in turn by i % 8.
        const char* expenses[] = { "6000", "6100", "6200", "6300", "6500", "6570", "4200", "5000" };
        for (int i = 0; i < JOURNAL_ENTRIES; ++i) {
            // Amounts range from 10 to 10 + 996 × 1.05 = 1,055.8 and repeat every 997 entries;
            // each entry debits and credits the same amount, so it balances.
            double amount = 10 + (i % 997) * 1.05;
            // The year cycles by i % YEARS, giving 1,000 entries a year, while "doc" takes only
            // 500 values, so document numbers repeat across entries.
            built.journal.push_back(
                { { "id", "je-" + std::to_string(i) }, { "n", i + 1 }, { "date", dateOf(2016 + i % YEARS, i) },
                    { "doc", "B-" + std::to_string(i % 500) }, { "description", "Aufwand" },
                    { "lines",
                        Json::array({ { { "account", expenses[i % 8] }, { "debit", amount }, { "credit", 0 } },
                            { { "account", "1020" }, { "debit", 0 }, { "credit", amount } } }) },
                    { "source", "manual" } });
        }
        return built;
    }();
    return state;
}

void BM_AllEntries(benchmark::State& run)
{
    const model::State& state = books();
    // Only the call inside the loop is timed; passing one field of the result to DoNotOptimize
    // keeps the compiler from dropping the computation.
    for (auto _ : run)
        benchmark::DoNotOptimize(accounting::allEntries(state).entries.size());
}
BENCHMARK(BM_AllEntries)->Unit(benchmark::kMillisecond);

void BM_BalanceSheet(benchmark::State& run)
{
    const model::State& state = books();
    for (auto _ : run)
        benchmark::DoNotOptimize(accounting::buildBilancio(state, 2025).current.diff);
}
BENCHMARK(BM_BalanceSheet)->Unit(benchmark::kMillisecond);

void BM_IncomeStatement(benchmark::State& run)
{
    const model::State& state = books();
    for (auto _ : run)
        benchmark::DoNotOptimize(accounting::buildContoEconomico(state, 2025).current.result);
}
BENCHMARK(BM_IncomeStatement)->Unit(benchmark::kMillisecond);

void BM_AvailableYears(benchmark::State& run)
{
    const model::State& state = books();
    // 2026 is one year past the last year that has records.
    for (auto _ : run)
        benchmark::DoNotOptimize(accounting::availableYears(state, 2026).size());
}
BENCHMARK(BM_AvailableYears)->Unit(benchmark::kMillisecond);

void BM_VatQuarter(benchmark::State& run)
{
    const model::State& state = books();
    // Second quarter of the last generated year.
    for (auto _ : run)
        benchmark::DoNotOptimize(accounting::computeAccountingData(state, 2025, 2).totalVAT);
}
BENCHMARK(BM_VatQuarter)->Unit(benchmark::kMillisecond);

}
