/*
 * Holds secret bytes in a vector and cleanses them with OPENSSL_cleanse before that memory is
 * released or replaced: on destruction, on assignment and on an explicit wipe. A move leaves the
 * source empty, and equality compares lengths first, then the contents in constant time.
 */
#include "core/protection/secure_buffer.h"

#include <cstring>

#include <openssl/crypto.h>

namespace fenira::protection {

SecureBytes::SecureBytes(std::size_t size)
    : m_bytes(size)
{
}

SecureBytes::SecureBytes(const void* data, std::size_t size)
    : m_bytes(size)
{
    // A zero size skips memcpy, so a null data pointer with size 0 is accepted.
    if (size)
        std::memcpy(m_bytes.data(), data, size);
}

SecureBytes::SecureBytes(const SecureBytes& other)
    : m_bytes(other.m_bytes)
{
}

SecureBytes& SecureBytes::operator=(const SecureBytes& other)
{
    if (this != &other) {
        // The old contents are cleansed first, because assignment may reuse or free that memory
        // without clearing it.
        wipe();
        m_bytes = other.m_bytes;
    }
    return *this;
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SecureBytes::~SecureBytes() { wipe(); }

void SecureBytes::wipe()
{
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

bool SecureBytes::operator==(const SecureBytes& other) const
{
    return m_bytes.size() == other.m_bytes.size()
        && (m_bytes.empty() || CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), m_bytes.size()) == 0);
}

}
