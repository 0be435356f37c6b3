#pragma once

#include <optional>
#include <string>
#include <string_view>

// Payment references of the QR-bill: the 27-digit QR reference (recursive modulo 10, SIX QR-bill implementation
// guidelines) and the ISO 11649 creditor reference, both derived from the document number.
namespace fenira::qrbill {

// Check digit ('0'-'9') of the recursive modulo-10 method over the digits of `digits` (other characters skipped).
char qrrChecksum(std::string_view digits);

// The digits of `number` ('0' when none), left-padded to 26 and cut to the last 26, plus the check digit.
std::string generateQRRReference(std::string_view number);

// "RF" + check digits + the number's letters and digits upper case; nullopt when that base is longer than 21
// characters (cutting would make long numbers collide).
std::optional<std::string> generateScorReference(std::string_view number);

// "00 00000 00000 00000 02026 00076": the first 2 characters, then groups of 5.
std::string formatRef(std::string_view reference);

// "RF44 F202 6000 7": groups of 4.
std::string formatScor(std::string_view reference);

namespace detail {

    // Remainder modulo 97 of the number written by `text`, letters counting A = 10 ... Z = 35 (ISO 7064 mod 97-10).
    // Characters other than digits and A-Z are skipped.
    int mod97(std::string_view text);

}

}
