// links: fenira_core_qrbill fenira_core_invoicing
// Invoice totals and the QR-bill data string run thousands of times in a batch export and in the statistics;
// an ordinary invoice should stay well under 50 µs for totals, payload and validation together.
#include <benchmark/benchmark.h>

#include "core/invoicing/invoicing.h"
#include "core/qrbill/qrbill.h"

using fenira::Json;

namespace {

Json makeInvoice(int lines)
{
    const double rates[] = { 8.1, 2.6, 3.8, 0 };
    Json items = Json::array();
    for (int i = 0; i < lines; ++i) {
        Json line = { { "description", "Consulenza ora " + std::to_string(i) }, { "qty", 1 + i % 7 },
            { "price", 12.35 + i * 0.85 }, { "vatRate", rates[i % 4] } };
        if (i % 5 == 0)
            line["discountPct"] = 7.5;
        items.push_back(std::move(line));
    }
    return Json { { "kind", "invoice" }, { "number", "F-2026-0007" }, { "_issuedNumber", "F-2026-0007" },
        { "status", "open" }, { "vatRate", 8.1 }, { "discountPct", 5 }, { "items", std::move(items) } };
}

Json config()
{
    return Json { { "name", "Muster Consulting Sagl" }, { "street", "Via Nassa" }, { "number", "5" }, { "zip", "6900" },
        { "city", "Lugano" }, { "country", "CH" }, { "iban", "CH9300762011623852957" },
        { "qrIban", "CH4431999123000889012" }, { "currency", "CHF" }, { "vatRate", 8.1 } };
}

const Json kClient = { { "name", "Rossi SA" }, { "street", "Via Cantonale" }, { "number", "12" }, { "zip", "6500" },
    { "city", "Bellinzona" }, { "country", "CH" } };

void BM_CalcInvoice(benchmark::State& state)
{
    Json invoice = makeInvoice(static_cast<int>(state.range(0)));
    Json cfg = config();
    for (auto _ : state)
        benchmark::DoNotOptimize(fenira::invoicing::calcInvoice(invoice, cfg));
    state.SetItemsProcessed(state.iterations()); // invoices per second
}
BENCHMARK(BM_CalcInvoice)->Arg(5)->Arg(500);

// What the detail view and the batch export do per invoice: the gate, the data string and its validation.
void BM_PayloadAndValidation(benchmark::State& state)
{
    Json invoice = makeInvoice(static_cast<int>(state.range(0)));
    Json cfg = config();
    for (auto _ : state) {
        if (fenira::qrbill::invoiceUsesQRBill(invoice, cfg)) {
            std::string payload = fenira::qrbill::buildQRBillPayload(invoice, cfg, kClient, "it");
            benchmark::DoNotOptimize(fenira::qrbill::validateQRBillPayload(payload));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PayloadAndValidation)->Arg(5)->Arg(500);

void BM_BankFromIban(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fenira::qrbill::bankFromIban("CH44 3199 9123 0008 8901 2"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BankFromIban);

}
