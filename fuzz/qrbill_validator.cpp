// links: fenira_core_qrbill
// libFuzzer target for the QR-bill data-string validator and the IBAN and bank lookups that read typed text.
// Any input must give a result without crashing, and a payload that validates must have the SIX shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/qrbill/qrbill.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = fenira::qrbill::validateQRBillPayload(text);
    if (result.ok != result.errors.empty())
        std::abort();
    if (result.ok && !text.starts_with("SPC"))
        std::abort();

    auto bank = fenira::qrbill::bankFromIban(text);
    if (bank && !fenira::qrbill::ibanFormatOnly(text))
        std::abort();
    if (fenira::qrbill::validIBAN(text) && !fenira::qrbill::ibanFormatOnly(text))
        std::abort();
    if (fenira::qrbill::isQRIBAN(text) && !fenira::qrbill::ibanFormatOnly(text))
        std::abort();
    (void)fenira::qrbill::generateScorReference(text);
    (void)fenira::qrbill::generateQRRReference(text);
    return 0;
}
