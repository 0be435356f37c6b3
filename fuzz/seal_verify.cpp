// links: fenira_core_seal
// libFuzzer target for both seal verifiers: any text, as a full bundle, a verifier URL or a compact package, must
// end in a result (never a crash, an exception or an unbounded inflate), and a success must carry a hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/seal/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fenira::seal::VerifyResult full = fenira::seal::verify(text);
    if (full.ok && full.hash.size() != 64)
        std::abort();
    if (!full.ok && full.reason.empty())
        std::abort();
    fenira::seal::CompactResult compact = fenira::seal::verifyCompact(text);
    if (compact.ok != compact.error.empty())
        std::abort();
    // The same bytes as a deflated bundle exercise the JSON and key checks behind the decoder.
    fenira::seal::Bytes bytes(data, data + size);
    fenira::seal::verify("FAT2:" + fenira::seal::base64Encode(fenira::seal::deflateRaw(text)));
    fenira::seal::verify("FAT1:" + fenira::seal::base64Encode(bytes));
    return 0;
}
