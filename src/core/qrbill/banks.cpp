/*
 * Finds the bank of a CH or LI IBAN by reading the five IID digits that follow the check digits
 * and binary-searching the generated table, which must stay sorted by IID.
 */
#include "core/qrbill/banks.h"

#include <algorithm>

#include "core/qrbill/iban.h"

namespace fenira::qrbill {

std::optional<Bank> bankFromIban(std::string_view iban)
{
    std::string compact = compactIban(iban);
    if (!ibanFormatOnly(compact))
        return std::nullopt;
    int iid = 0;
    // For example, "CH9300762011623852957" has "00762" at characters 4 to 8, which gives IID 762.
    for (std::size_t i = 4; i < 9; ++i) {
        char c = compact[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        iid = iid * 10 + (c - '0');
    }
    auto table = detail::banksTable();
    auto found = std::lower_bound(
        table.begin(), table.end(), iid, [](const detail::BankEntry& entry, int wanted) { return entry.iid < wanted; });
    if (found == table.end() || found->iid != iid)
        return std::nullopt;
    return Bank { found->iid, std::string(found->name), std::string(found->bic) };
}

std::size_t banksCount() { return detail::banksTable().size(); }

}
