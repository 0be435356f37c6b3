#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The Swiss bank directory: institution identifier (IID, IBAN characters 5-9) to bank name and head-office BIC,
// generated from the SIX Bank Master by scripts/gen-banks-ch. QR-IIDs (30000-31999) resolve like ordinary IIDs.
namespace fenira::qrbill {

struct Bank {
    int iid = 0;
    std::string name;
    // The head office's BIC; "" when the directory lists none.
    std::string bic;
};

// The bank of a CH or LI IBAN (white space and case ignored); nullopt for another country, a wrong length or
// an IID the directory does not list.
std::optional<Bank> bankFromIban(std::string_view iban);

// Number of entries of the directory.
std::size_t banksCount();

namespace detail {

    struct BankEntry {
        int iid;
        std::string_view name;
        std::string_view bic;
    };

    // The generated table, sorted by IID (banks_ch_data.cpp).
    std::span<const BankEntry> banksTable();
    // The "valid on" date of the Bank Master the table was generated from.
    std::string_view banksValidOn();

}

}
