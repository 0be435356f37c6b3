#pragma once

#include <optional>
#include <string>
#include <string_view>

// IBAN checks for Swiss and Liechtenstein accounts (ISO 13616, mod 97-10 of ISO 7064). The one IBAN rule of the
// program: the profile, the client form's validator and the QR-bill all check here.
namespace fenira::qrbill {

// White space removed (ASCII and Unicode, as JavaScript's trim knows it), ASCII letters upper case.
std::string compactIban(std::string_view iban);

// The compact text is CH or LI, two check digits, the five-digit institution identifier and 12 letters or digits
// (21 characters); checksum not verified.
bool ibanFormatOnly(std::string_view iban);

// Format as ibanFormatOnly and the mod-97 remainder of the rearranged number is 1.
bool validIBAN(std::string_view iban);

// A Swiss IBAN whose institution identifier (characters 5-9) is 30000-31999. LI IBANs never are.
bool isQRIBAN(std::string_view iban);

// What is wrong with an account field of the profile.
enum class IbanProblem {
    Required, // the IBAN is empty
    Format, // not the shape of a CH or LI IBAN
    Invalid, // the shape is right but the check digits are not (or a QR-IBAN that is no IBAN at all)
    NotQrIban, // a valid IBAN in the QR-IBAN field whose institution identifier is no QR-IID
};
// The optional QR-IBAN field: nullopt when empty or a valid QR-IBAN.
std::optional<IbanProblem> qrIbanProblem(std::string_view qrIban);
// The required IBAN field: nullopt when a valid IBAN.
std::optional<IbanProblem> ibanProblem(std::string_view iban);
// Both, the QR-IBAN first: the first problem, or nullopt when both may be stored (compact, upper case).
std::optional<IbanProblem> profileIbanProblem(std::string_view iban, std::string_view qrIban);

// Compact, upper case, blank-separated groups of 4: "CH93 0076 2011 6238 5295 7".
std::string formatIBAN(std::string_view iban);

}
