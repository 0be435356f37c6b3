#pragma once

#include <string>

// Builds Swiss IBANs with correct check digits for the tests, independently of the code under test:
// ISO 13616 check digits = 98 - (BBAN + "CH00" as digits) mod 97.
inline std::string makeSwissIban(const std::string& bban17)
{
    std::string rearranged = bban17 + "1217" + "00"; // C = 12, H = 17
    int remainder = 0;
    for (char c : rearranged)
        remainder = (remainder * 10 + (c - '0')) % 97;
    int check = 98 - remainder;
    return std::string("CH") + (check < 10 ? "0" : "") + std::to_string(check) + bban17;
}
