/*
 * Checks and formats CH and LI IBANs. Each entry point first compacts the input by removing white
 * space and converting it to ASCII upper case, then tests the 21-character shape, the mod-97 check
 * digits and, for QR-IBANs, the IID range. The problem functions turn these tests into a single
 * IbanProblem, checked in a fixed order.
 */
#include "core/qrbill/iban.h"

#include "core/qrbill/reference.h"
#include "core/util/text.h"

namespace fenira::qrbill {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool isUpperOrDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }

    bool chOrLiShape(const std::string& compact)
    {
        if (compact.size() != 21)
            return false;
        if (compact.compare(0, 2, "CH") != 0 && compact.compare(0, 2, "LI") != 0)
            return false;
        // Check digits and the institution identifier (IID) are digits in the Swiss and Liechtenstein IBAN.
        for (std::size_t i = 2; i < 9; ++i)
            if (!isDigit(compact[i]))
                return false;
        // The account part after the IID may hold upper-case letters as well as digits.
        for (std::size_t i = 9; i < compact.size(); ++i) {
            if (!isUpperOrDigit(compact[i]))
                return false;
        }
        return true;
    }

}

std::string compactIban(std::string_view iban) { return util::toUpperAscii(util::withoutWhiteSpace(iban)); }

bool ibanFormatOnly(std::string_view iban) { return chOrLiShape(compactIban(iban)); }

bool validIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
    if (!chOrLiShape(compact))
        return false;
    // Country code and check digits move to the end; letters count A = 10 ... Z = 35.
    std::string rearranged = compact.substr(4) + compact.substr(0, 4);
    // For example, "CH9300762011623852957" becomes "00762011623852957CH93"; the IBAN passes when
    // that number modulo 97 is 1.
    return detail::mod97(rearranged) == 1;
}

bool isQRIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
    // Only CH passes here, so an LI IBAN is never reported as a QR-IBAN.
    if (!chOrLiShape(compact) || compact.compare(0, 2, "CH") != 0)
        return false;
    int iid = 0;
    for (std::size_t i = 4; i < 9; ++i) {
        if (!isDigit(compact[i]))
            return false;
        iid = iid * 10 + (compact[i] - '0');
    }
    return iid >= 30000 && iid <= 31999;
}

std::optional<IbanProblem> qrIbanProblem(std::string_view qrIban)
{
    // An empty QR-IBAN yields no problem. A bad checksum is reported as Invalid before the QR
    // range is checked.
    if (compactIban(qrIban).empty())
        return std::nullopt;
    if (!validIBAN(qrIban))
        return IbanProblem::Invalid;
    if (!isQRIBAN(qrIban))
        return IbanProblem::NotQrIban;
    return std::nullopt;
}

std::optional<IbanProblem> ibanProblem(std::string_view iban)
{
    if (compactIban(iban).empty())
        return IbanProblem::Required;
    if (!ibanFormatOnly(iban))
        return IbanProblem::Format;
    if (!validIBAN(iban))
        return IbanProblem::Invalid;
    return std::nullopt;
}

std::optional<IbanProblem> profileIbanProblem(std::string_view iban, std::string_view qrIban)
{
    // A QR-IBAN problem takes precedence over one in the ordinary IBAN, and only the first problem
    // is returned.
    if (auto problem = qrIbanProblem(qrIban))
        return problem;
    return ibanProblem(iban);
}

std::string formatIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
    std::string out;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        // A space goes before every fourth character, so 21 characters print as five groups of
        // four and one of one; the input is not validated.
        if (i > 0 && i % 4 == 0)
            out.push_back(' ');
        out.push_back(compact[i]);
    }
    return out;
}

}
