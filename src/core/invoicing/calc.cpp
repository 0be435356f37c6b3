/*
 * Turns an invoice record into a Totals record, and formats the parts that documents show.
 * calcInvoice first picks a fallback VAT rate. It then either takes the totals declared for an
 * imported document (importedTotals), or walks the lines: rawAmount and lineNet give each line's
 * net, the invoice discount comes on top, and findOrAdd sums the discounted amount per rate before
 * each rate is rounded once. totalsToJson and renderVATBreakdown only read a finished Totals.
 * byRate keeps the order in which rates first occur, and byRateAscending sorts a copy for display.
 */
#include "core/invoicing/calc.h"

#include "core/model/records.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/util/access.h"
#include "core/util/format.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::invoicing {

using model::isCreditNote;

namespace {

    // The last fallback rate, in percent. It is used only when neither the invoice nor the profile
    // holds a finite vatRate.
    constexpr double DEFAULT_VAT_RATE = 8.1;
    // The limit lineCode applies after trimming, so leading or trailing spaces never use up part
    // of it.
    constexpr std::size_t LINE_CODE_MAX = 40;

    // A typed value that overflowed (1e200 × 1e200) or is not a number must never reach a document.
    double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

    // True when the member is absent or null.
    bool absentOrNull(const Json& object, std::string_view key) { return util::field(object, key).is_null(); }

    // The invoice's vatRate, else the profile's, else 8.1 (each skipped when absent, null or not a number).
    double fallbackRate(const Json& invoice, const Json& config)
    {
        // The invoice is tried before the profile, so an invoice's own rate wins even when it is
        // 0.
        for (const Json* source : { &invoice, &config }) {
            if (absentOrNull(*source, "vatRate"))
                continue;
            double rate = util::num(*source, "vatRate");
            if (std::isfinite(rate))
                return rate;
        }
        return DEFAULT_VAT_RATE;
    }

    // A line's own rate wins. A null or absent member, an empty text, or anything that does not
    // convert to a finite number falls back to the invoice or profile rate. Testing for the empty
    // text first keeps it from reaching util::jsNumber.
    double lineRate(const Json& line, double fallback)
    {
        const Json& value = util::field(line, "vatRate");
        if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()))
            return fallback;
        double rate = util::jsNumber(value);
        return std::isfinite(rate) ? rate : fallback;
    }

    // Quantity and price are made finite one by one and again after multiplying. 1e200 × 1e200
    // gives infinity, so such a line counts as 0 instead of spoiling every sum after it.
    double rawAmount(const Json& line)
    {
        double quantity = finiteOrZero(util::num(line, "qty"));
        double price = finiteOrZero(util::num(line, "price"));
        return finiteOrZero(quantity * price);
    }

    // Rates match by exact double equality: 8.1 and 8.10 are the same double and share an entry,
    // while 8.1 and 8.099 do not. A new rate is appended, which keeps byRate in order of first
    // occurrence. The returned pointer is valid only until the next push_back into the vector.
    RateTotals* findOrAdd(std::vector<RateTotals>& rates, double rate)
    {
        for (auto& entry : rates) {
            if (entry.rate == rate)
                return &entry;
        }
        rates.push_back(RateTotals { rate, 0, 0, 0 });
        return &rates.back();
    }

    // Totals declared by the source system of an imported document; the lines are not used, because
    // recomputing them could differ by centimes from what was declared and booked there.
    Totals importedTotals(const Json& invoice, const Json& declared, double fallback)
    {
        Totals totals;
        totals.kind = TotalsKind::Imported;
        totals.imported = true;
        double net = finiteOrZero(util::num(declared, "net"));
        double vat = finiteOrZero(util::num(declared, "vat"));
        double gross = finiteOrZero(util::num(declared, "gross"));

        // An optional per-rate net base, keyed by rate text. Keys that do not parse to a finite
        // number are skipped. Two keys that parse to the same rate add their bases into one entry
        // through findOrAdd.
        const Json& netByRate = util::field(invoice, "importedNetByRate");
        if (netByRate.is_object()) {
            for (const auto& [key, value] : netByRate.items()) {
                double rate = util::jsNumberFromText(key);
                if (!std::isfinite(rate))
                    continue;
                double base = finiteOrZero(util::jsNumber(value));
                RateTotals* entry = findOrAdd(totals.byRate, rate);
                entry->net += base;
            }
        }

        // With a breakdown, each rate's VAT is computed again from its base. net × rate is the VAT
        // in centimes, so rounding it and dividing by 100 rounds to the centime: 250 × 7.7 = 1925,
        // giving 19.25.
        if (!totals.byRate.empty()) {
            double vatSum = 0;
            std::size_t dominant = 0;
            for (std::size_t i = 0; i < totals.byRate.size(); ++i) {
                auto& entry = totals.byRate[i];
                entry.vat = finiteOrZero(util::jsRound(entry.net * entry.rate) / 100);
                entry.gross = entry.net + entry.vat;
                vatSum += entry.vat;
                // Strictly larger, so a tie keeps the earlier rate.
                if (std::fabs(entry.net) > std::fabs(totals.byRate[dominant].net))
                    dominant = i;
            }
            // The declared VAT is authoritative: the rounding remainder goes to the dominant base. Both terms are
            // whole centimes, so rounding the sum only removes binary noise.
            double remainder = util::roundCents(vat - vatSum);
            // Example: a declared VAT of 19.30 against a computed 19.25 puts 0.05 onto the largest
            // base, so the breakdown adds up to the declared figure.
            auto& main = totals.byRate[dominant];
            main.vat = util::roundCents(main.vat + remainder);
            main.gross = main.net + main.vat;
            // A single rate becomes the record's rate; with several rates the record reports the
            // fallback instead.
            totals.rate = totals.byRate.size() == 1 ? totals.byRate.front().rate : fallback;
            totals.isMulti = totals.byRate.size() > 1;
        } else {
            // Without a breakdown, the declared figures become one entry at the fallback rate.
            totals.byRate.push_back(RateTotals { fallback, net, vat, gross });
            totals.rate = fallback;
            totals.isMulti = false;
        }
        // The headline figures stay the declared ones, even when the per-rate entries sum to
        // something slightly different.
        totals.sub = net;
        totals.vat = vat;
        totals.total = gross;
        totals.sign = isCreditNote(invoice) ? -1 : 1;
        return totals;
    }

}

std::vector<RateTotals> Totals::byRateAscending() const
{
    // Sorts a copy, so byRate itself keeps first-occurrence order. stable_sort keeps equal rates
    // in that order.
    std::vector<RateTotals> sorted = byRate;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const RateTotals& a, const RateTotals& b) { return a.rate < b.rate; });
    return sorted;
}

const RateTotals* Totals::findRate(double wanted) const
{
    // Exact double equality, the same as findOrAdd, so the rate must match the stored value
    // exactly.
    for (const auto& entry : byRate) {
        if (entry.rate == wanted)
            return &entry;
    }
    return nullptr;
}

double lineDiscountPct(const Json& line)
{
    // NaN, 0 and negative values all give 0; 150 gives 100.
    double pct = util::num(line, "discountPct");
    if (!std::isfinite(pct) || pct <= 0)
        return 0;
    return std::min(pct, 100.0);
}

double lineNet(const Json& line)
{
    double raw = rawAmount(line);
    double pct = lineDiscountPct(line);
    // Without a line discount the amount stays unrounded, so documents keep exactly the amounts (and the
    // seal) they always had; with one it is rounded so the printed line amounts add up.
    if (pct <= 0)
        return raw;
    // Example: qty 3 × price 9.99 with 10% gives 29.97 × 0.9 = 26.973, which becomes 26.97. A 100%
    // discount gives 0.
    return finiteOrZero(util::round2(raw * (1 - pct / 100)));
}

std::string lineCode(const Json& line) { return util::cutUtf16(util::trim(util::text(line, "code")), LINE_CODE_MAX); }

bool invoiceHasCodes(const Json& invoice)
{
    const Json& items = util::field(invoice, "items");
    if (!items.is_array())
        return false;
    // A code of only spaces trims to empty and does not count.
    return std::any_of(items.begin(), items.end(), [](const Json& line) { return !lineCode(line).empty(); });
}

bool invoiceHasLineDiscounts(const Json& invoice)
{
    const Json& items = util::field(invoice, "items");
    if (!items.is_array())
        return false;
    return std::any_of(items.begin(), items.end(), [](const Json& line) { return lineDiscountPct(line) > 0; });
}

Totals calcInvoice(const Json& invoice, const Json& config)
{
    Totals totals;
    // A non-object invoice, or one without an items array, yields the default record: kind Empty,
    // every amount 0, sign 1.
    if (!invoice.is_object() || !util::isArray(invoice, "items"))
        return totals;

    double fallback = fallbackRate(invoice, config);
    const Json& declared = util::field(invoice, "importedTotals");
    // Declared totals are used only when their gross is a finite number. Otherwise the lines are
    // computed, even if an importedTotals object is present.
    if (declared.is_object() && std::isfinite(util::num(declared, "gross")))
        return importedTotals(invoice, declared, fallback);

    totals.kind = TotalsKind::Lines;
    // NaN becomes 0, and values outside 0..100 are clamped: -5 gives 0 and 120 gives 100.
    double discount = util::jsNumber(util::field(invoice, "discountPct"));
    if (std::isnan(discount))
        discount = 0;
    discount = std::clamp(discount, 0.0, 100.0);
    // Only a JSON boolean true switches to gross-anchored amounts.
    bool vatIncluded = util::field(invoice, "vatIncluded") == true;

    double lineDiscountSum = 0;
    double invoiceDiscountSum = 0;
    // Line amounts are summed per rate without rounding and then rounded once per rate below, so
    // many small lines do not pile up rounding per line.
    for (const Json& line : util::field(invoice, "items")) {
        double rate = lineRate(line, fallback);
        double raw = rawAmount(line);
        double afterLine = lineNet(line);
        lineDiscountSum += raw - afterLine;
        // Line discount first, then the invoice discount on what remains (0.75 × 0.90, not 0.65).
        double share = discount > 0 ? afterLine * (1 - discount / 100) : afterLine;
        // What the invoice discount took off this line. It is summed unrounded and rounded once at
        // the end.
        invoiceDiscountSum += afterLine - share;
        RateTotals* entry = findOrAdd(totals.byRate, rate);
        entry->gross = finiteOrZero(entry->gross + share); // running sum g of the rate until rounded below
    }

    double netSum = 0;
    double vatSum = 0;
    double grossSum = 0;
    // Each rate is rounded on its anchor side and the other side is derived from it, so net + vat
    // == gross holds for each entry.
    for (auto& entry : totals.byRate) {
        double sum = entry.gross;
        if (vatIncluded) {
            // The typed gross amount is the anchor.
            entry.gross = util::round2(sum);
            // Example: 108.10 at 8.1% gives gross 108.10, net 108.10 / 1.081 = 100.00 and VAT
            // 8.10.
            entry.net = finiteOrZero(util::round2(sum / (1 + entry.rate / 100)));
            entry.vat = util::round2(entry.gross - entry.net);
        } else {
            // The net amount is the anchor.
            entry.net = util::round2(sum);
            // Example: 100.00 at 8.1% gives net 100.00, VAT 8.10 and gross 108.10.
            entry.vat = finiteOrZero(util::round2(sum * entry.rate / 100));
            entry.gross = util::round2(entry.net + entry.vat);
        }
        // An entry that still came out non-finite is zeroed as a whole, so its three amounts stay
        // consistent with each other.
        if (!std::isfinite(entry.gross) || !std::isfinite(entry.vat)) {
            entry.net = entry.vat = entry.gross = 0;
        }
        netSum += entry.net;
        vatSum += entry.vat;
        grossSum += entry.gross;
    }
    // Each entry is already in whole centimes; rounding the sums only removes binary noise.
    totals.sub = finiteOrZero(util::round2(netSum));
    totals.vat = finiteOrZero(util::round2(vatSum));
    totals.total = finiteOrZero(util::round2(grossSum));
    totals.rate = totals.byRate.size() == 1 ? totals.byRate.front().rate : fallback;
    totals.isMulti = totals.byRate.size() > 1;
    totals.discountPct = discount;
    // Both discount figures report what was taken off. They are not subtracted again anywhere in
    // the totals, because the per-rate sums already hold the discounted amounts.
    totals.discountAmount = finiteOrZero(util::roundCents(invoiceDiscountSum));
    totals.lineDiscountAmount = finiteOrZero(util::roundCents(lineDiscountSum));
    totals.sign = isCreditNote(invoice) ? -1 : 1;
    return totals;
}

Json totalsToJson(const Totals& totals)
{
    // Keys are the rate as text from util::jsNumberToString.
    Json byRate = Json::object();
    for (const auto& entry : totals.byRate)
        byRate[util::jsNumberToString(entry.rate)]
            = Json { { "net", entry.net }, { "vat", entry.vat }, { "gross", entry.gross } };

    Json record = Json::object();
    record["sub"] = totals.sub;
    record["vat"] = totals.vat;
    record["total"] = totals.total;
    record["rate"] = totals.rate;
    record["byRate"] = std::move(byRate);
    record["sign"] = totals.sign;
    // An Empty record gets only the common fields, with no isMulti and no discount or import
    // markers.
    if (totals.kind == TotalsKind::Lines) {
        record["isMulti"] = totals.isMulti;
        record["discountPct"] = totals.discountPct;
        record["discountAmount"] = totals.discountAmount;
        record["lineDiscountAmount"] = totals.lineDiscountAmount;
    } else if (totals.kind == TotalsKind::Imported) {
        record["isMulti"] = totals.isMulti;
        record["imported"] = true;
    }
    return record;
}

// Uses the `sign` argument, not totals.sign, so the caller decides whether credit-note amounts
// show as negative. The VAT word is looked up once in `lang`, and each label is that word followed
// by the rate and "%".
std::vector<VatBreakdownRow> renderVATBreakdown(
    const Totals& totals, int sign, std::string_view lang, std::string_view currency)
{
    std::vector<VatBreakdownRow> rows;
    std::string word = i18n::t(lang, "invoice.vat");
    for (const auto& entry : totals.byRateAscending()) {
        VatBreakdownRow row;
        row.rate = entry.rate;
        row.label = word + " " + util::jsNumberToString(entry.rate) + "%";
        row.amount = entry.vat * sign;
        row.amountText = util::fmtMoneySigned(row.amount, currency);
        rows.push_back(std::move(row));
    }
    return rows;
}

}
