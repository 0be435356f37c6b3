#include "core/protection/crypto.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/util/ids.h"

namespace fenira::protection {

namespace {

    constexpr char B64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int b64Value(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    struct CipherContext {
        EVP_CIPHER_CTX* handle = EVP_CIPHER_CTX_new();
        ~CipherContext() { EVP_CIPHER_CTX_free(handle); }
    };

}

std::string bytesToB64(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += B64_ALPHABET[(value >> 18) & 63];
        out += B64_ALPHABET[(value >> 12) & 63];
        out += B64_ALPHABET[(value >> 6) & 63];
        out += B64_ALPHABET[value & 63];
    }
    if (size - i == 1) {
        unsigned value = bytes[i] << 16;
        out += B64_ALPHABET[(value >> 18) & 63];
        out += B64_ALPHABET[(value >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += B64_ALPHABET[(value >> 18) & 63];
        out += B64_ALPHABET[(value >> 12) & 63];
        out += B64_ALPHABET[(value >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<unsigned char>> b64ToBytes(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last && text[i + 3] == '=')
            pad = text[i + 2] == '=' ? 2 : 1;
        int values[4];
        for (int j = 0; j < 4 - pad; ++j) {
            values[j] = b64Value(text[i + j]);
            if (values[j] < 0)
                return std::nullopt;
        }
        unsigned value = (values[0] << 18) | (values[1] << 12);
        if (pad < 2)
            value |= values[2] << 6;
        if (pad < 1)
            value |= values[3];
        out.push_back(static_cast<unsigned char>(value >> 16));
        if (pad == 2) {
            if (value & 0xFFFF)
                return std::nullopt;
        } else {
            out.push_back(static_cast<unsigned char>(value >> 8));
            if (pad == 1) {
                if (value & 0xFF)
                    return std::nullopt;
            } else {
                out.push_back(static_cast<unsigned char>(value));
            }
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
    SecureBytes key(32);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), static_cast<int>(secret.size()), salt.data(),
        static_cast<int>(salt.size()), iterations, EVP_sha256(), 32, key.data());
    return key;
}

std::vector<unsigned char> aesGcmEncrypt(
    const SecureBytes& key, const std::vector<unsigned char>& iv, std::string_view plaintext, std::string_view aad)
{
    CipherContext context;
    std::vector<unsigned char> out(plaintext.size() + 16);
    int length = 0;
    EVP_EncryptInit_ex(context.handle, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context.handle, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    EVP_EncryptInit_ex(context.handle, nullptr, nullptr, key.data(), iv.data());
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
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries)
        if (entry.iterations == iterations && entry.salt == salt && entry.secret == secret)
            return entry.key;
    SecureBytes key = pbkdf2Sha256(secret, salt, iterations);
    ++m_derivations;
    m_entries.push_back({ secret, salt, iterations, key });
    return key;
}

}
