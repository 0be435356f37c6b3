// The seal of one document and the verifiers of its full bundle and its compact package.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include <openssl/sha.h>

#include "core/invoicing/invoicing.h"
#include "core/seal/seal.h"
#include "core/util/access.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::seal {

namespace {

    constexpr std::int64_t kEpochMillis2020 = 1577836800000; // 2020-01-01T00:00Z
    constexpr std::int64_t kEpochDays2020 = 18262; // days from 1970-01-01

    // Converts UTF-8 to UTF-16 code units so that object keys sort in JavaScript string order.
    // Supplementary characters become surrogate pairs, which sort differently from UTF-8 bytes.
    std::u16string utf16(std::string_view utf8)
    {
        std::u16string out;
        for (std::size_t i = 0; i < utf8.size();) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            char32_t cp = c;
            // The lead byte sets the sequence length: 0xF0 and up means 4 bytes, 0xE0 means 3,
            // 0xC0 means 2, anything lower is taken as a single byte.
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > 1) {
                cp = c & (0x3F >> (length - 1));
                for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            }
            i += length;
            // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and
            // 0xDC00+0x200 = 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
        return out;
    }

    // Writes JSON with object members sorted by UTF-16 key, recursively; arrays keep their order,
    // and scalars go through util::jsonStringifyTo. The hash and signature of a seal are taken
    // over this text.
    void stringifyTo(std::string& out, const Json& value)
    {
        if (value.is_object()) {
            std::vector<std::pair<std::u16string, const Json::object_t::value_type*>> members;
            for (const auto& member : value.get_ref<const Json::object_t&>())
                members.emplace_back(utf16(member.first), &member);
            // The sort compares the UTF-16 copies while emitting the original keys, so the output
            // keys stay UTF-8.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            out += '{';
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first)
                    out += ',';
                first = false;
                util::jsonStringifyTo(out, Json(member->first));
                out += ':';
                stringifyTo(out, member->second);
            }
            out += '}';
        } else if (value.is_array()) {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out += ',';
                first = false;
                stringifyTo(out, element);
            }
            out += ']';
        } else {
            util::jsonStringifyTo(out, value);
        }
    }

    // Any value that jsNumber turns into NaN is written as 0, so a missing qty or price still
    // hashes as a number.
    double numberOrZero(const Json& value)
    {
        double n = util::jsNumber(value);
        return std::isnan(n) ? 0 : n;
    }

    bool present(const Json& value) { return !value.is_null(); }

    // An empty text value, as well as a missing one, yields `fallback`.
    std::string textOr(const Json& object, std::string_view key, std::string_view fallback)
    {
        std::string value = util::text(object, key);
        return value.empty() ? std::string(fallback) : value;
    }

    // Days since 1970-01-01 of a civil date (proleptic Gregorian).
    std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
    {
        y -= m <= 2;
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // Example: 2020-01-01 shifts to y=2019, giving era 5, yoe 19, doy 306, and doe 7245;
        // 5·146097 + 7245 − 719468 = 18262, which matches kEpochDays2020.
        return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    }

    // The inverse of daysFromCivil: it splits a day count since 1970-01-01 into year, month and
    // day in the proleptic Gregorian calendar.
    void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d)
    {
        z += 719468;
        const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(z - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        d = doy - (153 * mp + 2) / 5 + 1;
        m = mp < 10 ? mp + 3 : mp - 9;
        y = static_cast<int>(yoe + era * 400 + (m <= 2));
    }

    std::string isoDate(std::int64_t days)
    {
        int y = 0;
        unsigned m = 0, d = 0;
        civilFromDays(days, y, m, d);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d);
        return buffer;
    }

    std::string isoDateTime(std::int64_t millis)
    {
        // Uses floor division so times before 1970 land on the previous day: −1 ms gives days −1
        // and rest 86399999, which is 1969-12-31T23:59:59.999Z.
        std::int64_t days = millis >= 0 ? millis / 86400000 : (millis - 86399999) / 86400000;
        std::int64_t rest = millis - days * 86400000;
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02d.%03dZ", isoDate(days).c_str(),
            static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
            static_cast<int>(rest % 1000));
        return buffer;
    }

    // Days from 2020-01-01 to a YYYY-MM-DD date; nullopt when it is no valid calendar date.
    std::optional<std::int64_t> daysSince2020(std::string_view date)
    {
        // Requires the exact shape YYYY-MM-DD with digits everywhere except the two dashes, so
        // std::stoi below cannot throw.
        if (date.size() != 10 || date[4] != '-' || date[7] != '-')
            return std::nullopt;
        for (std::size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
            if (date[i] < '0' || date[i] > '9')
                return std::nullopt;
        int y = std::stoi(std::string(date.substr(0, 4)));
        unsigned m = static_cast<unsigned>(std::stoi(std::string(date.substr(5, 2))));
        unsigned d = static_cast<unsigned>(std::stoi(std::string(date.substr(8, 2))));
        static constexpr unsigned lengths[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // February allows 29 in the table, and the leap test then rejects the 29th in common
        // years.
        if (m < 1 || m > 12 || d < 1 || d > lengths[m - 1] || (m == 2 && d == 29 && !leap))
            return std::nullopt;
        return daysFromCivil(y, m, d) - kEpochDays2020;
    }

    // Lowercase hex, two characters per byte.
    std::string hexOf(const unsigned char* data, std::size_t size)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < size; ++i) {
            out += hex[data[i] >> 4];
            out += hex[data[i] & 15];
        }
        return out;
    }

    // An empty string counts as hex; callers check lengths separately.
    bool isHex(std::string_view text)
    {
        return std::all_of(
            text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    }

    // Fallback order: the invoice's currency, then the config's, then "CHF".
    std::string documentCurrency(const Json& invoice, const Json& config)
    {
        return textOr(invoice, "currency", textOr(config, "currency", "CHF"));
    }

    // Writes a one-byte length followed by the text cut to at most `maxBytes` by cutUtf8Bytes.
    // Every caller passes a limit of 34 or less, so the length fits in one byte.
    void putString(Bytes& out, std::string_view text, std::size_t maxBytes)
    {
        std::string cut = cutUtf8Bytes(text, maxBytes);
        out.push_back(static_cast<unsigned char>(cut.size()));
        out.insert(out.end(), cut.begin(), cut.end());
    }

    // Writes the low `width` bytes of `value`, big-endian: 0x01020304 with width 4 gives 01 02 03
    // 04, and with width 2 gives 03 04.
    void putUint(Bytes& out, std::uint32_t value, int width)
    {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }

    // A cursor over a compact summary. Reads past the end clear `ok` and return empty or 0 without
    // throwing, so a caller can read every field and check `ok` once.
    struct Reader {
        const Bytes& bytes;
        std::size_t at;
        bool ok = true;

        std::string string()
        {
            // A string field is one length byte plus that many bytes; the check ensures both lie
            // inside the buffer.
            if (at >= bytes.size() || at + 1 + bytes[at] > bytes.size()) {
                ok = false;
                return {};
            }
            std::size_t length = bytes[at];
            std::string out(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
            at += 1 + length;
            return out;
        }

        std::uint32_t uint(int width)
        {
            // Integer fields are big-endian, matching putUint.
            if (at + static_cast<std::size_t>(width) > bytes.size()) {
                ok = false;
                return 0;
            }
            std::uint32_t value = 0;
            for (int i = 0; i < width; ++i)
                value = (value << 8) | bytes[at++];
            return value;
        }
    };

    // The path and the query of an http(s) URL; nullopt when the text is none.
    struct UrlParts {
        std::string path;
        std::string query;
    };

    std::optional<UrlParts> splitUrl(std::string_view text)
    {
        std::string lower = util::toLowerAscii(text.substr(0, 8));
        std::size_t start = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
        if (start == 0)
            return std::nullopt;
        std::string_view rest = text.substr(start);
        std::size_t hostEnd = rest.find_first_of("/?#");
        // An empty host (the scheme followed directly by '/', '?' or '#') is refused; a URL with a
        // host only yields an empty path and query.
        if (hostEnd == 0)
            return std::nullopt;
        UrlParts parts;
        if (hostEnd == std::string_view::npos)
            return parts;
        rest = rest.substr(hostEnd);
        // The fragment is dropped before the query is split, so "?p=x#y" yields p = "x".
        rest = rest.substr(0, rest.find('#'));
        std::size_t question = rest.find('?');
        parts.path = std::string(rest.substr(0, question));
        if (question != std::string_view::npos)
            parts.query = std::string(rest.substr(question + 1));
        return parts;
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // URLSearchParams decoding of one value: '+' is a space, bad escapes stay as they are.
    std::string formDecode(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0
                && hexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // Returns the decoded value of the first parameter whose decoded name equals `name`. A bare
    // name with no '=' yields an empty string, and no match yields nullopt.
    std::optional<std::string> queryParam(std::string_view query, std::string_view name)
    {
        while (!query.empty()) {
            std::size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            std::size_t eq = pair.find('=');
            if (formDecode(pair.substr(0, eq)) == name)
                return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
            if (amp == std::string_view::npos)
                break;
            query = query.substr(amp + 1);
        }
        return std::nullopt;
    }

    // A short-code path "/c/XXXXXXXX", "/c/XXXX-XXXX" or "/c/" + 12 hex digits with or without dashes.
    std::optional<std::string> shortCodePath(std::string_view path)
    {
        // The 'c' segment may be either case. The rest is checked against the three accepted
        // shapes and then regrouped.
        if (path.size() < 4 || (path[1] != 'c' && path[1] != 'C') || path[0] != '/' || path[2] != '/')
            return std::nullopt;
        std::string_view code = path.substr(3);
        if (!code.empty() && code.back() == '/')
            code.remove_suffix(1);
        std::string digits;
        for (char c : code)
            if (c != '-')
                digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The shapes are 8 hex digits; 4+dash+4; or 12 digits written plain or as 4-4-4 with
        // dashes. Example: "/c/abcd-ef01/" becomes "ABCD-EF01", and "/C/0123456789AB" becomes
        // "0123-4567-89AB".
        bool shape = (code.size() == 8 && isHex(code)) || (code.size() == 9 && code[4] == '-' && digits.size() == 8)
            || (digits.size() == 12 && (code.size() == 12 || (code.size() == 14 && code[4] == '-' && code[9] == '-')));
        if (!shape || !isHex(digits))
            return std::nullopt;
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && i % 4 == 0)
                out += '-';
            out += digits[i];
        }
        return out;
    }

    // Builds a VerifyResult carrying only a reason code and, where the bundle got that far, its
    // document data.
    VerifyResult failure(std::string reason, Json data = nullptr)
    {
        VerifyResult result;
        result.reason = std::move(reason);
        result.data = std::move(data);
        return result;
    }

}

// Builds the object whose stable serialisation is hashed and signed: issuer, document header,
// customer (or null), lines, and rounded totals.
Json canonical(const Json& invoice, const Json& client, const Json& config)
{
    const bool creditNote = util::str(invoice, "kind") == "credit_note";
    Json doc = Json::object();
    doc["v"] = 1;
    doc["iss"] = Json { { "n", util::text(config, "name") }, { "vat", util::text(config, "vatNumber") },
        { "ct", textOr(config, "country", "CH") } };
    doc["doc"] = Json { { "k", creditNote ? "credit_note" : "invoice" }, { "n", util::text(invoice, "number") },
        { "d", util::text(invoice, "date") }, { "du", util::text(invoice, "dueDate") },
        { "cur", documentCurrency(invoice, config) }, { "rel", util::text(invoice, "relatedInvoiceNumber") } };
    if (client.is_object())
        doc["cus"] = Json { { "n", util::text(client, "name") }, { "vat", util::text(client, "vatNumber") },
            { "ct", util::text(client, "country") }, { "ci", util::text(client, "city") } };
    else
        doc["cus"] = nullptr;
    Json items = Json::array();
    const Json& lines = util::field(invoice, "items");
    if (lines.is_array()) {
        for (const Json& line : lines) {
            Json item = Json::object();
            item["d"] = util::text(line, "description");
            item["q"] = numberOrZero(util::field(line, "qty"));
            item["p"] = numberOrZero(util::field(line, "price"));
            // VAT rate precedence is the line's own rate, then the config's, then 8.1.
            const Json& rate = present(util::field(line, "vatRate")) ? util::field(line, "vatRate")
                : present(util::field(config, "vatRate"))            ? util::field(config, "vatRate")
                                                                     : Json(8.1);
            item["r"] = util::jsNumber(rate);
            double discount = invoicing::lineDiscountPct(line);
            // The discount (sc) and code (c) members appear only when set, so lines without them
            // serialise the same as before these members existed.
            if (discount > 0)
                item["sc"] = discount;
            std::string code = invoicing::lineCode(line);
            if (!code.empty())
                item["c"] = code;
            items.push_back(std::move(item));
        }
    }
    doc["items"] = std::move(items);
    invoicing::Totals totals = invoicing::calcInvoice(invoice, config);
    // sg is −1 for a credit note and 1 otherwise; amounts are rounded by canonicalAmount.
    doc["tot"] = Json { { "sub", canonicalAmount(totals.sub) }, { "vat", canonicalAmount(totals.vat) },
        { "tot", canonicalAmount(totals.total) }, { "sg", creditNote ? -1 : 1 } };
    return doc;
}

// Rounds to cents through a two-decimal text and back, e.g. 12.3456 → "12.35" → 12.35; NaN and
// infinities pass through unchanged.
double canonicalAmount(double value)
{
    return std::isfinite(value) ? util::jsNumberFromText(util::toFixed(value, 2)) : value;
}

// See stringifyTo for the key order; the output has no added whitespace.
std::string stableStringify(const Json& value)
{
    std::string out;
    stringifyTo(out, value);
    return out;
}

std::string sha256Hex(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return hexOf(digest, sizeof digest);
}

// Takes the first 8 hex digits as uppercase and inserts a dash in the middle, e.g. "abcdef01…"
// becomes "ABCD-EF01". Fewer than 8 digits are returned uppercased with no dash.
std::string shortCodeOf(std::string_view hashHex)
{
    std::string code = util::toUpperAscii(hashHex.substr(0, 8));
    return code.size() == 8 ? code.substr(0, 4) + "-" + code.substr(4) : code;
}

// When includeQR is explicitly false the plain IBAN is preferred, otherwise the QR-IBAN; either
// falls back to the other. The result has no whitespace and is uppercased.
std::string payeeAccount(const Json& invoice, const Json& config)
{
    const bool qrOff = util::field(invoice, "includeQR").is_boolean() && !util::field(invoice, "includeQR").get<bool>();
    std::string qrIban = util::text(config, "qrIban");
    std::string iban = util::text(config, "iban");
    std::string account = qrOff ? (iban.empty() ? qrIban : iban) : (qrIban.empty() ? iban : qrIban);
    return util::toUpperAscii(util::withoutWhiteSpace(account));
}

// Packs a signed binary summary into a "/V/" URL, returning nullopt if any field does not fit its
// fixed width or if the finished URL fails verifyCompact.
std::optional<CompactSeal> compactSeal(const Json& invoice, const Json& client, const Json& config,
    std::string_view hashHex, std::int64_t sealedAtMillis, const SealInput& input)
{
    auto key = compressPoint(input.pubJwk);
    if (!key)
        return std::nullopt;
    std::int64_t minutes = sealedAtMillis - kEpochMillis2020;
    // Rounds toward negative infinity so that any time before the 2020 epoch becomes negative and
    // is rejected below. The upper bound is the 4-byte field's maximum.
    minutes = minutes >= 0 ? minutes / 60000 : -((-minutes + 59999) / 60000);
    if (minutes < 0 || minutes > 4294967295LL)
        return std::nullopt;
    std::int64_t dueDays = 0;
    // A missing or invalid due date stays 0; a valid one is clamped to the 2-byte range 0–65535.
    if (auto days = daysSince2020(util::text(invoice, "dueDate")))
        dueDays = std::clamp<std::int64_t>(*days, 0, 65535);
    // The amount is stored unsigned in cents: a total of −123.45 becomes 12345.
    double cents = util::jsRound(std::fabs(invoicing::calcInvoice(invoice, config).total) * 100);
    if (!std::isfinite(cents) || cents > 4294967295.0)
        return std::nullopt;
    // Only the first 32 hex digits (16 bytes) of the hash are embedded, and they must be valid
    // hex.
    if (hashHex.size() < 32 || !isHex(hashHex.substr(0, 32)))
        return std::nullopt;

    // The field order written here is the order verifyCompact reads back: version, issuer,
    // customer, number, minutes, due days, currency, cents, account, then 16 hash bytes.
    Bytes summary { 1 };
    putString(summary, util::text(config, "name"), 28);
    putString(summary, client.is_object() ? util::text(client, "name") : std::string(), 28);
    std::string number = util::text(invoice, "_issuedNumber");
    putString(summary, number.empty() ? util::text(invoice, "number") : number, 24);
    putUint(summary, static_cast<std::uint32_t>(minutes), 4);
    putUint(summary, static_cast<std::uint32_t>(dueDays), 2);
    putString(summary, documentCurrency(invoice, config), 3);
    putUint(summary, static_cast<std::uint32_t>(cents), 4);
    putString(summary, payeeAccount(invoice, config), 34);
    // Each pair of hex digits becomes one byte; the hex check above guarantees hexValue never
    // returns −1 here.
    for (std::size_t i = 0; i < 32; i += 2)
        summary.push_back(static_cast<unsigned char>(hexValue(hashHex[i]) * 16 + hexValue(hashHex[i + 1])));

    auto signature
        = signP1363(input.privJwk, std::string_view(reinterpret_cast<const char*>(summary.data()), summary.size()));
    if (!signature || signature->size() != 64)
        return std::nullopt;
    // Package layout: a version byte, the 33-byte compressed key, the 64-byte signature, then the
    // summary. verifyCompact slices at offsets 1, 34 and 98.
    Bytes package { 1 };
    package.insert(package.end(), key->begin(), key->end());
    package.insert(package.end(), signature->begin(), signature->end());
    package.insert(package.end(), summary.begin(), summary.end());
    // The verifier base is uppercased so the whole URL stays within the uppercase base32hex
    // alphabet that verifyCompact filters for.
    std::string url = util::toUpperAscii(input.verifierBase) + "/V/" + base32HexEncode(package);
    // Only a package that our own verifier accepts is ever printed.
    CompactResult check = verifyCompact(url);
    if (!check.ok)
        return std::nullopt;
    return CompactSeal { url, check.datos };
}

// Seals the invoice: hashes and signs its canonical form, builds the full payload and the short
// code, and adds the compact URL when it fits. The invoice may gain _issuedNumber.
Result<SealResult> seal(Json& invoice, const Json& client, const Json& config, const SealInput& input)
{
    if (!validPublicJwk(input.pubJwk))
        return fail(ErrorCode::SealKeyInvalid, "no usable public key");
    // The private JWK must carry the same x and y text as the public one.
    if (util::text(input.privJwk, "x") != util::text(input.pubJwk, "x")
        || util::text(input.privJwk, "y") != util::text(input.pubJwk, "y"))
        return fail(ErrorCode::SealKeyInvalid, "private and public key differ");
    std::string number = util::text(invoice, "number");
    const Json& provisional = util::field(invoice, "_numberProvisional");
    // _issuedNumber is written once, only for a non-provisional number, and is never overwritten,
    // so the compact summary keeps the number from the first seal.
    if (invoice.is_object() && !number.empty() && !(provisional.is_boolean() && provisional.get<bool>())
        && !util::truthy(invoice, "_issuedNumber"))
        invoice["_issuedNumber"] = number;

    Json doc = canonical(invoice, client, config);
    std::string text = stableStringify(doc);
    SealResult result;
    result.hash = sha256Hex(text);
    auto signature = signP1363(input.privJwk, text);
    if (!signature)
        return fail(signature.error());
    result.signature = base64Encode(*signature);
    Json bundle = Json::object();
    bundle["d"] = doc;
    bundle["h"] = result.hash;
    bundle["s"] = result.signature;
    bundle["k"] = util::text(input.pubJwk, "x") + "." + util::text(input.pubJwk, "y");
    std::string bundleText = util::jsonStringify(bundle);
    Bytes compressed = deflateRaw(bundleText);
    // An empty deflate result falls back to the uncompressed form; the prefix (FAT1 or FAT2) tells
    // verify which decoding to use.
    result.fatPayload = compressed.empty() ? "FAT1:" + base64Encode(Bytes(bundleText.begin(), bundleText.end()))
                                           : "FAT2:" + base64Encode(compressed);
    result.shortCode = shortCodeOf(result.hash);
    result.qrPayload = input.verifierBase + "/?p=" + encodeUriComponent(result.fatPayload);
    result.qrShort = util::toUpperAscii(input.verifierBase) + "/C/" + util::toUpperAscii(result.hash.substr(0, 8));
    result.sealedAt = isoDateTime(input.nowMillis);
    result.keyFingerprint = keyFingerprint(input.pubJwk);
    result.compactSummary = nullptr;
    // Compact sealing is optional: when it fails, qrCompact is left as is and compactSummary stays
    // null.
    if (auto compact = compactSeal(invoice, client, config, result.hash, input.nowMillis, input)) {
        result.qrCompact = compact->url;
        result.compactSummary = compact->resumen;
    }
    return result;
}

// Accepts a URL with a short-code path, a URL whose p parameter holds the payload, or the bare
// FAT1/FAT2 text. All thrown exceptions end up as "parse_error".
VerifyResult verify(std::string_view input)
{
    try {
        std::string text = util::trim(input);
        if (auto url = splitUrl(text)) {
            // A short code alone cannot be checked offline, so the normalised code is returned
            // with reason "short_code_only".
            if (auto code = shortCodePath(url->path)) {
                VerifyResult result = failure("short_code_only");
                result.shortCode = *code;
                return result;
            }
            // When the URL has no p parameter, the whole trimmed text is used and fails the prefix
            // test below unless it starts with FAT1: or FAT2:.
            if (auto p = queryParam(url->query, "p"))
                text = util::trim(*p);
        }
        std::string bundleText;
        // Both prefixes are 5 characters; character 3 distinguishes deflated (2) from plain (1)
        // payloads, and both are capped at kMaxBundleBytes.
        if (text.rfind("FAT2:", 0) == 0 || text.rfind("FAT1:", 0) == 0) {
            auto raw = base64Decode(std::string_view(text).substr(5));
            if (!raw)
                return failure("parse_error");
            if (text[3] == '2') {
                auto inflated = inflateRaw(*raw, kMaxBundleBytes);
                if (!inflated)
                    return failure("parse_error");
                bundleText = std::move(*inflated);
            } else {
                if (raw->size() > kMaxBundleBytes)
                    return failure("parse_error");
                bundleText.assign(raw->begin(), raw->end());
            }
        } else {
            return failure("bad_format");
        }
        auto bundle = util::jsonParse(bundleText);
        if (!bundle)
            return failure("parse_error");
        // All four members must be present and non-null before anything is hashed.
        for (const char* member : { "d", "h", "s", "k" })
            if (!bundle->is_object() || !bundle->contains(member) || (*bundle)[member].is_null())
                return failure("incomplete_bundle");
        const Json& d = (*bundle)["d"];
        std::string h = util::text((*bundle)["h"]);
        std::string signed_ = stableStringify(d);
        std::string hash = sha256Hex(signed_);
        // The hash is first compared on the sorted serialisation and then on plain serialisation.
        // The text that matched is the one whose signature is checked.
        if (hash != h) {
            signed_ = util::jsonStringify(d);
            hash = sha256Hex(signed_);
            if (hash != h)
                return failure("hash_mismatch", d);
        }
        const Json& k = (*bundle)["k"];
        Json jwk { { "kty", "EC" }, { "crv", "P-256" } };
        // The key is either "x.y" with exactly one dot or an object with x and y; both end up in
        // the same JWK for validation.
        if (k.is_string()) {
            const std::string& key = k.get_ref<const std::string&>();
            std::size_t dot = key.find('.');
            if (dot == std::string::npos || key.find('.', dot + 1) != std::string::npos)
                return failure("bad_pubkey");
            jwk["x"] = key.substr(0, dot);
            jwk["y"] = key.substr(dot + 1);
        } else if (k.is_object() && k.contains("x") && k.contains("y")) {
            jwk["x"] = k["x"];
            jwk["y"] = k["y"];
        } else {
            return failure("bad_pubkey");
        }
        if (!validPublicJwk(jwk))
            return failure("invalid_jwk");
        auto x = base64UrlDecode(jwk["x"].get<std::string>());
        auto y = base64UrlDecode(jwk["y"].get<std::string>());
        if (!x || !y || !onCurve(*x, *y))
            return failure("bad_pubkey");
        const Json& s = (*bundle)["s"];
        if (!s.is_string())
            return failure("invalid_signature", d);
        auto signature = base64Decode(s.get<std::string>());
        if (!signature)
            return failure("invalid_signature", d);
        // Oversized signatures get their own reason; verifyP1363 then accepts only exactly 64
        // bytes.
        if (signature->size() > 128)
            return failure("invalid_signature_length", d);
        if (!verifyP1363(*x, *y, signed_, *signature))
            return failure("invalid_signature", d);
        VerifyResult result;
        result.ok = true;
        result.data = d;
        result.hash = hash;
        result.shortCode = shortCodeOf(hash);
        result.keyFingerprint = keyFingerprint(*x, *y);
        return result;
    } catch (const std::exception&) {
        return failure("parse_error");
    }
}

// Decodes and checks a compact package, returning its summary fields under the key names used
// below. Each failure sets `error` to bad_format, bad_key, bad_signature or error.
CompactResult verifyCompact(std::string_view input)
{
    CompactResult result;
    try {
        std::string text = util::toUpperAscii(util::trim(input));
        std::size_t marker = text.find("/V/");
        if (marker != std::string::npos)
            text = text.substr(marker + 3);
        // After uppercasing, everything outside the base32hex alphabet 0–9 and A–V is dropped,
        // including dashes and spaces.
        text.erase(std::remove_if(text.begin(), text.end(),
                       [](char c) { return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V')); }),
            text.end());
        // 160 base32hex characters carry 100 bytes at 5 bits each, enough for the 98-byte header
        // plus some summary.
        if (text.size() < 160) {
            result.error = "bad_format";
            return result;
        }
        auto bytes = base32HexDecode(text);
        // At least one summary byte must follow the 98-byte header, and the version byte must be
        // 1.
        if (!bytes || bytes->size() < 99 || (*bytes)[0] != 1) {
            result.error = "bad_format";
            return result;
        }
        // Byte offsets follow compactSeal's layout: key at 1–33, signature at 34–97, summary from
        // 98.
        Bytes key(bytes->begin() + 1, bytes->begin() + 34);
        Bytes signature(bytes->begin() + 34, bytes->begin() + 98);
        Bytes summary(bytes->begin() + 98, bytes->end());
        auto y = decompressPoint(key);
        if (!y) {
            result.error = "bad_key";
            return result;
        }
        Bytes x(key.begin() + 1, key.end());
        if (!verifyP1363(
                x, *y, std::string_view(reinterpret_cast<const char*>(summary.data()), summary.size()), signature)) {
            result.error = "bad_signature";
            return result;
        }
        // The summary is parsed only after its signature is verified; fields are read in the order
        // compactSeal wrote them.
        Reader reader { summary, 0 };
        std::uint32_t version = reader.uint(1);
        std::string issuer = reader.string();
        std::string customer = reader.string();
        std::string number = reader.string();
        std::uint32_t minutes = reader.uint(4);
        std::uint32_t dueDays = reader.uint(2);
        std::string currency = reader.string();
        std::uint32_t cents = reader.uint(4);
        std::string account = reader.string();
        // Besides a clean parse, 16 hash bytes must remain after the account field; any trailing
        // bytes beyond them are ignored.
        if (!reader.ok || reader.at + 16 > summary.size()) {
            result.error = "error";
            return result;
        }
        // The 16 bytes are the first 32 hex digits of the document hash, so the short code below
        // matches shortCodeOf(hash) from seal.
        std::string huella = hexOf(summary.data() + reader.at, 16);
        Json datos = Json::object();
        datos["version"] = version;
        datos["emisor"] = issuer;
        datos["cliente"] = customer;
        datos["numero"] = number;
        datos["emitidaEn"] = isoDateTime(kEpochMillis2020 + static_cast<std::int64_t>(minutes) * 60000);
        // Day 0 is the writer's "no due date".
        datos["vencimiento"] = dueDays == 0 ? std::string() : isoDate(kEpochDays2020 + dueDays);
        datos["moneda"] = currency;
        datos["total"] = static_cast<double>(cents) / 100;
        datos["iban"] = account;
        datos["huella"] = huella;
        result.ok = true;
        result.datos = std::move(datos);
        result.shortCode = shortCodeOf(huella);
        result.keyFingerprint = keyFingerprint(x, *y);
        return result;
    } catch (const std::exception&) {
        result = CompactResult {};
        result.error = "error";
        return result;
    }
}

// ---- What a person pastes ----

std::string normaliseInput(std::string_view input)
{
    // Reduces pasted text to something the verifiers accept: a leading label is stripped, a URL
    // yields its p parameter, short code or full compact URL, and anything else comes back
    // trimmed.
    std::string text = util::trim(input);
    static const std::regex label(
        R"(^(verification code|codice|sigillo|codigo|code|seal)\s*[:\-]\s*)", std::regex::icase);
    std::smatch match;
    if (std::regex_search(text, match, label))
        text = util::trim(text.substr(static_cast<std::size_t>(match.length(0))));
    static const std::regex scheme(R"(^https?://)", std::regex::icase);
    static const std::regex bareHost(R"(^[a-z0-9.-]+\.[a-z]{2,}/)", std::regex::icase);
    bool hasScheme = std::regex_search(text, scheme);
    // Text without a scheme is treated as a URL only when it begins with a dotted host, a
    // letter-only top-level part, and a slash.
    if (!hasScheme && !std::regex_search(text, bareHost))
        return text;
    std::string url = hasScheme ? text : "https://" + text;
    std::size_t hostStart = url.find("://") + 3;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    // An empty host, or whitespace before the end of the host, means this is not a URL, and the
    // text is returned as is.
    if (hostEnd == hostStart || url.find_first_of(" \t\r\n", hostStart) < hostEnd)
        return text;
    std::string rest = hostEnd == std::string::npos ? "/" : url.substr(hostEnd);
    rest = rest.substr(0, rest.find('#'));
    std::size_t question = rest.find('?');
    std::string path = rest.substr(0, question);
    if (path.empty())
        path = "/";
    std::string_view query
        = question == std::string::npos ? std::string_view() : std::string_view(rest).substr(question + 1);
    // The first parameter named p wins and is returned decoded and trimmed, before the path is
    // looked at.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (formDecode(pair.substr(0, eq)) == "p")
            return util::trim(eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        query = query.substr(amp + 1);
    }
    // For a "/c/" path only the code is returned, in its original case and dashes, e.g.
    // "/c/abcd-ef01" yields "abcd-ef01".
    static const std::regex codePath(R"(^/c/([0-9a-f-]{8,14})/?$)", std::regex::icase);
    if (std::regex_match(path, match, codePath))
        return match[1].str();
    static const std::regex compactPath(R"(^/v/[0-9a-v]{160,}/?$)", std::regex::icase);
    if (std::regex_match(path, compactPath))
        return url;
    return text;
}

// Recognises a typed short code: whitespace is removed and look-alike letters are mapped, then it
// must be 8 or 12 hex digits in groups of four with optional dashes.
std::optional<std::string> bareShortCode(std::string_view text)
{
    std::string compact;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        compact += c == 'O' || c == 'o' ? '0' : c == 'I' || c == 'l' ? '1' : c;
    }
    // An optional "FAT:" prefix is accepted and discarded; the result is regrouped as XXXX-XXXX or
    // XXXX-XXXX-XXXX in uppercase.
    static const std::regex shape(R"(^(?:FAT:)?([0-9A-F]{4})-?([0-9A-F]{4})(?:-?([0-9A-F]{4}))?$)", std::regex::icase);
    std::smatch match;
    if (!std::regex_match(compact, match, shape))
        return std::nullopt;
    std::string code = match[1].str() + "-" + match[2].str();
    if (match[3].matched)
        code += "-" + match[3].str();
    return util::toUpperAscii(code);
}

// Decides whether text should go to verifyCompact rather than verify: a FAT prefix means no, and a
// "/V/" anywhere means yes.
bool looksCompact(std::string_view text)
{
    std::string upper = util::toUpperAscii(util::trim(text));
    if (upper.rfind("FAT1:", 0) == 0 || upper.rfind("FAT2:", 0) == 0)
        return false;
    if (upper.find("/V/") != std::string::npos)
        return true;
    // Without a marker, the text must be at least 160 characters and consist only of the base32hex
    // alphabet.
    if (upper.size() < 160)
        return false;
    for (char c : upper)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V')))
            return false;
    return true;
}

}
