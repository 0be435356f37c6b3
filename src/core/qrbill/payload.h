#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

// The Swiss QR-bill data string (Swiss Payments Code, version 0200; SIX Swiss Implementation Guidelines for the
// QR-bill 2.3) and the rules for when an invoice carries one.
namespace fenira::qrbill {

// The account billed: with the QR-bill wanted (includeQR not false, or no invoice) qrIban else iban; without it
// iban else qrIban; "" when neither. Pass a null `invoice` for "no invoice".
std::string billingIban(const Json& config, const Json& invoice);

// status 'paid' and not a credit note.
bool invoiceIsSettled(const Json& invoice);

// References rest on model::invoiceRefNumber (the number frozen at issue, else the number).

// False only when includeSeal is false.
bool invoiceUsesSeal(const Json& invoice);

// Whether the invoice gets a payment part: not for a total of zero or below (the standard admits 0.01 to
// 999999999.99), a missing invoice, a credit note, a paid invoice, a profile without IBAN, or includeQR false.
bool invoiceUsesQRBill(const Json& invoice, const Json& config);

// The 31-line data string (LF between lines, none after the last). `client` is the client the document uses
// (its frozen snapshot); `lang` the document language, which only the message line depends on. Fields are cut
// to their limits by character and never transliterated; the validator reports characters SIX does not allow.
// Call it only when invoiceUsesQRBill is true: it does not repeat those checks.
std::string buildQRBillPayload(const Json& invoice, const Json& config, const Json& client, std::string_view lang);

}
