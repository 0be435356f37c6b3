#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protection/secure_buffer.h"
#include "core/util/result.h"

namespace fenira::protection {

// RFC 4648 section 4 Base64 (standard alphabet, '=' padding). Decoding is strict: wrong length, stray
// characters or non-zero pad bits give nullopt.
std::string bytesToB64(const void* data, std::size_t size);
inline std::string bytesToB64(const SecureBytes& bytes) { return bytesToB64(bytes.data(), bytes.size()); }
std::optional<std::vector<unsigned char>> b64ToBytes(std::string_view text);

SecureBytes randomSecureBytes(std::size_t size);

// PBKDF2-HMAC-SHA-256 over the UTF-8 secret, 256-bit output.
SecureBytes pbkdf2Sha256(const SecureText& secret, const std::vector<unsigned char>& salt, int iterations);

// AES-256-GCM with a 12-byte IV; the 16-byte tag is appended to the ciphertext.
std::vector<unsigned char> aesGcmEncrypt(const SecureBytes& key, const std::vector<unsigned char>& iv,
    std::string_view plaintext, std::string_view aad = {});
// Error "auth_failed" on a wrong key, altered data, altered associated data or a truncated input.
Result<std::string> aesGcmDecrypt(const SecureBytes& key, const std::vector<unsigned char>& iv,
    const std::vector<unsigned char>& data, std::string_view aad = {});

// Derived keys of one operation (an unlock tries up to three copies that usually share one wrap), keyed by
// secret, salt and count, so a wrong password costs one derivation. Wiped when dropped.
class KdfCache {
public:
    SecureBytes derive(const SecureText& secret, const std::vector<unsigned char>& salt, int iterations);
    int derivations() const { return m_derivations; }

private:
    struct Entry {
        SecureText secret;
        std::vector<unsigned char> salt;
        int iterations = 0;
        SecureBytes key;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_derivations = 0;
};

}
