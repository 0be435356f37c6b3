/*
 * Parses, formats and checks phone numbers, keeping the country dial code apart from the local
 * digits. A dial code picks a digit mask from phoneMask. That mask drives the placeholder, the
 * spacing of the local digits and, through maskDigits, how many digits input may hold.
 * parsePhoneParts and formatPhoneInput split free text into dial code and local digits, falling
 * back to 41 when no listed code is found. phoneValue joins the two back into "+dial local", and
 * formatSwissPhone only accepts numbers that resolve to nine Swiss national digits.
 */
#include <algorithm>

#include "core/clients/clients.h"
#include "core/clients/detail.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace {

    // Country and dial code pairs. isPhoneDial accepts only the dial codes listed here, and
    // longestDial recognises prefixes only from them.
    constexpr PhoneDial DIALS[] = {
        { "CH", "41" },
        { "DE", "49" },
        { "IT", "39" },
        { "FR", "33" },
        { "AT", "43" },
        { "BE", "32" },
        { "BG", "359" },
        { "CY", "357" },
        { "CZ", "420" },
        { "DK", "45" },
        { "EE", "372" },
        { "ES", "34" },
        { "FI", "358" },
        { "GB", "44" },
        { "GR", "30" },
        { "HR", "385" },
        { "HU", "36" },
        { "IE", "353" },
        { "IS", "354" },
        { "LI", "423" },
        { "LT", "370" },
        { "LU", "352" },
        { "LV", "371" },
        { "MT", "356" },
        { "NL", "31" },
        { "NO", "47" },
        { "PL", "48" },
        { "PT", "351" },
        { "RO", "40" },
        { "SE", "46" },
        { "SI", "386" },
        { "SK", "421" },
    };

    // Group sizes of the local number in digits. Their sum is the most local digits input keeps,
    // e.g. 2+3+2+2 = 9 for CH.
    constexpr int MASK_CH[] = { 2, 3, 2, 2 };
    constexpr int MASK_LI[] = { 3, 2, 2, 2 };
    constexpr int MASK_DE[] = { 3, 4, 4 };
    constexpr int MASK_IT[] = { 3, 3, 4 };
    constexpr int MASK_FR[] = { 1, 2, 2, 2, 2 };
    constexpr int MASK_GB[] = { 4, 3, 3 };
    constexpr int MASK_OTHER[] = { 3, 3, 4 };

    // The longest dial code of the list that starts `digits`.
    std::optional<std::string_view> longestDial(std::string_view digits)
    {
        // If two listed codes both prefix the digits, the longer one wins; with no match the
        // result is empty.
        std::optional<std::string_view> best;
        for (const auto& entry : DIALS)
            if (digits.starts_with(entry.dial) && (!best || entry.dial.size() > best->size()))
                best = entry.dial;
        return best;
    }

    // Sum of the mask's groups: 9 for 41, 423 and 33; 11 for 49; 10 for 39, 44 and every unlisted
    // code.
    std::size_t maskDigits(std::string_view dial)
    {
        std::size_t sum = 0;
        for (int group : phoneMask(dial))
            sum += static_cast<std::size_t>(group);
        return sum;
    }

    // Italian numbers keep their leading 0 after +39 (02 ... is Milan); dropping it would dial another number.
    bool hasTrunkZero(std::string_view dial) { return dial != "39"; }

    // True for text starting with "+" or digits starting with "00", so "0041 79" counts as
    // international but "041 79" does not.
    bool startsInternational(std::string_view trimmed, std::string_view digits)
    {
        return trimmed.starts_with("+") || digits.starts_with("00");
    }

    // "+41 (0)79 ...": the trunk 0 in parentheses is never dialled after a country code; counting it would shift
    // every digit of the number.
    std::string withoutTrunkZero(std::string_view text)
    {
        return util::replaceAll(util::replaceAll(text, "(0)", ""), "( 0 )", "");
    }

}

std::span<const PhoneDial> phoneDials() { return DIALS; }

bool isPhoneDial(std::string_view dial)
{
    return std::any_of(std::begin(DIALS), std::end(DIALS), [&](const PhoneDial& entry) { return entry.dial == dial; });
}

// Codes without a mask of their own, such as 43 or 420, share the 3-3-4 mask.
std::span<const int> phoneMask(std::string_view dial)
{
    if (dial == "41")
        return MASK_CH;
    if (dial == "423")
        return MASK_LI;
    if (dial == "49")
        return MASK_DE;
    if (dial == "39")
        return MASK_IT;
    if (dial == "33")
        return MASK_FR;
    if (dial == "44")
        return MASK_GB;
    return MASK_OTHER;
}

// One "X" per digit, with groups split by a space: "41" gives "XX XXX XX XX".
std::string phonePlaceholder(std::string_view dial)
{
    std::string out;
    for (int group : phoneMask(dial)) {
        if (!out.empty())
            out += ' ';
        out.append(static_cast<std::size_t>(group), 'X');
    }
    return out;
}

PhoneParts parsePhoneParts(std::string_view text)
{
    std::string trimmed = util::trim(text);
    std::string digits = detail::digitsOf(trimmed);
    if (startsInternational(trimmed, digits)) {
        // The digits are read again after "(0)" is removed, because the first reading kept it:
        // "+41 (0)79 123 45 67" gives "41791234567", then dial 41 and local "791234567".
        digits = detail::digitsOf(withoutTrunkZero(trimmed));
        // Without a "+", the input began with "00", which is cut; "+00..." is cut too, so the code
        // lookup sees the bare code.
        if (!trimmed.starts_with("+"))
            digits.erase(0, 2);
        else if (digits.starts_with("00"))
            digits.erase(0, 2);
        if (auto dial = longestDial(digits))
            return { std::string(*dial), digits.substr(dial->size()) };
        // An international number with no listed code keeps all its digits as local digits under
        // 41.
        return { "41", digits };
    }
    // A national number drops its single leading 0: "079 123 45 67" gives {41, "791234567"}.
    // "00..." cannot reach this point, and a lone "0" stays as it is.
    if (digits.size() >= 2 && digits[0] == '0' && digits[1] != '0')
        return { "41", digits.substr(1) };
    return { "41", digits };
}

// Cuts the digits into the mask's groups and stops once the digits run out, so "7912" under 41
// gives "79 12". Digits beyond the mask's total are dropped.
std::string formatPhoneLocal(std::string_view digits, std::string_view dial)
{
    std::string out;
    std::size_t position = 0;
    for (int group : phoneMask(dial)) {
        if (position >= digits.size())
            break;
        if (!out.empty())
            out += ' ';
        out.append(digits.substr(position, static_cast<std::size_t>(group)));
        position += static_cast<std::size_t>(group);
    }
    return out;
}

// Everything but digits is dropped first; with no digit left the value is empty rather than a bare
// "+41 ".
std::string phoneValue(std::string_view dial, std::string_view localDigits)
{
    std::string digits = detail::digitsOf(localDigits);
    if (digits.empty())
        return "";
    return "+" + std::string(dial) + " " + formatPhoneLocal(digits, dial);
}

// Reformats a field while it is typed and returns the dial code, the kept digits, the text to show
// and the stored value. currentDial carries over between keystrokes, and one not in the list falls
// back to 41. Example: "0041 79 1" with current 49 gives dial 41, digits "791", display "79 1" and
// value "+41 79 1".
PhoneInput formatPhoneInput(std::string_view typed, std::string_view currentDial)
{
    std::string dial = isPhoneDial(currentDial) ? std::string(currentDial) : std::string("41");
    std::string trimmed = util::trim(typed);
    std::string digits = detail::digitsOf(trimmed);
    if (startsInternational(trimmed, digits)) {
        digits = detail::digitsOf(withoutTrunkZero(trimmed));
        // Both "+0041..." and "0041..." lose their "00" here.
        std::string international = digits.starts_with("00") ? digits.substr(2) : digits;
        // Only a recognised code switches the choice: a lone "+" typed first must not reset it to CH.
        if (auto recognised = longestDial(international)) {
            dial = std::string(*recognised);
            digits = international.substr(recognised->size());
        } else if (international.size() < 3) {
            // "+", "00", "+4": a prefix still being typed stays visible until it names a code.
            return { dial, "", trimmed, "" };
        } else {
            // Three or more digits with no listed code stay under the current dial and are cut to
            // its mask below.
            digits = international;
        }
    } else if (hasTrunkZero(dial)) {
        if (digits == "0") {
            // The national "0" typed first stays visible until the next digit shows it is no "00".
            return { dial, "", "0", "" };
        }
        // For every dial but 39, a leading national 0 is dropped ("079" becomes "79"); under 39
        // the 0 stays among the local digits.
        if (digits.size() >= 2 && digits[0] == '0' && digits[1] != '0')
            digits.erase(0, 1);
    }
    // Digits beyond the mask's total are cut, so a tenth digit typed under 41 is ignored.
    digits = digits.substr(0, maskDigits(dial));
    std::string display = formatPhoneLocal(digits, dial);
    return { dial, digits, display, phoneValue(dial, digits) };
}

// Gives "+41 XX XXX XX XX" or nullopt. "+41..." and "0041..." are read as Swiss; a national "0..."
// only with AssumeNational::Yes. Example: "079 123 45 67" with Yes gives "791234567", then "+41 79
// 123 45 67"; with No it gives nullopt.
std::optional<std::string> formatSwissPhone(std::string_view text, AssumeNational assumeNational)
{
    std::string trimmed = util::trim(text);
    std::string digits = detail::digitsOf(trimmed);
    std::string national;
    if (trimmed.starts_with("+") && digits.starts_with("41"))
        national = digits.substr(2);
    else if (!trimmed.starts_with("+") && digits.starts_with("0041"))
        national = digits.substr(4);
    else if (assumeNational == AssumeNational::Yes && !trimmed.starts_with("+") && digits.size() >= 2
        && digits[0] == '0' && digits[1] != '0')
        national = digits.substr(1);
    else
        return std::nullopt;
    // Exactly 9 national digits: cutting a longer number would print a wrong one.
    if (national.size() != 9)
        return std::nullopt;
    return "+41 " + formatPhoneLocal(national, "41");
}

}
