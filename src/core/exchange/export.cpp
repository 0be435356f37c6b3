/*
 * Turns stored client and service records into files for other programs: a comma-separated client
 * table with translated headers, vCard 3.0 cards, and a semicolon-separated service catalogue,
 * plus the file names and size figures shown around an export. Cells are read through text(),
 * given a leading apostrophe where a spreadsheet could take them as a formula, and quoted only
 * when they hold a separator, a quote or a line break. Both CSV writers start with a UTF-8 byte
 * order mark and end every row with CR LF. A non-array input yields only the header row, or an
 * empty string for vCard.
 */
#include <cctype>
#include <cmath>

#include "core/exchange/exchange.h"
#include "core/i18n/i18n.h"
#include "core/services/services.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::exchange {

namespace {

    // A member as cell text: strings as they are, numbers converted by util::jsNumberToString, and
    // a missing, null, boolean, object or array member as an empty string.
    std::string text(const Json& record, std::string_view key)
    {
        auto it = record.find(std::string(key));
        if (it == record.end() || it->is_null())
            return {};
        if (it->is_string())
            return it->get<std::string>();
        if (it->is_number())
            return util::jsNumberToString(it->get<double>());
        return {};
    }

    // Accepts an optional minus, one or more digits and an optional fraction with at least one
    // digit, nothing else: "-12" and "3.50" pass, while "-", "1.", ".5", "+1" and "1e3" do not.
    bool isPlainNumber(std::string_view value)
    {
        std::size_t i = 0;
        if (i < value.size() && value[i] == '-')
            ++i;
        std::size_t digits = i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
            ++i;
        if (i == digits)
            return false;
        if (i < value.size() && value[i] == '.') {
            std::size_t frac = ++i;
            while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
                ++i;
            if (i == frac)
                return false;
        }
        return i == value.size();
    }

    // Wraps the value in double quotes, doubling each quote inside, only when it holds one of the
    // special characters; with comma specials, a"b,c becomes "a""b,c".
    std::string quoteIfNeeded(std::string value, std::string_view specials)
    {
        if (value.find_first_of(specials) == std::string::npos)
            return value;
        return "\"" + util::replaceAll(value, "\"", "\"\"") + "\"";
    }

    // vCard text escapes; a line break of any kind (CR LF, CR, LF) is written as "\n".
    std::string vcardEscape(std::string_view value)
    {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            char c = value[i];
            if (c == '\\' || c == ',' || c == ';') {
                out += '\\';
                out += c;
            } else if (c == '\r' || c == '\n') {
                out += "\\n";
                // CR LF counts as one break, so it yields a single \n rather than two.
                if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                    ++i;
            } else {
                out += c;
            }
        }
        return out;
    }

    // Folds a content line at 75 bytes without cutting a UTF-8 sequence; continuation lines start with a space.
    void appendFolded(std::string& out, std::string_view line)
    {
        std::size_t limit = 75;
        while (line.size() > limit) {
            std::size_t cut = limit;
            // line[cut] is the first byte of the next line; while it is a UTF-8 continuation byte
            // the cut moves back, so a two-byte letter at bytes 74 and 75 goes whole to the next
            // line and this one keeps 74 bytes.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            out.append(line.substr(0, cut));
            out += "\r\n ";
            line.remove_prefix(cut);
            // Later lines begin with the folding space, so they carry at most 74 bytes of content
            // to stay within 75.
            limit = 74;
        }
        out.append(line);
        out += "\r\n";
    }

}

// A value starting with =, +, -, @, tab or CR gets a leading apostrophe unless it is a plain
// number: "-12.5" stays as it is, while "=1+1" and "+41 44" become "'=1+1" and "'+41 44".
std::string spreadsheetSafe(std::string_view value)
{
    if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos
        && !isPlainNumber(value))
        return "'" + std::string(value);
    return std::string(value);
}

std::string clientsToCsv(const Json& clients, std::string_view lang)
{
    // A lone CR is a line end to most readers, so it is quoted like LF.
    constexpr std::string_view specials = ",\"\n\r";
    // UTF-8 byte order mark at the very start, before the header row.
    std::string out = "\xEF\xBB\xBF";
    bool firstCell = true;
    for (std::string_view field : CLIENT_CSV_FIELDS) {
        // Header labels are the translated import.field_ texts in CLIENT_CSV_FIELDS order; they
        // are quoted when needed but not passed through spreadsheetSafe.
        out += (firstCell ? "" : ",") + quoteIfNeeded(i18n::t(lang, "import.field_" + std::string(field)), specials);
        firstCell = false;
    }
    out += "\r\n";
    if (!clients.is_array())
        return out;
    for (const Json& client : clients) {
        // Non-object entries are skipped without leaving an empty row.
        if (!client.is_object())
            continue;
        firstCell = true;
        for (std::string_view field : CLIENT_CSV_FIELDS) {
            // A missing member gives an empty cell, so every row has one cell per header.
            out += (firstCell ? "" : ",") + quoteIfNeeded(spreadsheetSafe(text(client, field)), specials);
            firstCell = false;
        }
        out += "\r\n";
    }
    return out;
}

std::string clientsToVCard(const Json& clients)
{
    std::string out;
    if (!clients.is_array())
        return out;
    for (const Json& client : clients) {
        if (!client.is_object())
            continue;
        // With a contact person the card is that person and the company goes to ORG; without one
        // the company name fills FN and N.
        std::string name = text(client, "name"), contact = text(client, "contactPerson");
        appendFolded(out, "BEGIN:VCARD");
        appendFolded(out, "VERSION:3.0");
        if (!contact.empty()) {
            appendFolded(out, "FN:" + vcardEscape(contact));
            // N puts the whole text in its second component, the given name, leaving family name,
            // additional names, prefix and suffix empty.
            appendFolded(out, "N:;" + vcardEscape(contact) + ";;;");
            appendFolded(out, "ORG:" + vcardEscape(name));
        } else {
            appendFolded(out, "FN:" + vcardEscape(name));
            appendFolded(out, "N:;" + vcardEscape(name) + ";;;");
        }
        if (std::string email = text(client, "email"); !email.empty())
            appendFolded(out, "EMAIL;TYPE=INTERNET:" + vcardEscape(email));
        if (std::string phone = text(client, "phone"); !phone.empty())
            appendFolded(out, "TEL;TYPE=WORK,VOICE:" + vcardEscape(phone));
        std::string street = text(client, "street"), number = text(client, "number");
        // Street and number are joined with a space only when both are present: "Bahnhofstrasse"
        // and "12" give "Bahnhofstrasse 12", and a lone number stays as it is.
        std::string streetLine = street + (street.empty() || number.empty() ? "" : " ") + number;
        std::string zip = text(client, "zip"), city = text(client, "city"), country = text(client, "country");
        // A country alone writes no address. The components run post office box, extended address,
        // street, locality, region, postal code, country, with the first two and region left
        // empty.
        if (!streetLine.empty() || !zip.empty() || !city.empty())
            appendFolded(out,
                "ADR;TYPE=WORK:;;" + vcardEscape(streetLine) + ";" + vcardEscape(city) + ";;" + vcardEscape(zip) + ";"
                    + vcardEscape(country));
        if (std::string notes = text(client, "notes"); !notes.empty())
            appendFolded(out, "NOTE:" + vcardEscape(notes));
        appendFolded(out, "END:VCARD");
    }
    return out;
}

std::string servicesToCsv(const Json& services, std::string_view lang)
{
    // The catalogue separates cells with semicolons, so commas inside cells need no quoting here.
    constexpr std::string_view specials = "\";\n\r";
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < SERVICE_CSV_HEADERS.size(); ++i)
        out += (i ? ";" : "") + std::string(SERVICE_CSV_HEADERS[i]);
    out += "\r\n";
    if (!services.is_array())
        return out;
    // Archived services are exported too; rows follow the index order filterServices returns for
    // this language.
    services::Filters all;
    all.includeArchived = true;
    for (std::size_t index : services::filterServices(services, all, lang)) {
        const Json& s = services[index];
        // Like spreadsheetSafe but without the plain-number exception, so a code such as -5 is
        // written as '-5.
        auto textCell = [&](std::string_view key) {
            std::string value = text(s, key);
            if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos)
                value = "'" + value;
            return quoteIfNeeded(value, specials);
        };
        // A missing or non-finite price becomes 0, and every price is written with two decimals,
        // e.g. 12.5 as 12.50.
        double price = s.contains("unitPrice") ? util::jsNumber(s["unitPrice"]) : 0.0;
        if (!std::isfinite(price))
            price = 0;
        std::string unit = text(s, "unit");
        // Only a numeric vat is used; a missing or non-numeric one falls back to the text 8.1, as
        // empty unit and currency fall back to pz and CHF.
        std::string vat
            = s.contains("vat") && s["vat"].is_number() ? util::jsNumberToString(s["vat"].get<double>()) : "8.1";
        std::string currency = text(s, "currency");
        out += textCell("code") + ";" + textCell("name") + ";" + textCell("description") + ";" + textCell("category")
            + ";" + util::toFixed(price, 2) + ";" + quoteIfNeeded(unit.empty() ? "pz" : unit, specials) + ";" + vat
            + ";" + (currency.empty() ? "CHF" : quoteIfNeeded(currency, specials)) + "\r\n";
    }
    return out;
}

// The catalogue name is fixed and untranslated; the others combine translated parts with the date
// text exactly as passed.
std::string exportFileName(std::string_view lang, ExportFile kind, std::string_view date)
{
    std::string prefix = i18n::t(lang, "export.filename_prefix");
    std::string clients = i18n::t(lang, "export.filename_clients");
    switch (kind) {
    case ExportFile::FattzFull:
        return prefix + "-" + i18n::t(lang, "export.filename_full") + "-" + std::string(date) + ".fattz";
    case ExportFile::FattzClients:
        return clients + "-" + std::string(date) + ".fattz";
    case ExportFile::ClientsCsv:
        return clients + "-" + std::string(date) + ".csv";
    case ExportFile::ClientsVCard:
        return clients + "-" + std::string(date) + ".vcf";
    case ExportFile::Catalogue:
        return "fenira-catalogo-" + std::string(date) + ".csv";
    }
    // Reached only for a kind value outside the listed cases.
    return clients + "-" + std::string(date);
}

std::size_t estimateExportBytes(std::size_t clients, std::size_t invoices, bool configuration, std::size_t services)
{
    // A rough figure from per-item weights: 10 clients, 5 invoices, the configuration and 20
    // services give 200 + 3500 + 4000 + 600 + 4000 = 12300 bytes.
    return 200 + 350 * clients + 800 * invoices + (configuration ? 600 : 0) + 200 * services;
}

std::string formatBytes(std::size_t bytes)
{
    // Units are 1024-based: below 1024 in bytes, below 1024 * 1024 in whole kilobytes via
    // util::jsRound, otherwise megabytes with one decimal, so 3000000 bytes give 2.9 MB.
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024)
        return util::jsNumberToString(util::jsRound(static_cast<double>(bytes) / 1024)) + " KB";
    return util::toFixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

}
