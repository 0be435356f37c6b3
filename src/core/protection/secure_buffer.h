#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fenira::protection {

// Bytes that are wiped (OPENSSL_cleanse) when dropped: keys, passwords and recovery keys live only here.
// WARNING: never copy the contents into a plain std::string; it would outlive the wipe.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size);
    SecureBytes(const void* data, std::size_t size);
    static SecureBytes fromText(std::string_view text) { return SecureBytes(text.data(), text.size()); }
    SecureBytes(const SecureBytes& other);
    SecureBytes& operator=(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::string_view view() const { return { reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size() }; }
    void wipe();
    bool operator==(const SecureBytes& other) const;

private:
    std::vector<unsigned char> m_bytes;
};

// Text secrets (a password, a recovery key) are SecureBytes of their UTF-8.
using SecureText = SecureBytes;

}
