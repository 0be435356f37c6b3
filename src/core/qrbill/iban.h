#pragma once

#include <optional>
#include <string>
#include <string_view>

// IBAN checks for Swiss and Liechtenstein accounts (ISO 13616, mod 97-10 of ISO 7064).
namespace fenira::qrbill {

// White space removed, ASCII letters upper case.
std::string compactIban(std::string_view iban);

// The compact text is CH or LI, two digits and 17 letters or digits (21 characters); checksum not verified.
bool ibanFormatOnly(std::string_view iban);

// Format as ibanFormatOnly and the mod-97 remainder of the rearranged number is 1.
bool validIBAN(std::string_view iban);

// A Swiss IBAN whose institution identifier (characters 5-9) is 30000-31999. LI IBANs never are.
bool isQRIBAN(std::string_view iban);

// Checks of the profile's account fields when the profile is saved: the first failure as the translation key
// of its error toast (toast.iban_invalid, toast.qriban_not_qr, toast.iban_required, toast.iban_format), or
// nullopt when both may be stored (compact, upper case). The QR-IBAN is optional; the IBAN is required.
std::optional<std::string> profileIbanError(std::string_view iban, std::string_view qrIban);

// Compact, upper case, blank-separated groups of 4: "CH93 0076 2011 6238 5295 7".
std::string formatIBAN(std::string_view iban);

}
