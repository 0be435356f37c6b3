// The VAT statement: the period's turnover by rate with the code numbers of the FTA's VAT return form, by the
// effective method or the net tax rate method (art. 37 VAT Act), and its CSV export.
#include <algorithm>
#include <cmath>
#include <regex>

#include "core/accounting/accounting.h"
#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::accounting {

namespace {

    // The FTA form codes and i18n label key for one VAT rate.
    struct RateCodes {
        const char* labelKey;
        const char* base;
        const char* vat;
    };

    // The FTA form codes by rate; the second rate of each pair is the one in force before 2024.
    RateCodes codesFor(double rate)
    {
        // Rates are compared exactly, so a value that is not precisely 8.1, 7.7, 2.6, 2.5, 3.8,
        // 3.7 or 0 falls to "other", with "?" codes.
        if (rate == 8.1 || rate == 7.7)
            return { "acc.rate_normal", "301", "302" };
        if (rate == 2.6 || rate == 2.5)
            return { "acc.rate_reduced", "311", "312" };
        if (rate == 3.8 || rate == 3.7)
            return { "acc.rate_special", "341", "342" };
        // Zero-rated turnover is reported under code 220, with a dash where the VAT code would be.
        if (rate == 0)
            return { "acc.rate_zero", "220", "\xE2\x80\x94" };
        return { "acc.rate_other", "?", "?" };
    }

    bool inPeriod(const std::string& date, int year, int quarter)
    {
        // The year is matched on the first four characters of the date text.
        if (date.size() < 4 || date.substr(0, 4) != std::to_string(year))
            return false;
        if (quarter == 0)
            return true;
        // Reads the month from characters 6–7. For "2024-05-17" the month is 5, and (5 − 1) / 3 +
        // 1 = 2, so it falls in Q2. A date too short to have a month fails every quarter.
        int month = date.size() >= 7 ? std::atoi(date.substr(5, 2).c_str()) : 0;
        return month >= 1 && (month - 1) / 3 + 1 == quarter;
    }

    // Any quarter outside 1–4 means the full year.
    int normalQuarter(int quarter) { return quarter >= 1 && quarter <= 4 ? quarter : 0; }

    std::string money(double value) { return util::toFixed(value, 2); }

    std::string bookCurrency(const model::State& state)
    {
        // A blank configured currency falls back to CHF.
        std::string currency = util::trim(util::text(state.config, "currency"));
        return currency.empty() ? "CHF" : currency;
    }

    std::string documentCurrency(const Json& document, const std::string& book)
    {
        // A document without its own currency is taken to be in the book currency.
        std::string currency = util::trim(util::text(document, "currency"));
        return currency.empty() ? book : currency;
    }

    // Spreadsheets run cells that start with these as formulas; a plain signed number is left alone.
    std::string csvCell(std::string text)
    {
        static const std::regex plainNumber(R"(^-?\d+(\.\d+)?$)");
        // "-12.50" is left as is, while "-x" or "=A1" gets a leading apostrophe.
        if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos
            && !std::regex_match(text, plainNumber))
            text.insert(0, "'");
        // Cells containing a quote, semicolon, comma or newline are wrapped in quotes, with each
        // inner quote doubled.
        if (text.find_first_of("\";,\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : text) {
                if (c == '"')
                    quoted += '"';
                quoted += c;
            }
            return quoted + "\"";
        }
        return text;
    }

    // Semicolon-separated, matching the delimiter that `csvCell` quotes around.
    void csvLine(std::string& out, std::initializer_list<std::string> cells)
    {
        bool first = true;
        for (const auto& cell : cells) {
            if (!first)
                out += ';';
            out += csvCell(cell);
            first = false;
        }
        out += '\n';
    }

    std::string oneLine(std::string text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A CR LF pair becomes a single space, and any lone CR or LF becomes a space too, so
            // notes never break a CSV row.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        }
        return out;
    }

}

VatData computeAccountingData(const model::State& state, int year, int quarter, const Calc& calc)
{
    quarter = normalQuarter(quarter);
    VatData data;
    std::map<double, VatRateRow> rows;
    std::string book = bookCurrency(state);
    if (state.invoices.is_array())
        for (const auto& document : state.invoices) {
            // Templates and documents dated outside the period are ignored entirely.
            if (!document.is_object() || model::isTemplate(document))
                continue;
            if (!inPeriod(util::str(document, "date"), year, quarter))
                continue;
            std::string currency = documentCurrency(document, book);
            // Documents in another currency are listed and warned about, but not added to any
            // total.
            if (currency != book) {
                data.foreignDocs.push_back(&document);
                data.warnings.push_back(Json { { "type", "foreign_currency_skipped" },
                    { "invoice", model::invoiceRefNumber(document) }, { "currency", currency } });
                continue;
            }
            bool credit = model::isCreditNote(document);
            (credit ? data.cnCount : data.invCount) += 1;
            data.docs.push_back(&document);
            // Credit notes subtract from every total.
            double sign = credit ? -1 : 1;
            invoicing::Totals totals = calc(document, state.config);
            for (const auto& byRate : totals.byRate) {
                // Rows are keyed by the rate itself, so the map yields rates in ascending order.
                VatRateRow& row = rows[byRate.rate];
                // Each document's amounts are rounded on their own, as the document and the journal show them.
                row.net += sign * util::roundCents(byRate.net);
                row.vat += sign * util::roundCents(byRate.vat);
                row.gross += sign * util::roundCents(byRate.gross);
            }
        }
    auto byDate = [](const Json* a, const Json* b) { return util::str(*a, "date") < util::str(*b, "date"); };
    // Stable, so documents from the same day keep their stored order.
    std::stable_sort(data.docs.begin(), data.docs.end(), byDate);
    std::stable_sort(data.foreignDocs.begin(), data.foreignDocs.end(), byDate);
    for (auto& [rate, row] : rows) {
        RateCodes codes = codesFor(rate);
        row.rate = rate;
        row.rateText = util::jsNumberToString(rate);
        row.labelKey = codes.labelKey;
        row.codeBase = codes.base;
        row.codeVat = codes.vat;
        data.totalNet += row.net;
        data.totalVATCharged += row.vat;
        data.totalGross += row.gross;
        // Zero-rated net goes to exempt turnover. Every other rate adds its net to the taxable
        // turnover and its gross to the net-tax-rate base.
        if (rate == 0) {
            data.exemptNet += row.net;
        } else {
            data.taxableNet += row.net;
            data.saldoBase += row.gross;
        }
        data.rates.push_back(row);
    }
    double saldoRate = util::numOr(state.config, "saldoRate", 0);
    // The net tax rate applies only when the method is "saldo" and a positive rate is set. For
    // example, a base of 10810 at 6.2% gives 670.22.
    if (util::str(state.config, "vatMethod") == "saldo" && saldoRate > 0) {
        data.method = "saldo";
        data.saldoRate = saldoRate;
        data.saldoVat = data.saldoBase * saldoRate / 100;
        data.totalVAT = data.saldoVat;
    } else {
        data.method = "effective";
        // Under the effective method the saldo base is reset to 0, so no stale figure is reported.
        data.saldoBase = 0;
        data.totalVAT = data.totalVATCharged;
    }
    return data;
}

std::string vatPeriodFileLabel(int year, int quarter)
{
    quarter = normalQuarter(quarter);
    // Produces "2024" for the full year and "2024-Q2" for a quarter.
    return quarter == 0 ? std::to_string(year) : std::to_string(year) + "-Q" + std::to_string(quarter);
}

std::string vatCsv(
    const model::State& state, const VatData& data, int year, int quarter, std::string_view lang, const Calc& calc)
{
    quarter = normalQuarter(quarter);
    auto t = [&](std::string_view key) { return i18n::t(lang, key); };
    std::string currency = bookCurrency(state);
    std::string period
        = std::to_string(year) + " \xC2\xB7 " + (quarter == 0 ? t("acc.full_year") : "Q" + std::to_string(quarter));

    // A UTF-8 byte order mark, so spreadsheets read the accented labels correctly.
    std::string out = "\xEF\xBB\xBF";
    out += csvCell("# " + t("acc.vat_summary") + " \xE2\x80\x94 " + period) + "\n";
    csvLine(out,
        { "Cifra AFC", t("acc.description"), t("acc.base_imp") + " (" + currency + ")",
            t("acc.vat_amount") + " (" + currency + ")" });
    // Code 200 carries the total gross turnover under both methods.
    csvLine(out, { "200", t("acc.cifra_200"), money(data.totalGross), "" });
    if (data.method == "saldo") {
        csvLine(out,
            { "321 / 331", t("acc.cifra_321") + " " + util::jsNumberToString(data.saldoRate) + "%",
                money(data.saldoBase), money(data.saldoVat) });
        csvLine(out, { "399", t("acc.cifra_399"), "", money(data.totalVAT) });
        // Under the net tax rate method, an extra line shows the VAT charged on the documents for
        // comparison. It has no form code.
        csvLine(out, { "", t("acc.saldo_charged_info"), "", money(data.totalVATCharged) });
    } else {
        csvLine(out, { "299", t("acc.cifra_299"), money(data.taxableNet), "" });
        for (const auto& row : data.rates)
            csvLine(out,
                { row.codeBase + " / " + row.codeVat, t(row.labelKey) + " " + row.rateText + "%", money(row.net),
                    row.rate == 0 ? "" : money(row.vat) });
        csvLine(out, { "399", t("acc.cifra_399"), "", money(data.totalVAT) });
    }
    out += "\n";
    out += csvCell("# " + t("acc.detail_title")) + "\n";
    // The detail header stays fixed in English whatever `lang` is.
    out += "Date;Type;Number;Client;ClientCity;ClientVATNumber;Currency;Net;VAT;VATRate;Gross;Status;Notes\n";
    // Every document of the period by date, a foreign one under its own currency (it is not in the codes above).
    std::vector<const Json*> listed(data.docs);
    listed.insert(listed.end(), data.foreignDocs.begin(), data.foreignDocs.end());
    std::stable_sort(listed.begin(), listed.end(),
        [](const Json* a, const Json* b) { return util::str(*a, "date") < util::str(*b, "date"); });
    for (const Json* document : listed) {
        bool credit = model::isCreditNote(*document);
        double sign = credit ? -1 : 1;
        Json client = model::invoiceClient(state, *document);
        std::string status = util::text(*document, "status");
        invoicing::Totals totals = calc(*document, state.config);
        // One row per rate of each document, so a document with two rates gives two rows. The
        // amounts are recalculated and rounded per rate, as in the totals above, and a missing
        // status is written as "open".
        for (const auto& byRate : totals.byRate)
            csvLine(out,
                { util::str(*document, "date"), credit ? "CN" : "INV", model::invoiceRefNumber(*document),
                    util::text(client, "name"), util::text(client, "city"), util::text(client, "vatNumber"),
                    documentCurrency(*document, currency), money(sign * util::roundCents(byRate.net)),
                    money(sign * util::roundCents(byRate.vat)), util::jsNumberToString(byRate.rate),
                    money(sign * util::roundCents(byRate.gross)), status.empty() ? "open" : status,
                    oneLine(util::text(*document, "notes")) });
    }
    return out;
}

}
