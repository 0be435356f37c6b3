// links: fenira_core_banking fenira_core_qrbill
// A busy account's statement (10,000 lines) must be read in well under 150 ms, and its credits matched to
// 10,000 open invoices in under 100 ms: the review dialog opens on that.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/banking/banking.h"
#include "core/qrbill/reference.h"

using namespace fenira::banking;

namespace {

// Sets both the number of statement entries and the number of open invoices, so each credit has
// one invoice built from the same index.
constexpr int kLines = 10000;

// Always five digits after the dash for i below 10,000; i = 7 gives "2026-10007".
std::string number(int i) { return "2026-" + std::to_string(10000 + i); }

// Ranges from 50.00 to 1,299.75 in steps of 0.25; i = 3 gives 111 / 4 = 27.75, so 77.75. As 37 and
// 5,000 share no factor, i and i + 5000 get the same amount, so an amount alone never picks out
// one invoice.
double amountOf(int i) { return 50.0 + (i * 37 % 5000) / 4.0; }

// Builds a camt.053 document with one closing balance and kLines credit entries, each carrying the
// amount twice, a debtor name and a remittance field.
std::string statementText()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
                      "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.08\"><BkToCstmrStmt><Stmt>"
                      "<Acct><Id><IBAN>CH4431999123000889012</IBAN></Id><Ccy>CHF</Ccy></Acct>"
                      "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"CHF\">1000.00</Amt>"
                      "<CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-03-31</Dt></Dt></Bal>";
    // 32 bytes hold any "%.2f" value amountOf can produce, at most "1299.75".
    char amount[32];
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(amount, sizeof amount, "%.2f", amountOf(i));
        xml += "<Ntry><Amt Ccy=\"CHF\">";
        xml += amount;
        xml += "</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2026-03-10</Dt></BookgDt><ValDt><Dt>2026-03-10</Dt>"
               "</ValDt><NtryDtls><TxDtls><Amt Ccy=\"CHF\">";
        xml += amount;
        xml += "</Amt><RltdPties><Dbtr><Pty><Nm>Cliente ";
        xml += std::to_string(i);
        xml += "</Nm></Pty></Dbtr></RltdPties><RmtInf>";
        // Even entries carry a QR reference derived from the invoice number, odd ones only free
        // text naming it, so matching is exercised both ways.
        if (i % 2 == 0)
            xml += "<Strd><CdtrRefInf><Ref>" + fenira::qrbill::generateQRRReference(number(i))
                + "</Ref></CdtrRefInf></Strd>";
        else
            xml += "<Ustrd>Rechnung " + number(i) + " vom Maerz</Ustrd>";
        xml += "</RmtInf></TxDtls></NtryDtls><AddtlNtryInf>GUTSCHRIFT</AddtlNtryInf></Ntry>";
    }
    xml += "</Stmt></BkToCstmrStmt></Document>";
    return xml;
}

std::vector<Candidate> openInvoices()
{
    std::vector<Candidate> out;
    for (int i = 0; i < kLines; ++i) {
        Candidate c;
        c.id = "inv-" + std::to_string(i);
        c.number = number(i);
        c.reference = fenira::qrbill::generateQRRReference(c.number);
        c.scorReference = scorReferenceFor(c.number);
        c.amount = amountOf(i);
        c.currency = "CHF";
        c.issueDate = "2026-02-" + std::to_string(10 + i % 18);
        c.dueDate = "2026-03-" + std::to_string(10 + i % 18);
        c.payerName = "Cliente " + std::to_string(i);
        out.push_back(std::move(c));
    }
    return out;
}

void BM_ParseStatement(benchmark::State& state)
{
    // The XML is built once, outside the timed loop; only parsing is measured.
    auto xml = statementText();
    for (auto _ : state) {
        auto parsed = parseCamt(xml);
        if (!parsed || parsed->entries.size() != kLines)
            state.SkipWithError("statement not read");
        benchmark::DoNotOptimize(parsed);
    }
    // The label shows the input size in whole KiB, rounded down by integer division.
    state.SetLabel(std::to_string(xml.size() / 1024) + " KiB");
}
BENCHMARK(BM_ParseStatement)->Unit(benchmark::kMillisecond);

void BM_MatchCredits(benchmark::State& state)
{
    // Parsing and the candidate list happen outside the loop, so only the matching is timed.
    auto parsed = parseCamt(statementText());
    auto candidates = openInvoices();
    for (auto _ : state) {
        auto matches = matchEntriesToInvoices(parsed->entries, candidates);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_MatchCredits)->Unit(benchmark::kMillisecond);

}
