/*
 * Supplies fresh Json copies of one creditor, one debtor and one invoice, and the golden QRR data
 * string those three give in Italian, for the payload and validator tests. The golden lines come
 * as a plain vector, so tests patch entries by index (data-string line minus one) and then join
 * them.
 */
#pragma once

#include <string>
#include <vector>

#include "core/util/json.h"

// Shared records of the QR-bill tests: a Ticino business with a QR-IBAN and an ordinary IBAN.
namespace qrbill_test {

inline fenira::Json config()
{
    // Both IBANs are present, so payloads default to QRR; tests blank qrIban to get SCOR.
    return fenira::Json { { "name", "Muster Consulting Sagl" }, { "street", "Via Nassa" }, { "number", "5" },
        { "zip", "6900" }, { "city", "Lugano" }, { "country", "CH" }, { "iban", "CH9300762011623852957" },
        { "qrIban", "CH4431999123000889012" }, { "currency", "CHF" }, { "vatRate", 8.1 } };
}

inline fenira::Json client()
{
    return fenira::Json { { "name", "Rossi SA" }, { "street", "Via Cantonale" }, { "number", "12" }, { "zip", "6500" },
        { "city", "Bellinzona" }, { "country", "CH" } };
}

inline fenira::Json invoice()
{
    // One item of 1000 at 8.1 percent VAT gives the golden 1081.00. number and _issuedNumber
    // match, so the reference derives from F-2026-0007.
    return fenira::Json { { "kind", "invoice" }, { "number", "F-2026-0007" }, { "_issuedNumber", "F-2026-0007" },
        { "status", "open" }, { "vatRate", 8.1 },
        { "items",
            fenira::Json::array(
                { { { "description", "Consulenza" }, { "qty", 1 }, { "price", 1000 }, { "vatRate", 8.1 } } }) } };
}

inline std::string join(const std::vector<std::string>& lines)
{
    // Puts a line feed between entries and none after the last, as the built payload has none.
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// The data string of invoice() for config() and client(), in Italian.
inline std::vector<std::string> goldenQrrLines()
{
    return { "SPC", "0200", "1", "CH4431999123000889012", "S", "Muster Consulting Sagl", "Via Nassa", "5", "6900",
        "Lugano", "CH", "", "", "", "", "", "", "", "1081.00", "CHF", "S", "Rossi SA", "Via Cantonale", "12", "6500",
        "Bellinzona", "CH", "QRR", "000000000000000000202600076", "Fattura F-2026-0007", "EPD" };
}

}
