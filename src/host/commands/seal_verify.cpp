#include <iostream>
#include <iterator>
#include <string>

#include "core/seal/seal.h"
#include "core/util/util.h"
#include "host/commands.h"

// `fenira seal-verify`: the verdict of the public verifier page for one seal, as JSON. The page
// (web/verifier/seal-check.js) takes the same steps in the same order; tests/verifier holds both to one table.
namespace fenira::host {

namespace {

    constexpr std::size_t kMaxInputBytes = 1 << 20;

    int sealVerifyUsage()
    {
        std::cerr << "usage: fenira seal-verify < SEAL\n"
                     "  Reads a seal from standard input (the full text FAT2:/FAT1:, a verifier URL or the compact\n"
                     "  code) and prints the verdict as JSON. Exit codes: 0 valid, 1 invalid, 2 usage.\n";
        return 2;
    }

}

// Exit codes: 0 valid, 1 invalid (the reason in the JSON), 2 usage (arguments, or nothing on standard input).
int sealVerifyCommand(const CommandContext& context)
{
    if (!context.args.empty())
        return sealVerifyUsage();
    std::string input;
    char buffer[4096];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
        input.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
        if (input.size() > kMaxInputBytes) {
            std::cerr << "fenira seal-verify: input larger than 1 MB\n";
            return 2;
        }
    }
    if (util::trim(input).empty())
        return sealVerifyUsage();
    std::string text = seal::normaliseInput(input);

    Json verdict = Json::object();
    if (text.empty()) {
        // An address whose seal parameter is empty.
        verdict["valid"] = false;
        verdict["kind"] = "full";
        verdict["reason"] = "bad_format";
    } else if (auto code = seal::bareShortCode(text)) {
        // A short code alone proves nothing: only the issuer's archive can resolve it.
        verdict["valid"] = false;
        verdict["kind"] = "short_code";
        verdict["reason"] = "short_code_only";
        verdict["shortCode"] = *code;
    } else if (seal::looksCompact(text)) {
        seal::CompactResult result = seal::verifyCompact(text);
        verdict["valid"] = result.ok;
        verdict["kind"] = "compact";
        verdict["reason"] = result.ok ? Json(nullptr) : Json(result.error);
        if (result.ok) {
            verdict["shortCode"] = result.shortCode;
            verdict["keyFingerprint"] = result.keyFingerprint;
            verdict["document"] = result.datos;
        }
    } else {
        seal::VerifyResult result = seal::verify(text);
        verdict["valid"] = result.ok;
        verdict["kind"] = "full";
        verdict["reason"] = result.ok ? Json(nullptr) : Json(result.reason);
        if (result.ok) {
            verdict["shortCode"] = result.shortCode;
            verdict["keyFingerprint"] = result.keyFingerprint;
            verdict["hash"] = result.hash;
        }
        if (!result.data.is_null())
            verdict["document"] = result.data;
    }
    std::cout << util::jsonStringify(verdict) << "\n";
    return verdict["valid"].get<bool>() ? 0 : 1;
}

}
