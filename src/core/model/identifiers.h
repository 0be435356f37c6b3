#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenira::model {

// Up to 8 random base-36 characters followed by the last 4 base-36 digits of `nowMs`.
std::string uid(std::int64_t nowMs);

// The id of every new record: the device identifier, '-', and a uid; just the uid while the device
// identifier is not known (empty).
std::string uid2(std::string_view deviceId, std::int64_t nowMs);

// Manual journal entry id: "je-", the device identifier and '-' when known, the time in base 36, '-',
// 5 random base-36 characters.
std::string jeId(std::string_view deviceId, std::int64_t nowMs);

// Id for a service normalised without one: "svc_", the time in base 36, 4 random base-36 characters.
std::string svcId(std::int64_t nowMs);

// Facts that name this machine and stay the same across reboots and kernel updates.
struct MachineFacts {
    std::string hostName;
    std::string platform; // "linux"
    std::string architecture; // "x86_64"
    std::string osRelease; // PRETTY_NAME of os-release (never the kernel version)
};
MachineFacts readMachineFacts();

// The first 32 hex digits of SHA-256 over the program's fixed label and the facts joined by '|'
// (empty facts left out).
std::string deviceIdFromFacts(const MachineFacts& facts);

bool isDeviceId(std::string_view text);

// The identifier of `.device` in the data directory, or the one the facts give; writes nothing (the support
// commands look at a data folder without changing it).
std::string readDeviceId(const std::filesystem::path& dataDirectory, const MachineFacts& facts);

// Reads `.device` in the data directory; when missing or malformed, makes the identifier from the facts
// and writes it. Derived from stable facts, so a failed write yields the same identifier next time.
std::string loadOrCreateDeviceId(const std::filesystem::path& dataDirectory, const MachineFacts& facts);

}
