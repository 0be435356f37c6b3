#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

// Checks a QR-bill data string against the SIX Swiss Payments Code rules (version 0200) before it is shown or
// printed. Conservative: reports only what is unambiguously invalid. Pure, no side effects.
namespace fenira::qrbill {

struct QRBillError {
    // Stable code of the rule that failed ("lines", "iban", "amount", ...), for code that reacts to a rule.
    std::string code;
    // Diagnostic English text (not translated; shown only inside the translated warnings).
    std::string message;
};

struct QRBillValidation {
    bool ok = true;
    // In the order of the checks.
    std::vector<QRBillError> errors;
};

QRBillValidation validateQRBillPayload(std::string_view payload);

// The record form {ok, errors: [message, ...]}.
Json validationToJson(const QRBillValidation& result);

}
