/*
 * Reads vCard files into client records. parseVCardImport fixes the encoding and joins folded
 * lines through logicalLines. It parses each line between BEGIN:VCARD and END:VCARD into a
 * Property, and at END hands the collected properties to clientFromCard. parseLine decodes
 * quoted-printable values and applies each value's charset, while backslash escapes stay until
 * components and unescape read the value. Cards that yield no name are dropped.
 */
#include <algorithm>
#include <cctype>
#include <optional>

#include "core/clients/clients.h"
#include "core/exchange/exchange.h"
#include "core/util/text.h"

namespace fenira::exchange {

namespace {

    struct Property {
        std::string name; // upper case, group prefix removed
        std::string params; // upper case, as written after the name
        std::string value; // decoded to UTF-8, escapes still in place
    };

    // Returns -1 for non-hex characters, so decodeQuotedPrintable leaves such '=' sequences as
    // they are.
    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // '=' followed by two hex digits becomes that byte, so '=C3=A9' yields the bytes C3 A9. Any
    // other '=' is copied. Soft line breaks are already removed by logicalLines.
    std::string decodeQuotedPrintable(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '=' && i + 2 < text.size()) {
                int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    out += static_cast<char>((hi << 4) | lo);
                    i += 2;
                    continue;
                }
            }
            out += text[i];
        }
        return out;
    }

    // The CHARSET parameter's value, upper case, or empty.
    std::string charsetOf(std::string_view params)
    {
        // A plain substring search, so it relies on parseLine having upper-cased the parameters.
        std::size_t at = params.find("CHARSET=");
        if (at == std::string_view::npos)
            return {};
        std::string_view rest = params.substr(at + 8);
        rest = rest.substr(0, rest.find_first_of(";:"));
        std::string value(rest);
        std::erase(value, '"');
        return value;
    }

    // A named Latin charset forces Windows-1252 decoding even when the bytes are valid UTF-8.
    // Otherwise valid UTF-8 is kept and anything else is read as Windows-1252.
    std::string decodeValue(std::string_view bytes, std::string_view params)
    {
        std::string charset = charsetOf(params);
        bool latin = charset == "WINDOWS-1252" || charset == "ISO-8859-1" || charset == "ISO-8859-15"
            || charset == "LATIN1" || charset == "CP1252";
        if (!latin && isValidUtf8(bytes))
            return std::string(bytes);
        return windows1252ToUtf8(bytes);
    }

    bool isQuotedPrintable(std::string_view params)
    {
        // Looks anywhere in the upper-cased parameters, so ENCODING=QUOTED-PRINTABLE and a bare
        // QUOTED-PRINTABLE both match.
        return params.find("QUOTED-PRINTABLE") != std::string_view::npos;
    }

    // The position of the colon that ends the name and parameters: the first one outside double quotes.
    std::size_t valueColon(std::string_view line)
    {
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else if (line[i] == ':' && !quoted)
                return i;
        }
        // With unbalanced quotes no colon lies outside them, so the first colon of all is used.
        return line.find(':');
    }

    // Returns nothing for a line without a colon. The name is trimmed and upper-cased, and any
    // group prefix before its last dot is dropped. The parameters are everything after the first
    // ';', upper-cased.
    std::optional<Property> parseLine(std::string_view line)
    {
        std::size_t colon = valueColon(line);
        if (colon == std::string_view::npos)
            return std::nullopt;
        std::string_view head = line.substr(0, colon);
        std::size_t semi = head.find(';');
        std::string name = util::toUpperAscii(util::trim(head.substr(0, semi)));
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos)
            name = name.substr(dot + 1); // "item1.EMAIL"
        Property property;
        property.name = name;
        if (semi != std::string_view::npos)
            property.params = util::toUpperAscii(head.substr(semi + 1));
        std::string_view raw = line.substr(colon + 1);
        // Quoted-printable decoding comes before charset decoding, because the escapes stand for
        // raw bytes in the declared charset.
        std::string bytes = isQuotedPrintable(property.params) ? decodeQuotedPrintable(raw) : std::string(raw);
        property.value = decodeValue(bytes, property.params);
        return property;
    }

    // Splits at ";" not preceded by a backslash.
    std::vector<std::string> components(std::string_view value)
    {
        // Escaped characters keep their backslash for unescape to handle later. An empty value
        // gives one empty component, and 'a;;b' gives three.
        std::vector<std::string> out(1);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                out.back() += value[i];
                out.back() += value[++i];
            } else if (value[i] == ';') {
                out.emplace_back();
            } else {
                out.back() += value[i];
            }
        }
        return out;
    }

    // A backslash with n or N becomes a newline, and any other escaped character stands for
    // itself, so '\,' gives ','. A lone trailing backslash is kept.
    std::string unescape(std::string_view value)
    {
        std::string out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                char next = value[++i];
                out += (next == 'n' || next == 'N') ? '\n' : next;
            } else {
                out += value[i];
            }
        }
        return out;
    }

    std::string component(const std::vector<std::string>& parts, std::size_t index)
    {
        return index < parts.size() ? util::trim(unescape(parts[index])) : std::string();
    }

    // Physical lines of the file, without their ends.
    std::vector<std::string_view> physicalLines(std::string_view text)
    {
        // CR, LF and CRLF each end a line. Empty lines are kept, and a final line without an end
        // is included.
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                lines.push_back(text.substr(start, i - start));
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
        }
        if (start < text.size())
            lines.push_back(text.substr(start));
        return lines;
    }

    // Logical lines: a line starting with a space or tab continues the previous one (that one character removed);
    // a quoted-printable value ending in "=" continues on the next line whatever it starts with.
    std::vector<std::string> logicalLines(std::string_view bytes)
    {
        std::vector<std::string> out;
        bool softBreak = false;
        for (std::string_view line : physicalLines(bytes)) {
            // The soft-break test runs on the joined line, so a value split over several '='
            // endings keeps joining.
            if (!out.empty() && softBreak) {
                out.back().pop_back(); // the "="
                out.back() += line;
            } else if (!out.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                out.back() += line.substr(1);
            } else {
                out.emplace_back(line);
            }
            const std::string& current = out.back();
            // The flag is set only when the line so far ends in '=' and its name and parameters
            // mention QUOTED-PRINTABLE.
            std::size_t colon = valueColon(current);
            softBreak = colon != std::string::npos && current.ends_with('=')
                && isQuotedPrintable(util::toUpperAscii(std::string_view(current).substr(0, colon)));
        }
        return out;
    }

    // Returns the first property with that name in card order; later duplicates are ignored
    // wherever this is used.
    const Property* first(const std::vector<Property>& props, std::string_view name)
    {
        for (const Property& p : props)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    // FN alone becomes the name. When ORG differs from FN, ORG becomes the name and FN the contact
    // person. Without FN, ORG is used, and without both, the given and family names from N are
    // joined. Returns null when no name results, which parseVCardImport drops. Country is CH
    // unless ADR yields one.
    Json clientFromCard(const std::vector<Property>& props)
    {
        auto text = [&](std::string_view name) {
            const Property* p = first(props, name);
            return p ? util::trim(unescape(p->value)) : std::string();
        };
        std::string fn = text("FN");
        std::string org;
        if (const Property* p = first(props, "ORG"))
            org = component(components(p->value), 0);
        std::string name, contact;
        if (!fn.empty()) {
            name = fn;
            if (!org.empty() && org != fn) {
                name = org;
                contact = fn;
            }
        } else if (!org.empty()) {
            name = org;
        } else if (const Property* n = first(props, "N")) {
            auto parts = components(n->value);
            // N lists the family name first, so 'B;A' gives 'A B'.
            std::string given = component(parts, 1), family = component(parts, 0);
            name = util::trim(given + (given.empty() || family.empty() ? "" : " ") + family);
        }
        // A name never spans lines: it goes into the QR-bill payload.
        for (char& c : name)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        name = util::trim(name);
        if (name.empty())
            return nullptr;

        Json client = Json::object();
        client["name"] = name;
        if (!contact.empty())
            client["contactPerson"] = contact;
        if (std::string email = text("EMAIL"); !email.empty()) {
            if (util::toLowerAscii(email).starts_with("mailto:"))
                email = email.substr(7);
            client["email"] = util::trim(email);
        }
        const Property* tel = nullptr;
        // A TEL whose parameters mention CELL or MOBILE is preferred, then one with WORK or VOICE,
        // then the first TEL of any kind. Parameters are searched as plain text.
        for (auto wanted :
            { std::vector<std::string_view> { "CELL", "MOBILE" }, std::vector<std::string_view> { "WORK", "VOICE" } }) {
            for (const Property& p : props) {
                if (p.name != "TEL")
                    continue;
                if (std::any_of(wanted.begin(), wanted.end(),
                        [&](std::string_view w) { return p.params.find(w) != std::string::npos; })) {
                    tel = &p;
                    break;
                }
            }
            if (tel)
                break;
        }
        if (!tel)
            tel = first(props, "TEL");
        if (tel) {
            std::string phone = util::trim(unescape(tel->value));
            if (util::toLowerAscii(phone).starts_with("tel:"))
                phone = phone.substr(4);
            if (!phone.empty())
                client["phone"] = phone;
        }
        std::string country;
        if (const Property* adr = first(props, "ADR")) {
            auto parts = components(adr->value);
            // ADR components by position: 2 is the street, 3 the city, 5 the postal code, 6 the
            // country. The street line is split into street and house number.
            StreetAndNumber street = splitStreetAndNumber(component(parts, 2));
            if (!street.street.empty())
                client["street"] = street.street;
            if (!street.number.empty())
                client["number"] = street.number;
            if (std::string city = component(parts, 3); !city.empty())
                client["city"] = city;
            if (std::string zip = component(parts, 5); !zip.empty())
                client["zip"] = zip;
            country = normalizeCountry(component(parts, 6));
        }
        client["country"] = country.empty() ? "CH" : country;
        std::string note = text("NOTE"), url = text("URL");
        std::string notes = note;
        // The URL is appended to the note, joined by ' · ' when there is a note.
        if (!url.empty())
            notes += (notes.empty() ? "" : " · ") + ("Web: " + url);
        if (!notes.empty())
            client["notes"] = notes;
        return client;
    }

}

// A UTF-8 byte-order mark is only stripped; charsets of single values are handled later in
// parseLine. A card is emitted only at END:VCARD after a BEGIN. A BEGIN inside an open card
// discards what was collected, and a card still open at the end of the file is dropped.
std::vector<Json> parseVCardImport(std::string_view bytes)
{
    std::string utf8;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        utf8 = decodeText(bytes);
        bytes = utf8;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    } else if (bytes.size() >= 4 && (bytes[0] == 0 || bytes[1] == 0)) {
        utf8 = decodeText(bytes);
        bytes = utf8;
    }
    std::vector<Json> out;
    std::vector<Property> card;
    bool inCard = false;
    for (const std::string& line : logicalLines(bytes)) {
        // Markers are compared trimmed and upper-cased, so 'begin:vcard ' also opens a card.
        std::string upper = util::toUpperAscii(util::trim(line));
        if (upper == "BEGIN:VCARD") {
            inCard = true;
            card.clear();
            continue;
        }
        if (upper == "END:VCARD") {
            if (inCard) {
                Json client = clientFromCard(card);
                if (!client.is_null())
                    out.push_back(std::move(client));
            }
            inCard = false;
            continue;
        }
        // Lines outside a card, and blank lines, are ignored.
        if (!inCard || util::trim(line).empty())
            continue;
        if (auto property = parseLine(line))
            card.push_back(std::move(*property));
    }
    return out;
}

}
