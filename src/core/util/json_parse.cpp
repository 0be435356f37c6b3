#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <locale.h>

#include "core/util/json.h"

// The vault is read whole at every start and unlock, so this parser is on the path the user waits for. It accepts
// exactly what nlohmann's parser accepts and builds the same document (the tests compare both on tricky input and
// fuzz them against each other), but it is several times faster: each object's members are collected first and
// the object is built once at its final size, instead of growing member by member, strings are copied in runs,
// and numbers go through from_chars. It works with an explicit stack, so deep nesting cannot overflow the C++ one.
namespace fenira::util {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Length of the well-formed UTF-8 sequence at `at` (RFC 3629, section 4; no overlong forms, no surrogates,
    // nothing above U+10FFFF), or 0.
    int utf8SequenceLength(const unsigned char* at, const unsigned char* end)
    {
        auto in = [&](std::ptrdiff_t offset, unsigned char low, unsigned char high) {
            return at + offset < end && at[offset] >= low && at[offset] <= high;
        };
        unsigned char lead = at[0];
        if (lead >= 0xC2 && lead <= 0xDF)
            return in(1, 0x80, 0xBF) ? 2 : 0;
        if (lead == 0xE0)
            return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xED)
            return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xF0)
            return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (lead == 0xF4)
            return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    void appendUtf8(std::string& out, std::uint32_t codePoint)
    {
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (codePoint >> 18));
            out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }

    // strtod in the "C" locale, for the rare numbers from_chars reports out of range (underflow to zero or a
    // subnormal, overflow): the result then matches what strtod gives nlohmann's parser.
    double strtodC(const char* begin, const char* end)
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        std::string text(begin, end);
        return strtod_l(text.c_str(), nullptr, cLocale);
    }

    class Parser {
    public:
        explicit Parser(std::string_view text)
            : m_at(reinterpret_cast<const unsigned char*>(text.data()))
            , m_end(m_at + text.size())
        {
        }

        std::optional<Json> parse();

    private:
        struct Frame {
            bool object = false;
            std::size_t start = 0; // first member or element of this container on the shared stacks
            std::string key; // the member whose value is being read
        };

        void skipWhitespace()
        {
            while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
                ++m_at;
        }
        // nlohmann's lexer takes a NUL byte for the end of the input.
        bool atEnd() const { return m_at == m_end || *m_at == '\0'; }
        bool parseString(std::string& out);
        bool parseKey(std::string& key);
        bool parseNumber(Json& out);
        bool parseLiteral(std::string_view literal) const;
        bool readHex4(std::uint32_t& value);
        void addMember(Frame& frame, Json&& value);
        Json closeContainer(const Frame& frame);

        const unsigned char* m_at;
        const unsigned char* m_end;
        std::vector<Frame> m_frames;
        std::vector<Json> m_elements;
        std::vector<std::pair<std::string, Json>> m_members;
    };

    bool Parser::parseLiteral(std::string_view literal) const
    {
        return static_cast<std::size_t>(m_end - m_at) >= literal.size()
            && std::memcmp(m_at, literal.data(), literal.size()) == 0;
    }

    bool Parser::readHex4(std::uint32_t& value)
    {
        if (m_end - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = *m_at++;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // True when none of the eight bytes needs a look: no quote, backslash, control character or non-ASCII byte
    // ("Bit Twiddling Hacks", hasless and haszero; exact as a yes/no answer for the whole word).
    bool plainWord(const unsigned char* at)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        std::uint64_t quote = word ^ (ones * '"');
        std::uint64_t backslash = word ^ (ones * '\\');
        std::uint64_t special
            = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word;
        return (special & highs) == 0;
    }

    // At the opening quote. Plain runs (ASCII without quote, backslash or control characters, and well-formed
    // UTF-8) are copied in one piece; they are scanned a word at a time (a sealed vault is one string of
    // megabytes).
    bool Parser::parseString(std::string& out)
    {
        ++m_at;
        out.clear();
        const unsigned char* runStart = m_at;
        for (;;) {
            while (m_at != m_end) {
                while (m_end - m_at >= 8 && plainWord(m_at))
                    m_at += 8;
                if (m_at == m_end)
                    break;
                unsigned char c = *m_at;
                if (c < 0x80) {
                    if (c < 0x20 || c == '"' || c == '\\')
                        break;
                    ++m_at;
                    continue;
                }
                int length = utf8SequenceLength(m_at, m_end);
                if (length == 0)
                    return false;
                m_at += length;
            }
            if (m_at == m_end)
                return false;
            out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(m_at - runStart));
            unsigned char c = *m_at++;
            if (c == '"')
                return true;
            if (c != '\\' || m_at == m_end)
                return false;
            switch (*m_at++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t codePoint = 0;
                if (!readHex4(codePoint))
                    return false;
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low one (RFC 8259, section 7).
                    std::uint32_t low = 0;
                    if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                        return false;
                    m_at += 2;
                    if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, codePoint);
                break;
            }
            default:
                return false;
            }
            runStart = m_at;
        }
    }

    // A member name, the colon, and the whitespace before its value.
    bool Parser::parseKey(std::string& key)
    {
        if (m_at == m_end || *m_at != '"' || !parseString(key))
            return false;
        skipWhitespace();
        if (m_at == m_end || *m_at != ':')
            return false;
        ++m_at;
        skipWhitespace();
        return true;
    }

    // RFC 8259 section 6. Like nlohmann: a whole number is unsigned when not negative and within 64 bits, a
    // negative one is signed when within 64 bits, anything else (fraction, exponent, too large) is a double;
    // a double that overflows is an error.
    bool Parser::parseNumber(Json& out)
    {
        const unsigned char* start = m_at;
        bool negative = *m_at == '-';
        if (negative)
            ++m_at;
        if (m_at == m_end)
            return false;
        const unsigned char* digits = m_at;
        if (*m_at == '0') {
            ++m_at;
        } else if (*m_at >= '1' && *m_at <= '9') {
            while (m_at != m_end && isDigit(static_cast<char>(*m_at)))
                ++m_at;
        } else {
            return false;
        }
        const unsigned char* digitsEnd = m_at;
        bool whole = true;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (m_at == m_end || !isDigit(static_cast<char>(*m_at)))
                return false;
            while (m_at != m_end && isDigit(static_cast<char>(*m_at)))
                ++m_at;
            whole = false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !isDigit(static_cast<char>(*m_at)))
                return false;
            while (m_at != m_end && isDigit(static_cast<char>(*m_at)))
                ++m_at;
            whole = false;
        }
        if (whole) {
            std::uint64_t magnitude = 0;
            bool overflow = false;
            for (const unsigned char* d = digits; d != digitsEnd && !overflow; ++d) {
                auto digit = static_cast<std::uint64_t>(*d - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + digit;
            }
            constexpr std::uint64_t int64Limit = std::uint64_t(1) << 63;
            if (!overflow && !negative) {
                out = Json(magnitude);
                return true;
            }
            if (!overflow && magnitude <= int64Limit) {
                std::int64_t value = magnitude == int64Limit ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude);
                out = Json(value);
                return true;
            }
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_at);
        double value = 0;
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range)
            value = strtodC(first, last);
        else if (error != std::errc() || end != last)
            return false;
        if (!std::isfinite(value))
            return false;
        out = Json(value);
        return true;
    }

    void Parser::addMember(Frame& frame, Json&& value)
    {
        // A repeated name keeps its first place and takes the last value, as in nlohmann and JavaScript.
        for (std::size_t i = frame.start; i < m_members.size(); ++i) {
            if (m_members[i].first == frame.key) {
                m_members[i].second = std::move(value);
                return;
            }
        }
        m_members.emplace_back(std::move(frame.key), std::move(value));
    }

    Json Parser::closeContainer(const Frame& frame)
    {
        if (frame.object) {
            Json result(Json::value_t::object);
            auto& members = *result.get_ptr<Json::object_t*>();
            members.reserve(m_members.size() - frame.start);
            for (std::size_t i = frame.start; i < m_members.size(); ++i)
                members.emplace_back(std::move(m_members[i].first), std::move(m_members[i].second));
            m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(frame.start), m_members.end());
            return result;
        }
        Json result(Json::value_t::array);
        auto& elements = *result.get_ptr<Json::array_t*>();
        elements.reserve(m_elements.size() - frame.start);
        for (std::size_t i = frame.start; i < m_elements.size(); ++i)
            elements.push_back(std::move(m_elements[i]));
        m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(frame.start), m_elements.end());
        return result;
    }

    std::optional<Json> Parser::parse()
    {
        // A byte order mark is skipped; a first byte 0xEF that does not start one is an error.
        if (m_at != m_end && *m_at == 0xEF) {
            if (m_end - m_at < 3 || m_at[1] != 0xBB || m_at[2] != 0xBF)
                return std::nullopt;
            m_at += 3;
        }
        skipWhitespace();
        Json value;
        for (;;) {
            if (m_at == m_end)
                return std::nullopt;
            switch (*m_at) {
            case '{':
                ++m_at;
                skipWhitespace();
                if (m_at != m_end && *m_at == '}') {
                    ++m_at;
                    value = Json(Json::value_t::object);
                    break;
                }
                m_frames.push_back({ true, m_members.size(), {} });
                if (!parseKey(m_frames.back().key))
                    return std::nullopt;
                continue;
            case '[':
                ++m_at;
                skipWhitespace();
                if (m_at != m_end && *m_at == ']') {
                    ++m_at;
                    value = Json(Json::value_t::array);
                    break;
                }
                m_frames.push_back({ false, m_elements.size(), {} });
                continue;
            case '"': {
                std::string text;
                if (!parseString(text))
                    return std::nullopt;
                value = Json(std::move(text));
                break;
            }
            case 't':
                if (!parseLiteral("true"))
                    return std::nullopt;
                m_at += 4;
                value = true;
                break;
            case 'f':
                if (!parseLiteral("false"))
                    return std::nullopt;
                m_at += 5;
                value = false;
                break;
            case 'n':
                if (!parseLiteral("null"))
                    return std::nullopt;
                m_at += 4;
                value = nullptr;
                break;
            default:
                if (*m_at != '-' && !isDigit(static_cast<char>(*m_at)))
                    return std::nullopt;
                if (!parseNumber(value))
                    return std::nullopt;
                break;
            }

            // Put the value into its container, and close every container that ends right after it.
            for (;;) {
                skipWhitespace();
                if (m_frames.empty()) {
                    if (!atEnd())
                        return std::nullopt;
                    return value;
                }
                Frame& frame = m_frames.back();
                if (frame.object)
                    addMember(frame, std::move(value));
                else
                    m_elements.push_back(std::move(value));
                if (m_at == m_end)
                    return std::nullopt;
                if (*m_at == ',') {
                    ++m_at;
                    skipWhitespace();
                    if (frame.object && !parseKey(frame.key))
                        return std::nullopt;
                    break;
                }
                if (*m_at != (frame.object ? '}' : ']'))
                    return std::nullopt;
                ++m_at;
                value = closeContainer(frame);
                m_frames.pop_back();
            }
        }
    }

}

std::optional<Json> jsonParse(std::string_view text) { return Parser(text).parse(); }

}
