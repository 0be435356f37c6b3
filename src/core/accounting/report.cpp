/*
 * Assembles the books report for one year as a single JSON object. It builds the bilancio, the
 * conto economico and the VAT data and turns each into JSON through a helper per type. The MCA2
 * consuntivo is added only when the accounting mode is "patriziato", and null is written
 * otherwise. VAT figures are rounded to centimes on the way out; the other amounts are written as
 * the builders return them.
 */
#include "core/accounting/report.h"

#include "core/accounting/mca2.h"
#include "core/util/util.h"

namespace fenira::accounting {

namespace {

    // Sums of many documents carry binary noise; the figures handed out are centimes.
    double cents(double value) { return util::roundCents(value); }

    Json accountsJson(const std::vector<StatementAccount>& accounts)
    {
        Json out = Json::array();
        for (const auto& account : accounts)
            out.push_back(
                Json { { "number", account.number }, { "name", account.name }, { "amount", account.amount } });
        return out;
    }

    // Mirrors the side's nesting: groups of items, each item with its accounts, and a total per
    // group and for the whole side.
    Json sideJson(const BilancioSide& side)
    {
        Json groups = Json::array();
        for (const auto& group : side.groups) {
            Json items = Json::array();
            for (const auto& item : group.items)
                items.push_back(Json {
                    { "key", item.key }, { "amount", item.amount }, { "accounts", accountsJson(item.accounts) } });
            groups.push_back(Json { { "key", group.key }, { "items", std::move(items) }, { "total", group.total } });
        }
        return Json { { "groups", std::move(groups) }, { "total", side.total } };
    }

    Json bilancioYearJson(const BilancioYear& year)
    {
        return Json { { "attivo", sideJson(year.attivo) }, { "passivo", sideJson(year.passivo) },
            { "utileEsercizio", year.utileEsercizio }, { "balanced", year.balanced }, { "diff", year.diff } };
    }

    Json ceYearJson(const CeYear& year)
    {
        Json lines = Json::array();
        for (const auto& line : year.lines)
            lines.push_back(Json { { "key", line.key }, { "amount", line.amount }, { "sign", line.sign },
                { "accounts", accountsJson(line.accounts) } });
        return Json { { "lines", std::move(lines) }, { "result", year.result } };
    }

    // Lists each rate row, then the code lines of the effective method and of the net tax rate
    // method. The effective lines are code 200 with the total gross, 299 with the taxable net, one
    // line per rate whose VAT is null at rate 0, and 399 with the VAT charged.
    Json vatJson(const model::State& state, const VatData& data, int year, int quarter)
    {
        Json rates = Json::array();
        Json effective = Json::array();
        double saldoBase = 0;
        for (const auto& row : data.rates) {
            rates.push_back(Json { { "rate", row.rate }, { "label", row.labelKey }, { "codeBase", row.codeBase },
                { "codeVat", row.codeVat }, { "net", cents(row.net) }, { "vat", cents(row.vat) },
                { "gross", cents(row.gross) } });
            // Only rows with a non-zero rate feed saldoBase, and they add their gross rather than
            // their net.
            if (row.rate != 0)
                saldoBase += row.gross;
        }
        effective.push_back(Json { { "code", "200" }, { "base", cents(data.totalGross) } });
        effective.push_back(Json { { "code", "299" }, { "base", cents(data.taxableNet) } });
        for (const auto& row : data.rates)
            effective.push_back(Json { { "code", row.codeBase + " / " + row.codeVat }, { "rate", row.rate },
                { "base", cents(row.net) }, { "vat", row.rate == 0 ? Json(nullptr) : Json(cents(row.vat)) } });
        effective.push_back(Json { { "code", "399" }, { "vat", cents(data.totalVATCharged) } });

        // The net tax rate figures whichever method is chosen, so the two can be compared; without a rate the
        // tax stays null rather than a made-up 0.
        double saldoRate = util::numOr(state.config, "saldoRate", 0);
        // Example: a saldoRate of 5 on a saldoBase of 1000 gives 50.00 on both the 321 / 331 line
        // and the 399 line.
        Json saldoVat = saldoRate > 0 ? Json(cents(saldoBase * saldoRate / 100)) : Json(nullptr);
        Json saldo = Json::array();
        saldo.push_back(Json { { "code", "200" }, { "base", cents(data.totalGross) } });
        saldo.push_back(Json { { "code", "321 / 331" }, { "rate", saldoRate > 0 ? Json(saldoRate) : Json(nullptr) },
            { "base", cents(saldoBase) }, { "vat", saldoVat } });
        saldo.push_back(Json { { "code", "399" }, { "vat", saldoVat } });

        return Json { { "period", vatPeriodFileLabel(year, quarter) }, { "method", data.method },
            { "invoices", data.invCount }, { "creditNotes", data.cnCount }, { "rates", std::move(rates) },
            { "totalNet", cents(data.totalNet) }, { "taxableNet", cents(data.taxableNet) },
            { "exemptNet", cents(data.exemptNet) }, { "totalGross", cents(data.totalGross) },
            { "vatCharged", cents(data.totalVATCharged) }, { "vatDue", cents(data.totalVAT) },
            { "codes", Json { { "effective", std::move(effective) }, { "saldo", std::move(saldo) } } },
            { "warnings", data.warnings } };
    }

    // fuoriPiano is written only when true, so plan lines carry no such key.
    Json prospettoJson(const std::vector<ProspettoLine>& lines)
    {
        Json out = Json::array();
        for (const auto& line : lines) {
            Json item { { "code", line.code }, { "level", line.level }, { "digits", line.digits }, { "sec", line.sec },
                { "name", line.name }, { "cons", line.cons }, { "prev", line.prev }, { "budget", line.budget } };
            if (line.fuoriPiano)
                item["fuoriPiano"] = true;
            out.push_back(std::move(item));
        }
        return out;
    }

}

Json booksReport(const model::State& state, int year, int quarter, const Calc& calc)
{
    // A quarter outside 1 to 4 becomes 0; that is the value computeAccountingData receives, and it
    // is reported as null.
    if (quarter < 1 || quarter > 4)
        quarter = 0;
    // The currency is trimmed as in the derivation rule, so a currency made only of spaces also
    // counts as blank.
    std::string currency = util::trim(util::text(state.config, "currency"));
    std::string mode = util::str(state.config, "accountingMode");
    Bilancio bilancio = buildBilancio(state, year, calc);
    ContoEconomico conto = buildContoEconomico(state, year, calc);
    VatData vat = computeAccountingData(state, year, quarter, calc);

    Json report = Json::object();
    report["year"] = year;
    report["quarter"] = quarter == 0 ? Json(nullptr) : Json(quarter);
    report["mode"] = mode.empty() ? Json(nullptr) : Json(mode);
    // A blank currency is reported as "CHF", the same fallback the derivation rule uses.
    report["currency"] = currency.empty() ? "CHF" : currency;
    // Only the bilancio's warnings reach the top level; the VAT data's own warnings go under vat.
    report["warnings"] = bilancio.warnings;
    report["bilancio"] = Json { { "current", bilancioYearJson(bilancio.current) },
        { "previous", bilancioYearJson(bilancio.previous) } };
    report["contoEconomico"]
        = Json { { "current", ceYearJson(conto.current) }, { "previous", ceYearJson(conto.previous) } };
    report["vat"] = vatJson(state, vat, year, quarter);
    if (mode == "patriziato") {
        Consuntivo consuntivo = mcaConsuntivo(state, year, calc);
        report["mca2"]
            = Json { { "riassunto", consuntivo.summary.toJson() }, { "bilancio", prospettoJson(consuntivo.bilancio) },
                  { "contoEconomico", prospettoJson(consuntivo.contoEconomico) },
                  { "investimenti", prospettoJson(consuntivo.investimenti) }, { "unbalanced", consuntivo.unbalanced } };
    } else {
        // The key is always present and holds null outside "patriziato" mode.
        report["mca2"] = nullptr;
    }
    return report;
}

}
