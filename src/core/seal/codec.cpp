// Byte encodings of the seal: Base64, Base64url, base32hex, raw DEFLATE, URL component escaping, UTF-8 cuts.
#include <array>
#include <cstring>

#include <zlib.h>

#include "core/seal/seal.h"

namespace fenira::seal {

namespace {

    // Each alphabet's index is the symbol's value: 0..63 for the two Base64 tables, 0..31 for
    // base32hex.
    constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    constexpr char kB32Hex[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

    // Packs each full group of three bytes into 24 bits and emits four 6-bit indices. A tail of
    // one or two bytes gives two or three symbols, with "=" padding only when `pad` is set.
    std::string encode64(const Bytes& bytes, const char* alphabet, bool pad)
    {
        std::string out;
        // The padded length, ceil(n ÷ 3) × 4, is an upper bound for both the padded and unpadded
        // forms.
        out.reserve((bytes.size() + 2) / 3 * 4);
        std::size_t i = 0;
        for (; i + 3 <= bytes.size(); i += 3) {
            unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += alphabet[(v >> 6) & 63];
            out += alphabet[v & 63];
        }
        std::size_t rest = bytes.size() - i;
        if (rest == 1) {
            // One leftover byte carries 8 bits, enough for two symbols: 6 bits, then 2 bits
            // followed by four zero bits.
            unsigned v = bytes[i] << 16;
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            if (pad)
                out += "==";
        } else if (rest == 2) {
            unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += alphabet[(v >> 6) & 63];
            if (pad)
                out += '=';
        }
        return out;
    }

    // Padding optional (as atob and the JWK readers accept it); a lone trailing character is refused.
    std::optional<Bytes> decode64(std::string_view text, const char* alphabet, bool skipSpace)
    {
        // The reverse table is rebuilt on each call. Bytes outside the alphabet stay -1 and make
        // the decode fail.
        std::array<int, 256> table {};
        table.fill(-1);
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = i;
        Bytes out;
        out.reserve(text.size() * 3 / 4);
        unsigned acc = 0;
        int bits = 0;
        std::size_t symbols = 0;
        std::size_t padding = 0;
        for (char c : text) {
            // Whitespace is skipped only for plain Base64; the url variant refuses it like any
            // other foreign character.
            if (skipSpace && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'))
                continue;
            if (c == '=') {
                ++padding;
                continue;
            }
            // Once "=" has been seen, any further symbol refuses the input.
            if (padding > 0)
                return std::nullopt;
            int v = table[static_cast<unsigned char>(c)];
            if (v < 0)
                return std::nullopt;
            ++symbols;
            // Six bits go in per symbol and a byte comes out whenever at least 8 are held. At most
            // 13 bits are ever live, so high bits that wrap off `acc` are never read.
            acc = (acc << 6) | static_cast<unsigned>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
            }
        }
        // For example, two symbols and two "=" make four and give one byte. Two symbols and one
        // "=" make three and are refused.
        if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0))
            return std::nullopt;
        return out;
    }

}

std::string base64Encode(const Bytes& bytes) { return encode64(bytes, kB64, true); }
std::optional<Bytes> base64Decode(std::string_view text) { return decode64(text, kB64, true); }
std::string base64UrlEncode(const Bytes& bytes) { return encode64(bytes, kB64Url, false); }
std::optional<Bytes> base64UrlDecode(std::string_view text) { return decode64(text, kB64Url, false); }

std::string base32HexEncode(const Bytes& bytes)
{
    std::string out;
    // ceil(n × 8 ÷ 5) symbols, with no padding characters.
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += kB32Hex[(acc >> bits) & 31];
        }
    }
    // The remaining 1..4 bits are filled with zeros on the right. One byte gives 8 bits: one
    // symbol from the top 5, then the last 3 shifted left by 2.
    if (bits > 0)
        out += kB32Hex[(acc << (5 - bits)) & 31];
    return out;
}

std::optional<Bytes> base32HexDecode(std::string_view text)
{
    Bytes out;
    out.reserve(text.size() * 5 / 8);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        // Only upper-case symbols are accepted; lower case fails like any foreign character.
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'V')
            v = c - 'A' + 10;
        if (v < 0)
            return std::nullopt;
        // The mask keeps the accumulator small. At most 12 bits are live, so 16 are enough.
        acc = ((acc << 5) | static_cast<unsigned>(v)) & 0xFFFF;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

Bytes deflateRaw(std::string_view data)
{
    z_stream stream {};
    // A negative window size of 15 makes zlib write raw DEFLATE, with no zlib header or checksum.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound sizes the buffer so that a single Z_FINISH call can finish the whole stream.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};
    return out;
}

std::optional<std::string> inflateRaw(const Bytes& data, std::size_t limit)
{
    z_stream stream {};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    std::string out;
    std::array<unsigned char, 16384> chunk {};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR, Z_DATA_ERROR and the other codes all count as failure.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        std::size_t produced = chunk.size() - stream.avail_out;
        // Checked per chunk, so a deflate bomb never costs more than the limit plus one chunk.
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(reinterpret_cast<const char*>(chunk.data()), produced);
        // Without this check, input that ends before the final block would loop forever, producing
        // nothing.
        if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
            inflateEnd(&stream); // truncated stream
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    return out;
}

std::string encodeUriComponent(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || std::strchr("-_.!~*'()", c) != nullptr;
        // The `c != 0` test is needed because strchr also matches the string's terminator, which
        // would keep a NUL byte.
        if (keep && c != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Every other byte becomes two upper-case hex digits, e.g. a space gives "%20". A
            // multi-byte UTF-8 character is escaped byte by byte.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string cutUtf8Bytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    // Bytes of the form 10xxxxxx continue a sequence, so the cut backs off over them.
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80)
        --end;
    // A lead byte left at the end starts a sequence that no longer fits whole.
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0)
        --end;
    // The cut was at a boundary after all: keep the complete sequence that ended at the limit.
    if (end < maxBytes && end > 0) {
        // E.g. for bytes 61 C3 A9 62 with maxBytes 3, `end` backs off to 1. The lead C3 needs
        // length 2, and 1 + 2 ≤ 3, so the two-byte character is kept. With maxBytes 2 it is
        // dropped.
        unsigned char lead = static_cast<unsigned char>(text[end]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end + length <= maxBytes)
            end += length;
    }
    return std::string(text.substr(0, end));
}

}
