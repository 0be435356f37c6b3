#include <iostream>
#include <iterator>
#include <regex>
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

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // URLSearchParams decoding: '+' is a space, broken escapes stay as written.
    std::string formDecode(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
                && hexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // What a visitor pastes, reduced to the seal text: a leading label is dropped and a verifier address gives
    // its `p` parameter, its short code or (for a compact seal) the address itself.
    std::string normaliseInput(std::string_view input)
    {
        std::string text = util::trim(input);
        static const std::regex label(
            R"(^(verification code|codice|sigillo|codigo|code|seal)\s*[:\-]\s*)", std::regex::icase);
        std::smatch match;
        if (std::regex_search(text, match, label))
            text = util::trim(text.substr(static_cast<std::size_t>(match.length(0))));
        static const std::regex scheme(R"(^https?://)", std::regex::icase);
        static const std::regex bareHost(R"(^[a-z0-9.-]+\.[a-z]{2,}/)", std::regex::icase);
        bool hasScheme = std::regex_search(text, scheme);
        if (!hasScheme && !std::regex_search(text, bareHost))
            return text;
        std::string url = hasScheme ? text : "https://" + text;
        std::size_t hostStart = url.find("://") + 3;
        std::size_t hostEnd = url.find_first_of("/?#", hostStart);
        if (hostEnd == hostStart || url.find_first_of(" \t\r\n", hostStart) < hostEnd)
            return text;
        std::string rest = hostEnd == std::string::npos ? "/" : url.substr(hostEnd);
        rest = rest.substr(0, rest.find('#'));
        std::size_t question = rest.find('?');
        std::string path = rest.substr(0, question);
        if (path.empty())
            path = "/";
        std::string_view query
            = question == std::string::npos ? std::string_view() : std::string_view(rest).substr(question + 1);
        while (!query.empty()) {
            std::size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            std::size_t eq = pair.find('=');
            if (formDecode(pair.substr(0, eq)) == "p")
                return util::trim(eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1)));
            if (amp == std::string_view::npos)
                break;
            query = query.substr(amp + 1);
        }
        static const std::regex codePath(R"(^/c/([0-9a-f-]{8,14})/?$)", std::regex::icase);
        if (std::regex_match(path, match, codePath))
            return match[1].str();
        static const std::regex compactPath(R"(^/v/[0-9a-v]{160,}/?$)", std::regex::icase);
        if (std::regex_match(path, compactPath))
            return url;
        return text;
    }

    // A printed short code typed by hand ("B0EE 5AB5", "FAT:B0EE-5AB5", O for 0): re-dashed, or empty.
    std::string bareShortCode(std::string_view text)
    {
        std::string compact;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
                continue;
            compact += c == 'O' || c == 'o' ? '0' : c == 'I' || c == 'l' ? '1' : c;
        }
        static const std::regex shape(
            R"(^(?:FAT:)?([0-9A-F]{4})-?([0-9A-F]{4})(?:-?([0-9A-F]{4}))?$)", std::regex::icase);
        std::smatch match;
        if (!std::regex_match(compact, match, shape))
            return {};
        std::string code = match[1].str() + "-" + match[2].str();
        if (match[3].matched)
            code += "-" + match[3].str();
        return util::toUpperAscii(code);
    }

    // A full bundle's Base64 may hold "/v/" by chance, so a text that names itself FAT1 or FAT2 is never compact.
    bool looksCompact(std::string_view text)
    {
        std::string upper = util::toUpperAscii(util::trim(text));
        if (upper.rfind("FAT1:", 0) == 0 || upper.rfind("FAT2:", 0) == 0)
            return false;
        if (upper.find("/V/") != std::string::npos)
            return true;
        if (upper.size() < 160)
            return false;
        for (char c : upper)
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V')))
                return false;
        return true;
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
    std::string text = normaliseInput(input);

    Json verdict = Json::object();
    if (text.empty()) {
        // An address whose seal parameter is empty.
        verdict["valid"] = false;
        verdict["kind"] = "full";
        verdict["reason"] = "bad_format";
    } else if (std::string code = bareShortCode(text); !code.empty()) {
        // A short code alone proves nothing: only the issuer's archive can resolve it.
        verdict["valid"] = false;
        verdict["kind"] = "short_code";
        verdict["reason"] = "short_code_only";
        verdict["shortCode"] = code;
    } else if (looksCompact(text)) {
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
