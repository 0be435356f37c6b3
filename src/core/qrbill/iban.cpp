#include "core/qrbill/iban.h"

#include "core/qrbill/reference.h"

namespace fenira::qrbill {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool isUpperOrDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }

    bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    bool chOrLiShape(const std::string& compact)
    {
        if (compact.size() != 21)
            return false;
        if (compact.compare(0, 2, "CH") != 0 && compact.compare(0, 2, "LI") != 0)
            return false;
        if (!isDigit(compact[2]) || !isDigit(compact[3]))
            return false;
        for (std::size_t i = 4; i < compact.size(); ++i) {
            if (!isUpperOrDigit(compact[i]))
                return false;
        }
        return true;
    }

}

std::string compactIban(std::string_view iban)
{
    std::string compact;
    compact.reserve(iban.size());
    for (char c : iban) {
        if (isWhiteSpace(c))
            continue;
        compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return compact;
}

bool ibanFormatOnly(std::string_view iban) { return chOrLiShape(compactIban(iban)); }

bool validIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
    if (!chOrLiShape(compact))
        return false;
    // Country code and check digits move to the end; letters count A = 10 ... Z = 35.
    std::string rearranged = compact.substr(4) + compact.substr(0, 4);
    return detail::mod97(rearranged) == 1;
}

bool isQRIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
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

std::optional<std::string> profileIbanError(std::string_view iban, std::string_view qrIban)
{
    if (!compactIban(qrIban).empty()) {
        if (!ibanFormatOnly(qrIban) || !validIBAN(qrIban))
            return "toast.iban_invalid";
        if (!isQRIBAN(qrIban))
            return "toast.qriban_not_qr";
    }
    if (compactIban(iban).empty())
        return "toast.iban_required";
    if (!ibanFormatOnly(iban))
        return "toast.iban_format";
    if (!validIBAN(iban))
        return "toast.iban_invalid";
    return std::nullopt;
}

std::string formatIBAN(std::string_view iban)
{
    std::string compact = compactIban(iban);
    std::string out;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            out.push_back(' ');
        out.push_back(compact[i]);
    }
    return out;
}

}
