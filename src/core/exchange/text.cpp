/*
 * Decodes imported file bytes to UTF-8 and splits CSV text into rows. decodeText chooses the
 * encoding in a fixed order: a UTF-16 byte-order mark, a UTF-8 mark, a UTF-16 guess from zero
 * bytes, valid UTF-8 kept as it is, and Windows-1252 for anything else. Each encoding's helper
 * writes through appendUtf8. importParseCSV guesses the separator from the first line, then parses
 * quoted fields. readFailureKey maps read failures to message keys.
 */
#include <array>
#include <cstdint>

#include "core/exchange/exchange.h"
#include "core/util/text.h"

namespace fenira::exchange {

namespace {

    // Encodes one code point as one to four bytes, chosen by range. For example, 0xE9 is below
    // 0x800, so it becomes the two bytes C3 A9.
    void appendUtf8(std::string& out, char32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // 0x80–0x9F of Windows-1252; the undefined bytes keep their C1 code point.
    constexpr std::array<char16_t, 32> CP1252_HIGH = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

    // Whether bytes without a BOM look like UTF-16: text files of Latin script have a zero byte in every other place.
    std::optional<bool> sniffUtf16(std::string_view bytes)
    {
        // Looks at no more than 512 bytes, rounded down to whole pairs; fewer than two pairs give
        // no verdict.
        std::size_t n = std::min<std::size_t>(bytes.size(), 512) & ~std::size_t { 1 };
        if (n < 4)
            return std::nullopt;
        std::size_t evenZeros = 0, oddZeros = 0;
        for (std::size_t i = 0; i < n; i += 2) {
            evenZeros += bytes[i] == 0;
            oddZeros += bytes[i + 1] == 0;
        }
        std::size_t pairs = n / 2;
        // One side must be zero in at least 40% of pairs while the other stays under 10%. With 100
        // pairs, 45 odd zeros and 5 even zeros mean little endian.
        if (oddZeros * 10 >= pairs * 4 && evenZeros * 10 < pairs)
            return false; // little endian: "A\0"
        // Zeros in the even places mean the high byte comes first, which is big endian.
        if (evenZeros * 10 >= pairs * 4 && oddZeros * 10 < pairs)
            return true;
        // Mixed or zero-free data gives no verdict, and decodeText goes on to the UTF-8 check.
        return std::nullopt;
    }

}

// Lead bytes 80–C1 and F5–FF are refused outright, so two-byte overlongs never pass. Once the
// continuation bytes are gathered, three-byte overlongs, surrogates, and four-byte values outside
// 0x10000–0x10FFFF are refused.
bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Each byte becomes one code point. ASCII stays as it is, 0x80–0x9F goes through the table, and
// 0xA0–0xFF maps to the same code point. So every input decodes and nothing fails.
std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            appendUtf8(out, CP1252_HIGH[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

// A trailing odd byte is dropped. A high surrogate joins the next unit only when that unit is a
// low one, and every unpaired surrogate becomes U+FFFD. For example, D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    std::size_t n = bytes.size() & ~std::size_t { 1 };
    for (std::size_t i = 0; i < n; i += 2) {
        char16_t u = unit(i);
        // i + 3 < n makes sure both bytes of the low unit exist.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t { 0xFFFD } : char32_t { u });
    }
    return out;
}

// A byte-order mark wins over any guessing. After a UTF-8 mark no UTF-16 sniffing is done, but the
// bytes are still checked and fall back to Windows-1252 if they are invalid.
std::string decodeText(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return utf16ToUtf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return utf16ToUtf8(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    else if (auto bigEndian = sniffUtf16(bytes))
        return utf16ToUtf8(bytes, *bigEndian);
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return windows1252ToUtf8(bytes);
}

// ---- CSV ------------------------------------------------------------------------------------------------------

char detectSeparator(std::string_view firstLine)
{
    // A later candidate must be strictly more frequent to win, so ties go to comma, then
    // semicolon. A line with none of them gives a comma.
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    for (char c : firstLine) {
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    char separator = ',';
    std::size_t best = commas;
    if (semicolons > best) {
        separator = ';';
        best = semicolons;
    }
    if (tabs > best)
        separator = '\t';
    return separator;
}

// A quote opens a quoted field only when the field so far is blank, so a quote in mid-field stays
// as text. Inside quotes, doubled quotes become one, and separators and line breaks are kept. Rows
// end at CR, LF or CRLF. Every cell is trimmed, and rows whose cells are all blank are dropped.
Rows importParseCSV(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t lineEnd = text.find_first_of("\r\n");
    // The separator is taken from the first physical line, even if that line breaks inside a
    // quoted field.
    char separator = detectSeparator(text.substr(0, lineEnd));

    Rows rows;
    Row row;
    std::string field;
    bool inQuotes = false;
    bool quoted = false; // the field had a quoted part: an empty "" is still a cell
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        quoted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // Leading blanks before the opening quote are dropped. Text after the closing quote joins
        // the same field, so "a"b gives ab.
        if (c == '"' && util::trim(field).empty()) {
            field.clear();
            inQuotes = quoted = true;
        } else if (c == separator) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // Empty lines make no row.
            if (row.empty() && field.empty() && !quoted)
                continue; // blank line
            endRow();
        } else {
            field += c;
        }
    }
    // Input without a final line break still closes its last row.
    if (!row.empty() || !field.empty() || quoted)
        endRow();

    Rows kept;
    kept.reserve(rows.size());
    for (Row& r : rows) {
        bool any = false;
        for (std::string& cell : r) {
            cell = util::trim(cell);
            any = any || !cell.empty();
        }
        if (any)
            kept.push_back(std::move(r));
    }
    return kept;
}

// Any value the switch does not handle falls back to the generic read-error key.
std::string_view readFailureKey(ReadFailure failure)
{
    switch (failure) {
    case ReadFailure::TooLarge:
        return "import.toast_too_large";
    case ReadFailure::Empty:
        return "import.toast_empty";
    case ReadFailure::Unreadable:
        return "import.toast_parse_error";
    case ReadFailure::WorkbookUnreadable:
        return "svc.import_xlsx_error";
    }
    return "import.toast_read_error";
}

}
