/*
 * Checks a QR-bill data string line by line and collects every broken rule rather than stopping at
 * the first. The payload is split into lines and handed to Checker, whose helpers read a line by
 * its 1-based number and append coded errors. validateQRBillPayload runs the checks in the
 * standard's order, and takeErrors moves the collected errors into the result. Only an empty
 * payload returns early; a short payload still goes through every check, with missing lines read
 * as empty. A final pass decodes the whole text as UTF-8 and reports the first character outside
 * the permitted ranges.
 */
#include "core/qrbill/validator.h"

#include <cstdint>

#include "core/util/text.h"

namespace fenira::qrbill {

namespace {

    // 31 lines are required; the two optional trailing lines (billing information, alternative
    // procedures) make 33 the most.
    constexpr std::size_t MIN_LINES = 31;
    constexpr std::size_t MAX_LINES = 33;

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

    bool allOf(std::string_view text, bool (*test)(char))
    {
        for (char c : text) {
            if (!test(c))
                return false;
        }
        return true;
    }

    bool isCountryCode(std::string_view text) { return text.size() == 2 && isUpper(text[0]) && isUpper(text[1]); }

    // Checks the shape only: 21 characters, CH or LI, two digit check characters, then upper-case
    // letters or digits. Lower case fails, since the builder compacts the account first.
    bool isIbanShape(std::string_view text)
    {
        if (text.size() != 21 || !(text.starts_with("CH") || text.starts_with("LI")))
            return false;
        if (!isDigit(text[2]) || !isDigit(text[3]))
            return false;
        return allOf(text.substr(4), [](char c) { return isDigit(c) || isUpper(c); });
    }

    // 1 to 9 digits, '.', 2 digits.
    bool isAmountShape(std::string_view text)
    {
        // A dot at position 1 to 9 means 1 to 9 integer digits, and a size of dot + 3 means
        // exactly two decimals. So "1000.00" passes, while ".50", "12.5" and "1234567890.00" fail.
        std::size_t dot = text.find('.');
        if (dot == std::string_view::npos || dot < 1 || dot > 9 || text.size() != dot + 3)
            return false;
        return allOf(text.substr(0, dot), isDigit) && allOf(text.substr(dot + 1), isDigit);
    }

    bool isScorShape(std::string_view text)
    {
        // 5 to 25 characters are "RF", two check digits and 1 to 21 further characters, the same
        // 21 that generateScorReference allows.
        if (text.size() < 5 || text.size() > 25 || !text.starts_with("RF") || !isDigit(text[2]) || !isDigit(text[3]))
            return false;
        return allOf(text.substr(4), [](char c) { return isDigit(c) || isUpper(c); });
    }

    // A trailing LF yields a final empty line, so "...EPD" followed by LF counts 32 lines. A CR is
    // dropped only before an LF, so a CR on the last line stays in it.
    std::vector<std::string> splitLines(std::string_view payload)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (true) {
            std::size_t end = payload.find('\n', start);
            std::string_view line
                = payload.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (end != std::string_view::npos && line.ends_with('\r'))
                line.remove_suffix(1);
            lines.emplace_back(line);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    // Decodes one UTF-8 character at `pos`; returns its code point (U+FFFD for a malformed sequence) and advances.
    char32_t nextCodePoint(std::string_view text, std::size_t& pos)
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char lead = byte(pos);
        // Length comes from the lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four. A continuation or otherwise invalid lead gets length 0.
        std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6         ? 2
            : (lead >> 4) == 0xE         ? 3
            : (lead >> 3) == 0x1E        ? 4
                                         : 0;
        // A bad lead or a sequence cut short by the end of the text advances one byte only, so the
        // scan resumes at the next byte.
        if (length == 0 || pos + length > text.size()) {
            ++pos;
            return 0xFFFD;
        }
        // Keeps only the payload bits of the lead byte; each continuation byte then adds 6 bits.
        char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(pos + i) & 0xC0) != 0x80) {
                ++pos;
                return 0xFFFD;
            }
            value = (value << 6) | (byte(pos + i) & 0x3F);
        }
        pos += length;
        return value;
    }

    // Used only to quote the offending character in the message; a malformed sequence decoded as
    // U+FFFD is quoted as that replacement character.
    std::string encodeUtf8(char32_t cp)
    {
        std::string out;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        return out;
    }

    bool isPermitted(char32_t cp)
    {
        // Compares code points, not bytes: "é" (U+00E9) takes two bytes in UTF-8 but falls in 0xA0
        // to 0xFF and passes. LF and CR are listed because the scan covers the whole payload.
        return cp == '\n' || cp == '\r' || (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF);
    }

    class Checker {
    public:
        explicit Checker(std::vector<std::string> lines)
            : m_lines(std::move(lines))
        {
        }

        // Line `number` (1-based); a missing line reads as empty so the later rules still run.
        const std::string& line(std::size_t number) const
        {
            static const std::string empty;
            // The numbers used are 1 or more; 0 would index before the first line. The static
            // empty string keeps the returned reference valid after the call.
            return number <= m_lines.size() ? m_lines[number - 1] : empty;
        }

        void fail(std::string code, std::string message)
        {
            m_errors.push_back({ std::move(code), std::move(message) });
        }

        void expectExact(std::size_t number, std::string_view wanted, std::string code)
        {
            // An exact comparison, so "SPC " with a trailing blank fails.
            if (line(number) != wanted)
                fail(std::move(code),
                    "line " + std::to_string(number) + " must be " + std::string(wanted) + ", got: " + line(number));
        }

        void expectLength(
            std::size_t number, std::string_view what, std::size_t max, bool required, const std::string& code)
        {
            const std::string& value = line(number);
            std::string label = "line " + std::to_string(number) + " " + std::string(what);
            // A required value of blanks only counts as missing, and the early return gives one
            // error per line. The length is counted untrimmed, in code points: a 71-character name
            // reports "too long (71, max 70)".
            if (required && util::trim(value).empty()) {
                fail(code, label + " is required");
                return;
            }
            std::size_t length = util::codePointCount(value);
            if (length > max)
                fail(code, label + " too long (" + std::to_string(length) + ", max " + std::to_string(max) + ")");
        }

        void expectCountry(std::size_t number, std::string_view what, const std::string& code)
        {
            if (!isCountryCode(line(number)))
                fail(code,
                    "line " + std::to_string(number) + " " + std::string(what)
                        + " must be two upper-case letters, got: " + line(number));
        }

        void expectEmpty(std::size_t number, std::string_view why, const std::string& code)
        {
            if (!line(number).empty())
                fail(code,
                    "line " + std::to_string(number) + " must be empty " + std::string(why) + ", got: " + line(number));
        }

        std::size_t lineCount() const { return m_lines.size(); }
        std::vector<QRBillError> takeErrors() { return std::move(m_errors); }

    private:
        std::vector<std::string> m_lines;
        std::vector<QRBillError> m_errors;
    };

}

QRBillValidation validateQRBillPayload(std::string_view payload)
{
    QRBillValidation result;
    // A payload of white space only also counts as empty and gets this single error without the
    // other checks.
    if (util::trim(payload).empty()) {
        result.ok = false;
        result.errors.push_back({ "empty", "payload is empty" });
        return result;
    }

    Checker check(splitLines(payload));
    std::size_t count = check.lineCount();

    // 2. Line count: 31 lines, plus up to two optional trailing lines (billing information, alternative procedures).
    if (count < MIN_LINES)
        check.fail("lines", "too few lines (" + std::to_string(count) + ", min 31)");
    else if (count > MAX_LINES)
        check.fail("lines", "too many lines (" + std::to_string(count) + ", max 33)");

    // 3. Header.
    check.expectExact(1, "SPC", "header");
    check.expectExact(2, "0200", "header");
    check.expectExact(3, "1", "header");

    // 4. Account: shape only, the check digits are the profile's business.
    if (!isIbanShape(check.line(4)))
        check.fail("iban", "line 4 invalid IBAN: " + check.line(4));

    // 5. Creditor, structured address.
    check.expectExact(5, "S", "creditor");
    // Street and building number are optional, while postal code and town are required, so a
    // structured address keeps what the bank needs.
    check.expectLength(6, "creditor name", 70, true, "creditor");
    check.expectLength(7, "creditor street", 70, false, "creditor");
    check.expectLength(8, "creditor building number", 16, false, "creditor");
    check.expectLength(9, "creditor postal code", 16, true, "creditor");
    check.expectLength(10, "creditor town", 35, true, "creditor");
    check.expectCountry(11, "creditor country", "creditor");

    // 6. Ultimate creditor: reserved for future use, must stay empty.
    for (std::size_t number = 12; number <= 18; ++number)
        check.expectEmpty(number, "(ultimate creditor)", "ultimate_creditor");

    // 7. Amount and currency. The standard admits 0.01 to 999999999.99; "0.00" asks the payer for nothing.
    const std::string& amount = check.line(19);
    // An empty amount is allowed because the payer types it, as the builder leaves it under an
    // instalment plan. The second test catches every spelling of zero, such as "0.00" and
    // "000.00".
    if (!amount.empty()) {
        if (!isAmountShape(amount))
            check.fail("amount", "line 19 invalid amount: " + amount);
        else if (amount.find_first_not_of("0.") == std::string::npos)
            check.fail("amount", "line 19 amount must be at least 0.01, got: " + amount);
    }
    if (check.line(20) != "CHF" && check.line(20) != "EUR")
        check.fail("currency", "line 20 currency must be CHF or EUR, got: " + check.line(20));

    // 8. Debtor.
    const std::string& debtorType = check.line(21);
    if (debtorType == "S") {
        check.expectLength(22, "debtor name", 70, true, "debtor");
        // A structured address without postal code and town cannot be delivered or checked by the bank.
        check.expectLength(25, "debtor postal code", 16, true, "debtor");
        check.expectLength(26, "debtor town", 35, true, "debtor");
        check.expectCountry(27, "debtor country", "debtor");
    } else if (debtorType.empty()) {
        for (std::size_t number = 22; number <= 27; ++number)
            check.expectEmpty(number, "without debtor", "debtor");
    } else if (debtorType != "K") {
        check.fail("debtor", "line 21 debtor address type must be empty, S or K, got: " + debtorType);
    }

    // 9. Reference (shape only; check digits are not verified here).
    const std::string& referenceType = check.line(28);
    const std::string& reference = check.line(29);
    // Only the length and the digits are checked; the check digit is not recomputed.
    if (referenceType == "QRR") {
        if (reference.size() != 27 || !allOf(reference, isDigit))
            check.fail("reference", "line 29 QR reference must be 27 digits, got: " + reference);
    } else if (referenceType == "SCOR") {
        if (!isScorShape(reference))
            check.fail("reference", "line 29 invalid creditor reference: " + reference);
    } else if (referenceType == "NON") {
        check.expectEmpty(29, "with NON", "reference");
    } else {
        check.fail("reference", "line 28 reference type must be QRR, SCOR or NON, got: " + referenceType);
    }

    // 10. Message, trailer, billing information.
    check.expectLength(30, "unstructured message", 140, false, "message");
    check.expectExact(31, "EPD", "trailer");
    if (count >= 32)
        check.expectLength(32, "billing information", 140, false, "billing_info");

    // 11. QR-IBAN and QR reference go together.
    const std::string& account = check.line(4);
    // The 21-character guard makes the five institution characters exist. Comparing them as text
    // orders like numbers once all five are digits, so "30500" lies inside the range and "32000"
    // outside.
    if (util::codePointCount(account) == 21) {
        bool qrIid = allOf(std::string_view(account).substr(4, 5), isDigit) && account.compare(4, 5, "30000") >= 0
            && account.compare(4, 5, "31999") <= 0;
        if (qrIid && referenceType != "QRR")
            check.fail("qr_iban_reference", "QR-IBAN requires QRR reference, got: " + referenceType);
        else if (!qrIid && referenceType == "QRR")
            check.fail("qr_iban_reference", "Non-QR-IBAN cannot use QRR reference");
    }

    // 12. Character set: only what is outside every permitted set is reported.
    for (std::size_t pos = 0; pos < payload.size();) {
        // Stops at the first character outside the permitted ranges, so at most one charset error
        // is reported.
        char32_t cp = nextCodePoint(payload, pos);
        if (!isPermitted(cp)) {
            check.fail("charset", "character outside the SIX Latin set: \"" + encodeUtf8(cp) + "\"");
            break;
        }
    }

    result.errors = check.takeErrors();
    // ok is derived from the error list alone, so any failed rule makes the result not ok.
    result.ok = result.errors.empty();
    return result;
}

// Only the messages are kept; the rule codes are dropped from the record form.
Json validationToJson(const QRBillValidation& result)
{
    Json errors = Json::array();
    for (const auto& error : result.errors)
        errors.push_back(error.message);
    return Json { { "ok", result.ok }, { "errors", std::move(errors) } };
}

}
