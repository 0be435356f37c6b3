/*
 * Derives the two QR-bill payment references from a document number and regroups them for display.
 * The QR reference keeps only the digits, pads or cuts them to 26 and appends a recursive
 * modulo-10 check digit. The creditor reference keeps the letters and digits in upper case and
 * puts "RF" and two ISO 11649 check digits, computed through detail::mod97, in front. formatRef
 * and formatScor only regroup text and never verify it.
 */
#include "core/qrbill/reference.h"

namespace fenira::qrbill {

namespace {

    constexpr std::size_t QRR_BODY_DIGITS = 26;
    constexpr std::size_t SCOR_MAX_BASE = 21;

    // First row of the recursive modulo-10 table; every further row is the previous one rotated left by one.
    constexpr int MOD10_ROW0[10] = { 0, 9, 4, 6, 8, 2, 7, 1, 3, 5 };

    // Since row r of the table is row 0 rotated left r times, the entry at row carry, column digit
    // equals row 0 at (carry + digit) mod 10. Only the first row therefore needs storing.
    int mod10Next(int carry, int digit) { return MOD10_ROW0[(carry + digit) % 10]; }

    // Blanks are dropped first, so text that is already grouped is regrouped rather than spaced
    // twice. If the text is no longer than head, it comes back whole and the loop never runs.
    std::string grouped(std::string_view text, std::size_t head, std::size_t size)
    {
        std::string compact;
        for (char c : text) {
            if (c != ' ')
                compact.push_back(c);
        }
        std::string out = compact.substr(0, std::min(head, compact.size()));
        for (std::size_t i = head; i < compact.size(); i += size) {
            if (!out.empty())
                out.push_back(' ');
            out.append(compact, i, size);
        }
        return out;
    }

}

namespace detail {

    // Works left to right with the remainder kept below 97. A digit shifts it by 10, and a letter
    // shifts it by 100 and adds its two-digit value, so "RF00" appends 27, 15, 0, 0. Example: "12"
    // gives (1*10+2)%97 = 12.
    int mod97(std::string_view text)
    {
        int remainder = 0;
        for (char c : text) {
            if (c >= '0' && c <= '9') {
                remainder = (remainder * 10 + (c - '0')) % 97;
            } else if (c >= 'A' && c <= 'Z') {
                remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
            }
        }
        return remainder;
    }

}

char qrrChecksum(std::string_view digits)
{
    int carry = 0;
    for (char c : digits) {
        if (c >= '0' && c <= '9')
            carry = mod10Next(carry, c - '0');
    }
    // The % 10 turns a carry of 0 into the digit '0' rather than 10.
    return static_cast<char>('0' + (10 - carry) % 10);
}

std::string generateQRRReference(std::string_view number)
{
    std::string digits;
    for (char c : number) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    if (digits.empty())
        digits = "0";
    // Only the last 26 digits are kept: with 28 digits the first 2 are dropped. Shorter bodies are
    // left-padded with zeros, so "123" becomes 23 zeros followed by 123.
    if (digits.size() > QRR_BODY_DIGITS)
        digits = digits.substr(digits.size() - QRR_BODY_DIGITS);
    std::string body = std::string(QRR_BODY_DIGITS - digits.size(), '0') + digits;
    return body + qrrChecksum(body);
}

std::optional<std::string> generateScorReference(std::string_view number)
{
    std::string base;
    for (char c : number) {
        // Lower case is folded before the filter, so "f-2026" contributes "F2026"; blanks,
        // punctuation and non-ASCII bytes are dropped.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            base.push_back(c);
    }
    if (base.empty())
        base = "0";
    if (base.size() > SCOR_MAX_BASE)
        return std::nullopt;
    // With "RF00" moved to the end, the check is 98 minus the remainder, which lies between 1 and
    // 98. It is always written as two digits: a check of 5 becomes "05".
    int check = 98 - detail::mod97(base + "RF00");
    std::string reference = "RF";
    reference.push_back(static_cast<char>('0' + check / 10));
    reference.push_back(static_cast<char>('0' + check % 10));
    return reference + base;
}

std::string formatRef(std::string_view reference) { return grouped(reference, 2, 5); }

std::string formatScor(std::string_view reference) { return grouped(reference, 4, 4); }

}
