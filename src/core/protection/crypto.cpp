/*
 * Base64 coding, PBKDF2 key derivation, AES-256-GCM sealing and a per-operation cache of derived
 * keys, all built on OpenSSL's EVP and PBKDF2 calls. Keys come from pbkdf2Sha256, either directly
 * or through KdfCache::derive. aesGcmEncrypt writes the ciphertext followed by a 16-byte tag, and
 * aesGcmDecrypt checks that tag before it returns any text. Each cipher call owns its own OpenSSL
 * context, so the only state the functions share is the cache's entries, which its mutex guards.
 */
#include "core/protection/crypto.h"

#include <array>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/util/ids.h"

namespace fenira::protection {

namespace {

    constexpr char B64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // The value of each Base64 character, -1 for anything else (padding included).
    constexpr std::array<signed char, 256> B64_VALUES = [] {
        std::array<signed char, 256> values {};
        values.fill(-1);
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(B64_ALPHABET[i])] = static_cast<signed char>(i);
        return values;
    }();

    // Frees the OpenSSL context on every return path, including the early failures in
    // aesGcmDecrypt.
    struct CipherContext {
        EVP_CIPHER_CTX* handle = EVP_CIPHER_CTX_new();
        ~CipherContext() { EVP_CIPHER_CTX_free(handle); }
    };

}

std::string bytesToB64(const void* data, std::size_t size)
{
    // Written into a buffer of the final size: vaults of megabytes pass through here at every save.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Sized for whole quads and pre-filled with '=', so the tail branches only write data
    // characters and the padding is already in place. For example, 5 bytes give 8 characters: the
    // loop writes the first quad, the two-byte tail writes three more, and one '=' is left.
    std::string out((size + 2) / 3 * 4, '=');
    char* at = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        at[0] = B64_ALPHABET[(value >> 18) & 63];
        at[1] = B64_ALPHABET[(value >> 12) & 63];
        at[2] = B64_ALPHABET[(value >> 6) & 63];
        at[3] = B64_ALPHABET[value & 63];
        at += 4;
    }
    // One leftover byte fills two characters and leaves two '='; two leftover bytes fill three and
    // leave one '='; with nothing left, nothing is written.
    if (size - i == 1) {
        unsigned value = bytes[i] << 16;
        at[0] = B64_ALPHABET[(value >> 18) & 63];
        at[1] = B64_ALPHABET[(value >> 12) & 63];
    } else if (size - i == 2) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8);
        at[0] = B64_ALPHABET[(value >> 18) & 63];
        at[1] = B64_ALPHABET[(value >> 12) & 63];
        at[2] = B64_ALPHABET[(value >> 6) & 63];
    }
    return out;
}

std::optional<std::vector<unsigned char>> b64ToBytes(std::string_view text)
{
    // Strict RFC 4648 section 4: whole quads, padding only at the end, no stray bits under the padding.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t quads = text.size() / 4;
    int pad = 0;
    // Padding is read from the last two characters only; a '=' anywhere else maps to -1 and is
    // rejected in the loops. For example, 8 characters ending "==" give 2 quads, pad 2 and 4
    // output bytes, with one whole quad decoded in the loop.
    if (quads > 0 && text.back() == '=')
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<unsigned char> out(quads * 3 - static_cast<std::size_t>(pad));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char* at = out.data();
    std::size_t whole = pad ? quads - 1 : quads;
    for (std::size_t q = 0; q < whole; ++q, in += 4) {
        int a = B64_VALUES[in[0]];
        int b = B64_VALUES[in[1]];
        int c = B64_VALUES[in[2]];
        int d = B64_VALUES[in[3]];
        // Any -1 among the four values makes the OR negative.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        unsigned value = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12)
            | (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        at[0] = static_cast<unsigned char>(value >> 16);
        at[1] = static_cast<unsigned char>(value >> 8);
        at[2] = static_cast<unsigned char>(value);
        at += 3;
    }
    if (pad) {
        int a = B64_VALUES[in[0]];
        int b = B64_VALUES[in[1]];
        // With two '=' the third character is padding and contributes nothing.
        int c = pad == 1 ? B64_VALUES[in[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        unsigned value
            = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) | (static_cast<unsigned>(c) << 6);
        at[0] = static_cast<unsigned char>(value >> 16);
        if (pad == 2) {
            // With one output byte the mask catches the low 4 bits of b left under the padding;
            // with two output bytes the 0xFF mask catches the low 2 bits of c. Either being set is
            // a non-canonical encoding and is refused.
            if (value & 0xFFFF)
                return std::nullopt;
        } else {
            at[1] = static_cast<unsigned char>(value >> 8);
            if (value & 0xFF)
                return std::nullopt;
        }
    }
    return out;
}

SecureBytes randomSecureBytes(std::size_t size)
{
    SecureBytes bytes(size);
    util::randomBytes(bytes.data(), size);
    return bytes;
}

SecureBytes pbkdf2Sha256(const SecureText& secret, const std::vector<unsigned char>& salt, int iterations)
{
    // 32 bytes is the AES-256 key size that the GCM functions take.
    SecureBytes key(32);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), static_cast<int>(secret.size()), salt.data(),
        static_cast<int>(salt.size()), iterations, EVP_sha256(), 32, key.data());
    return key;
}

std::vector<unsigned char> aesGcmEncrypt(
    const SecureBytes& key, const std::vector<unsigned char>& iv, std::string_view plaintext, std::string_view aad)
{
    CipherContext context;
    // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag goes right
    // after it.
    std::vector<unsigned char> out(plaintext.size() + 16);
    int length = 0;
    EVP_EncryptInit_ex(context.handle, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context.handle, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    EVP_EncryptInit_ex(context.handle, nullptr, nullptr, key.data(), iv.data());
    // Associated data is fed with a null output buffer: the tag authenticates it, but it is
    // neither encrypted nor stored.
    if (!aad.empty())
        EVP_EncryptUpdate(context.handle, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
            static_cast<int>(aad.size()));
    EVP_EncryptUpdate(context.handle, out.data(), &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
        static_cast<int>(plaintext.size()));
    int finalLength = 0;
    EVP_EncryptFinal_ex(context.handle, out.data() + length, &finalLength);
    EVP_CIPHER_CTX_ctrl(context.handle, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size());
    return out;
}

Result<std::string> aesGcmDecrypt(const SecureBytes& key, const std::vector<unsigned char>& iv,
    const std::vector<unsigned char>& data, std::string_view aad)
{
    // A wrong-size key, an empty IV or data too short to hold a tag get the same code and message
    // as a failed tag check, so callers see a single failure kind.
    if (key.size() != 32 || iv.empty() || data.size() < 16)
        return fail(ErrorCode::AuthFailed, "the data could not be decrypted");
    std::size_t cipherLength = data.size() - 16;
    CipherContext context;
    std::string out(cipherLength, '\0');
    int length = 0;
    bool ok = EVP_DecryptInit_ex(context.handle, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.handle, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1
        && EVP_DecryptInit_ex(context.handle, nullptr, nullptr, key.data(), iv.data()) == 1;
    if (ok && !aad.empty())
        ok = EVP_DecryptUpdate(context.handle, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                 static_cast<int>(aad.size()))
            == 1;
    if (ok)
        ok = EVP_DecryptUpdate(context.handle, reinterpret_cast<unsigned char*>(out.data()), &length, data.data(),
                 static_cast<int>(cipherLength))
            == 1;
    // The expected tag, which is the last 16 bytes of the input, must be set before the final
    // call, because that call is where GCM compares it. A mismatch fails the whole call, and the
    // decrypted bytes in `out` are not returned.
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(
                 context.handle, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(data.data() + cipherLength))
            == 1;
    int finalLength = 0;
    if (ok)
        ok = EVP_DecryptFinal_ex(context.handle, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength)
            == 1;
    if (!ok)
        return fail(ErrorCode::AuthFailed, "the data could not be decrypted");
    return out;
}

SecureBytes KdfCache::derive(const SecureText& secret, const std::vector<unsigned char>& salt, int iterations)
{
    // The lock covers both the lookup and the insertion, so two threads asking for the same key at
    // once derive it only once.
    std::lock_guard lock(m_mutex);
    // A linear scan: the iteration count, the salt and the secret must all match.
    for (const auto& entry : m_entries)
        if (entry.iterations == iterations && entry.salt == salt && entry.secret == secret)
            return entry.key;
    SecureBytes key = pbkdf2Sha256(secret, salt, iterations);
    // Counts only real derivations, not cache hits; this is what derivations() reports.
    ++m_derivations;
    m_entries.push_back({ secret, salt, iterations, key });
    return key;
}

}
