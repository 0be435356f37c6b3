#pragma once

#include <cstdint>
#include <string>

namespace fenira::util {

// Cryptographically strong random bytes (OpenSSL); the source of every identifier and salt.
void randomBytes(void* buffer, std::size_t length);

// `count` random characters of 0-9a-z.
std::string randomBase36(std::size_t count);

// Base-36 digits of a non-negative integer, lower case.
std::string toBase36(std::uint64_t value);

// Lower-case hexadecimal of bytes.
std::string toHex(const void* bytes, std::size_t length);

}
