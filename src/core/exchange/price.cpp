/*
 * Reads the price, VAT, unit and text cells of an imported table. For prices,
 * detectDecimalSeparator is run over a whole column first and its verdict is passed to
 * parseImportPrice for each cell, which falls back to per-cell rules when the column is undecided.
 * Every accepted price goes through centsOfDecimal, so the written digits are rounded once to two
 * decimals. parseImportVat and parseImportUnit map free text to a listed rate or unit by comparing
 * words after normalizeHeader, and tidyImportText flattens a text cell to one line.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/clients/clients.h"
#include "core/exchange/exchange.h"
#include "core/util/js_number.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::exchange {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

    // Drops everything but digits, points and commas, minus signs and currency included: "CHF
    // 1'250.50" becomes "1250.50".
    std::string keepNumberChars(std::string_view text)
    {
        std::string out;
        for (char c : text)
            if (isDigit(c) || c == '.' || c == ',')
                out += c;
        return out;
    }

    // Digits after the last separator, when the text ends with the separator `sep` and 1+ digits.
    std::size_t trailingDigitsAfter(std::string_view s, char sep)
    {
        // "1.234,5" gives 1 for a comma and 0 for a point; "1250" gives 0, having no separator at
        // all.
        std::size_t n = 0;
        while (n < s.size() && isDigit(s[s.size() - 1 - n]))
            ++n;
        if (n == 0 || n == s.size() || s[s.size() - 1 - n] != sep)
            return 0;
        return n;
    }

    // Centimes of a plain decimal "123.4567" (digits, at most one "."), rounded half up on the written digits.
    std::optional<double> centsOfDecimal(std::string_view plain)
    {
        std::size_t dot = plain.find('.');
        std::string_view whole = plain.substr(0, dot);
        std::string_view fraction = dot == std::string_view::npos ? std::string_view() : plain.substr(dot + 1);
        if ((whole.empty() && fraction.empty()) || (!whole.empty() && !allDigits(whole))
            || (!fraction.empty() && !allDigits(fraction)) || fraction.find('.') != std::string_view::npos)
            return std::nullopt;
        // Leading zeros are dropped before the length check, so "00012" counts as two digits.
        std::string_view trimmed = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
        if (trimmed.size() > 12)
            return std::nullopt; // far beyond any price; keeps the arithmetic exact
        // Whole centimes are built as an integer-valued double of at most 14 digits, which a
        // double holds exactly.
        double cents = 0;
        for (char c : trimmed)
            cents = cents * 10 + (c - '0');
        cents *= 100;
        // The first two fraction digits are added as tens and ones, a third digit of 5 or more
        // rounds up, and later digits are ignored: "12.345" gives 12.35, "12.3449" gives 12.34,
        // ".5" gives 0.5 and "7." gives 7.
        for (std::size_t i = 0; i < 2; ++i)
            cents += (i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0 ? 10 : 1);
        if (fraction.size() > 2 && fraction[2] >= '5')
            cents += 1;
        return cents / 100;
    }

    // Removes thousands separators, which must group the whole part by three ("1.234.567"); false otherwise.
    bool stripThousands(std::string_view whole, char sep, std::string& out)
    {
        // The first group may have one to three digits and each later group exactly three:
        // "1.234.567" gives 1234567, while "12.34" and ".234" fail.
        std::size_t start = 0;
        bool firstGroup = true;
        while (true) {
            std::size_t at = whole.find(sep, start);
            std::string_view group
                = whole.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
            if (!allDigits(group) || (firstGroup ? group.size() > 3 : group.size() != 3))
                return false;
            out += group;
            if (at == std::string_view::npos)
                return true;
            firstGroup = false;
            start = at + 1;
        }
    }

    std::optional<double> readWithSeparators(std::string_view s, std::optional<char> decimal, char thousands)
    {
        std::string plain;
        std::string_view whole = s, fraction;
        bool hasFraction = false;
        if (decimal) {
            // The last decimal separator splits whole from fraction; "1.234,50" read with a comma
            // decimal and point thousands gives 1234.50.
            std::size_t at = s.rfind(*decimal);
            if (at != std::string_view::npos) {
                if (s.substr(0, at).find(*decimal) != std::string_view::npos)
                    return std::nullopt; // two decimal separators
                whole = s.substr(0, at);
                fraction = s.substr(at + 1);
                hasFraction = true;
            }
        }
        if (whole.find(thousands) != std::string_view::npos) {
            if (!stripThousands(whole, thousands, plain))
                return std::nullopt;
        } else {
            plain = std::string(whole);
        }
        if (hasFraction) {
            // A thousands separator after the decimal one is refused, so "1.2,3" read with a point
            // decimal fails.
            if (fraction.find(thousands) != std::string_view::npos)
                return std::nullopt;
            plain += "." + std::string(fraction);
        }
        return centsOfDecimal(plain);
    }

}

Decimal detectDecimalSeparator(const std::vector<Cell>& values)
{
    // Column flags: c2 and d2 mark a comma or point followed by one or two final digits, c3 a
    // comma followed by exactly three, z a value such as 0,125 or 0.125.
    bool c2 = false, d2 = false, c3 = false, d3 = false, z = false;
    for (const Cell& cell : values) {
        if (cell.number)
            continue; // a stored number carries no separator
        std::string s = keepNumberChars(cell.text);
        std::size_t comma = trailingDigitsAfter(s, ','), point = trailingDigitsAfter(s, '.');
        c2 = c2 || (comma >= 1 && comma <= 2);
        d2 = d2 || (point >= 1 && point <= 2);
        c3 = c3 || comma == 3;
        d3 = d3 || point == 3;
        if (s.size() > 2 && s[0] == '0' && (s[1] == '.' || s[1] == ',') && allDigits(s.substr(2)))
            z = true;
    }
    (void)d3;
    // A comma column needs a comma with one or two decimals, or a leading-zero value beside a
    // three-digit comma, and no point with one or two decimals; the reverse gives a point. "12,50"
    // with "3,5" gives Comma, "12,50" with "3.5" gives Undecided, and "0,125" alone gives Comma.
    if (z && c3 && !d2)
        return Decimal::Comma;
    if (c2 && !d2)
        return Decimal::Comma;
    if (d2 && !c2)
        return Decimal::Point;
    return Decimal::Undecided;
}

std::optional<double> parseImportPrice(const Cell& raw, Decimal decimal)
{
    if (raw.number) {
        // The workbook's own number: its written form is a plain decimal, read exactly; exponent forms fall back
        // to the binary value.
        if (!std::isfinite(*raw.number) || *raw.number < 0)
            return std::nullopt;
        if (auto exact = centsOfDecimal(util::trim(raw.text)))
            return exact;
        // A cell written in exponent form, such as 1.5E+3, falls back to the stored value rounded
        // to two decimals.
        return util::round2(*raw.number);
    }
    std::string text = util::trim(raw.text);
    if (text.empty())
        return std::nullopt;
    // Text in parentheses or containing a minus anywhere is refused, "10.-" included.
    if ((text.front() == '(' && text.back() == ')') || text.find('-') != std::string::npos)
        return std::nullopt;
    std::string s = keepNumberChars(text);
    if (s.empty())
        return std::nullopt;
    std::size_t commas = std::count(s.begin(), s.end(), ','), points = std::count(s.begin(), s.end(), '.');
    std::optional<double> value;
    if (commas && points) {
        char dec;
        if (decimal != Decimal::Undecided) {
            dec = decimal == Decimal::Comma ? ',' : '.';
        } else {
            // Undecided: the later of the two separators is the decimal one, so "1,234.56" and
            // "1.234,56" both read 1234.56.
            dec = s.rfind(',') > s.rfind('.') ? ',' : '.';
        }
        value = readWithSeparators(s, dec, dec == ',' ? '.' : ',');
    } else if (commas || points) {
        char sep = commas ? ',' : '.';
        char other = sep == ',' ? '.' : ',';
        std::size_t count = commas ? commas : points;
        std::size_t after = s.size() - 1 - s.rfind(sep);
        bool isDecimal;
        if (decimal != Decimal::Undecided) {
            // A decided column settles it: in a comma column "1.250" reads 1250 as thousands, and
            // "1.25" fails because 25 is not a three-digit group.
            isDecimal = (decimal == Decimal::Comma) == (sep == ',');
        } else if (count > 1) {
            isDecimal = false;
        } else if (after <= 2) {
            isDecimal = true;
        } else if (after == 3) {
            if (s.starts_with(std::string("0") + sep))
                isDecimal = true;
            else
                return std::nullopt; // "1,250": 1.25 or 1250
        } else {
            // A thousands group has exactly three digits: "0.0125" is a fraction, never 125.
            isDecimal = true;
        }
        value = isDecimal ? readWithSeparators(s, sep, other) : readWithSeparators(s, std::nullopt, sep);
    } else {
        // No separator: whole digits only, e.g. "1250".
        value = centsOfDecimal(s);
    }
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::nullopt;
    return value;
}

double importDefaultVat(const Json& config)
{
    if (config.is_object()) {
        auto it = config.find("vatRate");
        if (it != config.end()) {
            // A configured rate is used only when it is one of the service rates.
            double rate = util::jsNumber(*it);
            if (services::isServiceVatRate(rate))
                return rate;
        }
    }
    return services::DEFAULT_VAT;
}

VatReading parseImportVat(std::string_view raw, double fallback)
{
    // An invalid fallback is replaced by DEFAULT_VAT.
    double def = services::isServiceVatRate(fallback) ? fallback : services::DEFAULT_VAT;
    std::string cell = util::trim(raw);
    if (cell.empty())
        return { def, false };
    std::string norm = normalizeHeader(cell);
    // Matched after normalizeHeader, so "Esente" and "EXEMPT" count; any of these words gives 0
    // with no warning.
    for (std::string_view word : { "esente", "exempt", "befreit", "exent", "exento", "no", "none", "nessuna" })
        if (norm == word)
            return { 0, false };
    std::string s = keepNumberChars(cell);
    std::size_t last = s.find_last_of(".,");
    std::string plain;
    // Only the last separator becomes a decimal point and the rest are dropped, as is any minus:
    // "8,1 %" gives 8.1 and "1.000,5" gives 1000.5.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.' || s[i] == ',') {
            if (i == last)
                plain += '.';
        } else {
            plain += s[i];
        }
    }
    if (plain.empty() || plain == ".")
        return { def, false };
    double n = std::strtod(plain.c_str(), nullptr);
    if (!std::isfinite(n))
        return { def, false };
    if (n == 0)
        return { 0, false };
    // Values below 1 are read as fractions and turned into percent with one decimal: 0.081 gives
    // 8.1.
    if (n < 1)
        n = util::jsRound(n * 1000) / 10;
    // An exact match within 0.001 comes first; otherwise a value within 0.05 of a non-zero listed
    // rate snaps to it, so 0 is reached only by an exact zero.
    for (double rate : services::SERVICE_VAT_RATES)
        if (std::fabs(n - rate) < 0.001)
            return { rate, false };
    for (double rate : services::SERVICE_VAT_RATES)
        if (rate != 0 && std::fabs(n - rate) <= 0.05)
            return { rate, false };
    // No listed rate matches: the default is returned with the second member set to true.
    return { def, true };
}

std::string parseImportUnit(std::string_view raw)
{
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> aliases = {
        { "h",
            { "h", "hr", "hrs", "hour", "hours", "ora", "ore", "std", "stunde", "stunden", "heure", "heures", "hora",
                "horas" } },
        { "pz",
            { "pz", "pc", "pcs", "pce", "piece", "pieces", "pezzo", "pezzi", "stk", "stueck", "st", "ud", "uds",
                "unidad", "unita", "unit", "units", "nr", "n", "ea" } },
        { "gg", { "gg", "g", "day", "days", "giorno", "giorni", "tag", "tage", "jour", "jours", "dia", "dias" } },
        { "mese", { "mese", "mesi", "month", "months", "monat", "monate", "mois", "mes", "meses" } },
        { "forfait",
            { "forfait", "forfaits", "flat", "flat rate", "pauschal", "pauschale", "lump sum", "a corpo",
                "tanto alzado" } },
        { "km", { "km", "kilometer", "kilometre", "chilometro", "chilometri", "kilometro", "kilometros" } },
        { "m", { "m", "mt", "ml", "metro", "metri", "meter", "metre", "meters", "metres", "metros", "lfm" } },
        { "kg",
            { "kg", "kgs", "chilo", "chili", "kilo", "kilos", "kilogramm", "kilogramme", "kilogramo", "chilogrammo" } },
        { "l", { "l", "lt", "lit", "litro", "litri", "liter", "litre", "litros", "liters" } },
        { "%", { "%", "percent", "percentuale", "porcentaje", "prozent", "pourcent" } },
    };
    // Words are compared after normalizeHeader, so "Std." matches std and "Flat-Rate" matches flat
    // rate; the first unit listing the word wins, and anything unknown, empty included, becomes
    // pz.
    std::string norm = normalizeHeader(raw);
    for (const auto& [unit, words] : aliases)
        for (std::string_view word : words)
            if (norm == word)
                return std::string(unit);
    return "pz";
}

std::string tidyImportText(std::string_view raw, std::size_t maxLength)
{
    std::string out;
    bool space = false;
    for (char c : raw) {
        auto u = static_cast<unsigned char>(c);
        // Each run of line breaks, tabs and spaces becomes one space, written only before the next
        // kept character, so none lead or trail; other control bytes and DEL are dropped without a
        // space, and "  Web\r\n\tdesign " gives "Web design".
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            space = true;
            continue;
        }
        if (u < 0x20 || u == 0x7F)
            continue;
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    // The length limit is applied by util::cutUtf16 after trimming.
    return util::cutUtf16(util::trim(out), maxLength);
}

std::string normalizeHeader(std::string_view header)
{
    // Lowercased and stripped of diacritics before a final ASCII lowercasing.
    std::string text = util::toLowerAscii(util::stripDiacritics(clients::lowerCase(util::trim(header))));
    std::string out;
    bool space = false;
    for (char c : text) {
        // Punctuation and whitespace runs fold into single inner spaces: "Prezzo unit. (CHF)"
        // gives "prezzo unit chf".
        if (c == '.' || c == '_' || c == '-' || c == '/' || c == '(' || c == ')' || c == ' ' || c == '\t' || c == '\n'
            || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}
