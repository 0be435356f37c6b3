// links: fenira_core_clients
// libFuzzer target for the client fields that read typed or pasted text: validators, phone, UID, country and
// the postal-code search. Any input must give a result without crashing, and the results must keep their shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clients/clients.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

using namespace fenira::clients;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

// True for empty text as well; only the ASCII digits 0 to 9 pass.
static bool onlyDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // Every validator runs for both countries; the results are thrown away, because only the
    // absence of a crash is checked.
    for (std::string_view name : validatorNames())
        for (const char* country : { "CH", "DE" })
            (void)runValidator(name, text, country);

    PhoneParts parts = parsePhoneParts(text);
    // Even for garbage the split must give a known dial code and a local part of digits only,
    // which may be empty.
    check(isPhoneDial(parts.dial) && onlyDigits(parts.local));

    PhoneInput input = formatPhoneInput(text, "41");
    check(isPhoneDial(input.dial) && onlyDigits(input.digits));
    // value is empty exactly when digits is; a non-empty value must parse back to the same dial
    // code and digits.
    check(input.value.empty() == input.digits.empty());
    if (!input.value.empty())
        check(parsePhoneParts(input.value) == (PhoneParts { input.dial, input.digits }));

    if (auto swiss = formatSwissPhone(text, AssumeNational::Yes))
        check(swiss->size() == 16 && swiss->starts_with("+41 "));

    std::string vat = normalizeVatNumber(text);
    // Both normalising and masking must be idempotent: applying either one to its own output
    // changes nothing.
    check(normalizeVatNumber(vat) == vat);
    std::string masked = formatVatInput(text);
    check(formatVatInput(masked) == masked);

    std::string country = getCountryValue("other", text);
    // Whatever the text, the country value is non-empty and at most three UTF-16 code units long.
    check(!country.empty() && fenira::util::utf16Length(country) <= 3);

    // The query is trimmed and folded the way the search is expected to, and each returned row
    // must start its zip with q or contain q in its placeKey.
    std::string q = fenira::util::foldForSearch(fenira::util::trim(text));
    auto found = searchZipCh(text);
    check(found.size() <= ZIP_SEARCH_LIMIT);
    for (const ZipChRow& row : found)
        check(row.zip.starts_with(q) || row.placeKey.find(q) != std::string_view::npos);
    return 0;
}
