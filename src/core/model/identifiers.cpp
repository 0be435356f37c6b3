/*
 * Generates record identifiers and a per-machine device identifier. The id builders join random
 * base-36 text with the current time in base 36, and uid2 and jeId prefix the device identifier
 * when one is known. The device identifier is a SHA-256 digest over a fixed label and machine
 * facts read from the hostname, uname and os-release. loadOrCreateDeviceId keeps the first valid
 * value in the data directory's .device file, while readDeviceId only reads that file.
 */
#include "core/model/identifiers.h"

#include <fstream>
#include <sstream>
#include <vector>

#include <openssl/sha.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/util/ids.h"
#include "core/util/text.h"

namespace fenira::model {

namespace {

    // Part of every device identifier: must never change between versions, or every device gets a new id.
    constexpr std::string_view DEVICE_LABEL = "fenira-device-v1";

    std::string osPrettyName()
    {
        for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
            std::ifstream file(path);
            std::string line;
            while (std::getline(file, line)) {
                // rfind from position 0 tests for a prefix; the next step cuts off the 12
                // characters of "PRETTY_NAME=".
                if (line.rfind("PRETTY_NAME=", 0) != 0)
                    continue;
                std::string value = line.substr(12);
                // Matching surrounding quotes are removed, so "\"Example OS\"" yields Example OS.
                // The first file that holds the key wins, and the second is read only otherwise.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                    && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                return value;
            }
        }
        return {};
    }

}

std::string uid(std::int64_t nowMs)
{
    std::string time = util::toBase36(static_cast<std::uint64_t>(nowMs < 0 ? 0 : nowMs));
    // Only the last 4 base-36 digits of the time are kept, and a shorter time such as 0 is kept
    // whole. Negative times count as 0.
    return util::randomBase36(8) + (time.size() > 4 ? time.substr(time.size() - 4) : time);
}

std::string uid2(std::string_view deviceId, std::int64_t nowMs)
{
    if (deviceId.empty())
        return uid(nowMs);
    return std::string(deviceId) + "-" + uid(nowMs);
}

std::string jeId(std::string_view deviceId, std::int64_t nowMs)
{
    std::string id = "je-";
    if (!deviceId.empty())
        id += std::string(deviceId) + "-";
    return id + util::toBase36(static_cast<std::uint64_t>(nowMs)) + "-" + util::randomBase36(5);
}

std::string svcId(std::int64_t nowMs)
{
    return "svc_" + util::toBase36(static_cast<std::uint64_t>(nowMs)) + util::randomBase36(4);
}

MachineFacts readMachineFacts()
{
    MachineFacts facts;
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when
    // truncated.
    if (gethostname(host, sizeof host - 1) == 0)
        facts.hostName = host;
    struct utsname names { };
    if (uname(&names) == 0) {
        // The kernel release from uname is never read, so kernel updates leave the facts
        // unchanged.
        facts.platform = util::toLowerAscii(names.sysname);
        facts.architecture = names.machine;
    }
    facts.osRelease = osPrettyName();
    return facts;
}

std::string deviceIdFromFacts(const MachineFacts& facts)
{
    std::string joined(DEVICE_LABEL);
    for (const std::string* part : { &facts.hostName, &facts.platform, &facts.architecture, &facts.osRelease }) {
        // A fact that could not be read adds neither text nor a '|' separator.
        if (part->empty())
            continue;
        joined += '|';
        joined += *part;
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    // Sixteen digest bytes give 32 hex digits, the length isDeviceId requires.
    return util::toHex(digest, 16);
}

bool isDeviceId(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

namespace {

    std::string storedDeviceId(const std::filesystem::path& path)
    {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        std::string stored = util::trim(content.str());
        // A missing, unreadable or malformed file reads as empty, which callers treat as no stored
        // id.
        return isDeviceId(stored) ? stored : std::string();
    }

}

std::string readDeviceId(const std::filesystem::path& dataDirectory, const MachineFacts& facts)
{
    std::string stored = storedDeviceId(dataDirectory / ".device");
    return stored.empty() ? deviceIdFromFacts(facts) : stored;
}

std::string loadOrCreateDeviceId(const std::filesystem::path& dataDirectory, const MachineFacts& facts)
{
    auto path = dataDirectory / ".device";
    if (std::string stored = storedDeviceId(path); !stored.empty())
        return stored;
    std::string id = deviceIdFromFacts(facts);
    std::error_code error;
    // Directory and write failures go unreported. The id is returned either way, and the next run
    // derives the same value from the same facts.
    std::filesystem::create_directories(dataDirectory, error);
    std::ofstream out(path, std::ios::trunc);
    out << id;
    return id;
}

}
