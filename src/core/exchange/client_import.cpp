/*
 * Reads client lists from files and turns them into client records for an import preview.
 * readClientFile picks the format from the file name and content, then takes one of three paths: a
 * vCard parser, a CSV export recognised by its headers, or a generic CSV. For a generic CSV,
 * headers are mapped to client fields by keyword scoring and one JSON object is built per row.
 * previewClientImport then cleans each record, validates it and marks it as an error, a duplicate
 * of an existing client, or new. Header texts are compared through importNormalize, which
 * lower-cases, strips accents and turns separators into single spaces.
 */
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "core/clients/clients.h"
#include "core/exchange/exchange.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::exchange {

namespace {

    // One client field and the header words that point to it.
    struct FieldKeywords {
        std::string_view field;
        std::vector<std::string_view> keywords;
    };

    // Per client field, in the order that settles equal matches. Keywords are compared normalised.
    const std::vector<FieldKeywords>& columnKeywords()
    {
        // Keywords may hold accents and dots; normalisedKeywords converts them once before any
        // comparison.
        static const std::vector<FieldKeywords> table = {
            { "name",
                { "name", "nome", "nombre", "denominazione", "ragione sociale", "kunde", "kundenname", "cliente",
                    "company", "company name", "azienda", "firma", "organisation", "organization", "societe", "societa",
                    "rs", "firmenname", "full name", "fullname", "display name", "nom", "anzeigename" } },
            { "contactPerson",
                { "contact person", "contact", "contacto", "contatto", "persona", "attention", "attn", "kontakt",
                    "kontaktperson", "ansprechpartner", "referente", "a l attention", "persona contacto", "first name",
                    "last name", "firstname", "lastname", "vorname", "nachname" } },
            { "email",
                { "email", "mail", "e-mail", "e mail", "correo", "correo electronico", "courriel", "posta elettronica",
                    "pec", "email address", "e mail address", "e mail adresse" } },
            { "phone",
                { "phone", "tel", "telefon", "telefono", "telephone", "teléfono", "mobile", "cellulare", "handy",
                    "mobil", "movil", "natel", "gsm", "phone number", "business phone" } },
            { "street",
                { "street", "via", "calle", "rue", "strasse", "straße", "indirizzo", "direccion", "dirección",
                    "address", "adresse", "address line 1", "indirizzo 1", "street address" } },
            { "number",
                { "nr", "no", "n.", "civico", "numero civico", "house number", "hausnummer", "street number", "numero",
                    "hausnr", "streetno" } },
            { "zip",
                { "zip", "plz", "cap", "cp", "postcode", "postal code", "postleitzahl", "codigo postal",
                    "codice postale", "code postal", "zip code", "npa", "code" } },
            { "city",
                { "city", "città", "citta", "ciudad", "ville", "ort", "stadt", "lugar", "localita", "località",
                    "comune", "locality", "localite", "localidad" } },
            { "country", { "country", "pays", "paese", "país", "pais", "land", "nation", "nazione", "estado" } },
            { "vatNumber",
                { "vat", "iva", "mwst", "tva", "p iva", "partita iva", "cif", "nif", "tax id", "ust id", "uid",
                    "ust-id", "numero iva", "numero fiscal", "vat identification number", "vat no" } },
            { "notes",
                { "notes", "note", "nota", "notas", "remarks", "observations", "observaciones", "commenti",
                    "bemerkungen", "notizen", "comments", "commento" } },
            { "tags",
                { "tags", "etiquetas", "etiquettes", "categorie", "category", "kategorie", "gruppe", "group",
                    "categoria", "tag", "etichette" } },
            { "preferredLang",
                { "preferred language", "langue preferee", "lingua preferita", "bevorzugte sprache", "idioma preferido",
                    "lingua", "langue", "sprache", "idioma", "language" } },
        };
        return table;
    }

    // Words so common in headers that containing them says little ("Address 1 - City" is a city).
    bool isGenericKeyword(std::string_view keyword)
    {
        // These keywords count half only when found inside a longer header; an exact header match
        // scores in full.
        static constexpr std::array<std::string_view, 12> generic = { "address", "adresse", "indirizzo", "direccion",
            "name", "nome", "nom", "no", "nr", "n.", "numero", "code" };
        return std::find(generic.begin(), generic.end(), keyword) != generic.end();
    }

    // Columns that hold something else than the field their words name: the kind of another column, a phonetic
    // reading, a fax or pager number, a whole address on one line, a post-office box.
    bool isLeftOut(std::string_view normalised)
    {
        // Each word must stand alone: "type" leaves out "phone type" but not "prototype".
        static constexpr std::array<std::string_view, 11> words = { "type", "typ", "yomi", "phonetic", "phonetisch",
            "fax", "pager", "formatted", "po box", "pobox", "postfach" };
        for (std::string_view word : words) {
            std::size_t at = 0;
            while ((at = normalised.find(word, at)) != std::string_view::npos) {
                bool startOk = at == 0 || normalised[at - 1] == ' ';
                std::size_t end = at + word.size();
                bool endOk = end == normalised.size() || normalised[end] == ' ';
                if (startOk && endOk)
                    return true;
                // Jumps past the rejected occurrence to keep searching further along.
                at = end;
            }
        }
        return false;
    }

    // True when keyword occurs in text as whole words bounded by spaces or the ends: "tel" matches
    // "tel privat" but not "telefon".
    bool containsWords(std::string_view text, std::string_view keyword)
    {
        if (keyword.empty() || keyword.size() > text.size())
            return false;
        std::size_t at = 0;
        while ((at = text.find(keyword, at)) != std::string_view::npos) {
            bool startOk = at == 0 || text[at - 1] == ' ';
            std::size_t end = at + keyword.size();
            bool endOk = end == text.size() || text[end] == ' ';
            if (startOk && endOk)
                return true;
            ++at;
        }
        return false;
    }

    // The normalised keyword list (the table is written with accents and dots for reading).
    const std::vector<std::pair<std::string, std::vector<std::string>>>& normalisedKeywords()
    {
        // Built on first use and kept; later calls reuse the same table.
        static const auto table = [] {
            std::vector<std::pair<std::string, std::vector<std::string>>> out;
            for (const FieldKeywords& entry : columnKeywords()) {
                std::vector<std::string> words;
                for (std::string_view k : entry.keywords) {
                    // Keep "n." as written: normalising would make it the single letter "n".
                    words.push_back(k == "n." ? std::string(k) : importNormalize(k));
                    // "n" is added as well, because a header normalised from "N." reads "n".
                    if (k == "n.")
                        words.push_back("n");
                }
                out.emplace_back(std::string(entry.field), std::move(words));
            }
            return out;
        }();
        return table;
    }

    // Joins runs of blanks into one space and drops leading and trailing ones: "  a \t b " gives
    // "a b".
    std::string collapseSpaces(std::string_view text)
    {
        std::string out;
        bool space = false;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                space = true;
                continue;
            }
            if (space && !out.empty())
                out += ' ';
            space = false;
            out += c;
        }
        return out;
    }

    // A missing key and a non-string value both read as empty text.
    std::string fieldText(const Json& record, std::string_view key)
    {
        auto it = record.find(std::string(key));
        if (it == record.end() || !it->is_string())
            return {};
        return it->get<std::string>();
    }

}

// Splits camelCase before folding, so "firstName" becomes "first name". Only an ASCII capital
// right after a lower-case letter splits, so "PLZ" stays one word. Then ".", "_", "-" and "/"
// become spaces: "E-Mail_Adresse" gives "e mail adresse".
std::string importNormalize(std::string_view header)
{
    std::string split;
    split.reserve(header.size() + 8);
    for (std::size_t i = 0; i < header.size(); ++i) {
        char c = header[i];
        if (i > 0 && std::isupper(static_cast<unsigned char>(c))
            && std::islower(static_cast<unsigned char>(header[i - 1])))
            split += ' ';
        split += c;
    }
    // Unicode lower-casing first, then diacritics are stripped, then an ASCII lower-case pass runs
    // on what remains.
    std::string text = util::toLowerAscii(util::stripDiacritics(clients::lowerCase(split)));
    for (char& c : text)
        if (c == '.' || c == '_' || c == '-' || c == '/')
            c = ' ';
    return collapseSpaces(util::trim(text));
}

// Returns one field name per header, or IGNORE_COLUMN. A keyword scores 1000 plus its length when
// the whole header equals it, its length when it occurs as whole words, and half that for generic
// words. "address 1 city" scores 4 for city against 3.5 for address, so it maps to city.
std::vector<std::string> importDetectMapping(const Row& headers)
{
    struct Best {
        std::size_t column;
        std::string field;
        double score;
        std::size_t fieldOrder;
    };
    std::vector<Best> bests;
    const auto& table = normalisedKeywords();
    for (std::size_t col = 0; col < headers.size(); ++col) {
        std::string header = importNormalize(headers[col]);
        if (header.empty() || isLeftOut(header))
            continue;
        std::optional<Best> best;
        for (std::size_t f = 0; f < table.size(); ++f) {
            for (const std::string& keyword : table[f].second) {
                double score;
                if (header == keyword)
                    score = 1000.0 + static_cast<double>(keyword.size());
                else if (containsWords(header, keyword))
                    score = static_cast<double>(keyword.size()) * (isGenericKeyword(keyword) ? 0.5 : 1.0);
                else
                    continue;
                // A strict ">" keeps the first keyword found at an equal score.
                if (!best || score > best->score)
                    best = Best { col, table[f].first, score, f };
            }
        }
        if (best)
            bests.push_back(*best);
    }
    // A stable sort keeps column order among equal scores, so the leftmost column takes a
    // contested field.
    std::stable_sort(bests.begin(), bests.end(), [](const Best& a, const Best& b) { return a.score > b.score; });
    std::vector<std::string> mapping(headers.size(), std::string(IGNORE_COLUMN));
    std::vector<std::string> used;
    // Greedy: each field goes to its highest-scoring column. A column whose best field is taken
    // stays ignored, and its second-best field is not tried.
    for (const Best& b : bests) {
        if (std::find(used.begin(), used.end(), b.field) != used.end())
            continue;
        used.push_back(b.field);
        mapping[b.column] = b.field;
    }
    return mapping;
}

// Removes only one leading apostrophe: "''12" becomes "'12".
std::string stripApostrophe(std::string_view text)
{
    if (text.starts_with('\''))
        text.remove_prefix(1);
    return std::string(text);
}

// Returns an upper-case code or empty text. A listed name, compared lower-cased and without
// accents, gives its code: "Schweiz" gives "CH". Otherwise a value of two UTF-16 units is
// upper-cased ("ch" gives "CH"), and a longer one is cut to its first two units: "Sverige" gives
// "SV".
std::string normalizeCountry(std::string_view text)
{
    static const std::vector<std::pair<std::string_view, std::string_view>> names
        = { { "switzerland", "CH" }, { "svizzera", "CH" }, { "schweiz", "CH" }, { "suisse", "CH" }, { "suiza", "CH" },
              { "liechtenstein", "LI" }, { "italy", "IT" }, { "italia", "IT" }, { "italien", "IT" }, { "italie", "IT" },
              { "germany", "DE" }, { "deutschland", "DE" }, { "germania", "DE" }, { "allemagne", "DE" },
              { "alemania", "DE" }, { "brd", "DE" }, { "france", "FR" }, { "francia", "FR" }, { "frankreich", "FR" },
              { "austria", "AT" }, { "osterreich", "AT" }, { "oesterreich", "AT" }, { "autriche", "AT" },
              { "spain", "ES" }, { "spagna", "ES" }, { "spanien", "ES" }, { "espagne", "ES" }, { "espana", "ES" },
              { "portugal", "PT" }, { "portogallo", "PT" }, { "united kingdom", "GB" }, { "uk", "GB" },
              { "great britain", "GB" }, { "regno unito", "GB" }, { "united states", "US" },
              { "united states of america", "US" }, { "usa", "US" }, { "us", "US" }, { "stati uniti", "US" } };
    std::string value = stripApostrophe(util::trim(text));
    // Trimmed again because blanks may follow the apostrophe: "' CH" gives "CH".
    value = util::trim(value);
    if (value.empty())
        return {};
    std::string key = util::stripDiacritics(clients::lowerCase(value));
    for (const auto& [name, code] : names)
        if (key == name)
            return std::string(code);
    if (util::utf16Length(value) == 2)
        return clients::upperCase(value);
    return clients::upperCase(util::cutUtf16(value, 2));
}

// A two-unit value is lower-cased as a code ("DE" gives "de"). Otherwise only a listed name
// matches the lower-cased text, so "Deutsch" gives "de" and unknown names give empty text. Accents
// are kept here, unlike in normalizeCountry.
std::string normalizeLanguage(std::string_view text)
{
    static const std::vector<std::pair<std::string_view, std::string_view>> names = { { "italian", "it" },
        { "italiano", "it" }, { "italienisch", "it" }, { "italien", "it" }, { "german", "de" }, { "tedesco", "de" },
        { "deutsch", "de" }, { "allemand", "de" }, { "aleman", "de" }, { "french", "fr" }, { "francese", "fr" },
        { "französisch", "fr" }, { "francais", "fr" }, { "frances", "fr" }, { "spanish", "es" }, { "spagnolo", "es" },
        { "spanisch", "es" }, { "espagnol", "es" }, { "español", "es" }, { "english", "en" }, { "inglese", "en" },
        { "englisch", "en" }, { "anglais", "en" }, { "ingles", "en" } };
    std::string value = util::trim(text);
    if (value.empty())
        return {};
    if (util::utf16Length(value) == 2)
        return clients::lowerCase(value);
    std::string key = clients::lowerCase(value);
    for (const auto& [name, code] : names)
        if (key == name)
            return std::string(code);
    return {};
}

// Splits "street number" from the end of the first line. The number is digits, optionally followed
// by a letter and then "bis" or "ter", with blanks allowed between, and must follow a space or
// tab. "Via Roma 12a" gives {"Via Roma", "12a"} and "Rue du Lac 5 bis" gives {"Rue du Lac", "5
// bis"}. With no such number, or nothing before it, the whole line is the street and the number is
// empty.
StreetAndNumber splitStreetAndNumber(std::string_view text)
{
    std::string line(text.substr(0, text.find_first_of("\r\n")));
    line = util::trim(line);
    // Scan back over: optional "bis"/"ter", optional letter, digits — spaces allowed in between.
    std::size_t end = line.size();
    auto skipSpaces = [&](std::size_t pos) {
        while (pos > 0 && line[pos - 1] == ' ')
            --pos;
        return pos;
    };
    std::size_t pos = end;
    for (std::string_view suffix : { std::string_view("bis"), std::string_view("ter") }) {
        // Compared in ASCII lower case, so "5 BIS" is recognised too.
        if (pos >= suffix.size() && util::toLowerAscii(line.substr(pos - suffix.size(), suffix.size())) == suffix) {
            pos = skipSpaces(pos - suffix.size());
            break;
        }
    }
    // A letter counts only when a digit precedes it, blanks allowed, so "12 a" keeps its "a" while
    // "Main St" yields no number.
    if (pos > 0 && std::isalpha(static_cast<unsigned char>(line[pos - 1])) && pos > 1) {
        std::size_t letterPos = skipSpaces(pos - 1);
        if (letterPos > 0 && std::isdigit(static_cast<unsigned char>(line[letterPos - 1])))
            pos = letterPos;
    }
    std::size_t digitsEnd = pos;
    while (pos > 0 && std::isdigit(static_cast<unsigned char>(line[pos - 1])))
        --pos;
    // No digits, digits starting the line, or digits glued to text ("A1") leave the line whole.
    if (pos == digitsEnd || pos == 0 || (line[pos - 1] != ' ' && line[pos - 1] != '\t'))
        return { line, {} };
    std::string street = util::trim(line.substr(0, pos));
    if (street.empty())
        return { line, {} };
    return { street, util::trim(line.substr(pos)) };
}

// Builds one client from a row using the column mapping; columns beyond either the row or the
// mapping are ignored. country starts as "CH" and is replaced only by a mapped, non-empty country
// cell.
Json importBuildClient(const Row& row, const std::vector<std::string>& mapping)
{
    Json client = Json::object();
    client["country"] = "CH";
    for (std::size_t col = 0; col < mapping.size() && col < row.size(); ++col) {
        const std::string& field = mapping[col];
        if (field.empty() || field == IGNORE_COLUMN)
            continue;
        std::string value = stripApostrophe(util::trim(row[col]));
        // Outside notes, each run of line breaks and tabs becomes a single space; notes keep their
        // line breaks.
        if (field != "notes") {
            std::string flat;
            bool gap = false;
            for (char c : value) {
                if (c == '\r' || c == '\n' || c == '\t') {
                    gap = true;
                    continue;
                }
                if (gap)
                    flat += ' ';
                gap = false;
                flat += c;
            }
            value = util::trim(flat);
        }
        // Google writes several addresses or numbers into one cell joined by " ::: "; the first is the main one.
        if (field == "email" || field == "phone")
            value = util::trim(value.substr(0, value.find(" ::: ")));
        if (value.empty())
            continue;
        // A country name becomes its code here: "Schweiz" gives "CH".
        if (field == "country")
            value = normalizeCountry(value);
        client[field] = value;
    }
    // A person listed without a company (address books mix both): the person is the client.
    if (!client.contains("name") && client.contains("contactPerson")) {
        // Copied, then erased, so contactPerson moves to name instead of appearing twice.
        client["name"] = client["contactPerson"];
        client.erase("contactPerson");
    }
    return client;
}

// One client per data row, in row order; a row that yields no name still produces a client object.
std::vector<Json> buildClients(const Rows& dataRows, const std::vector<std::string>& mapping)
{
    std::vector<Json> out;
    out.reserve(dataRows.size());
    for (const Row& row : dataRows)
        out.push_back(importBuildClient(row, mapping));
    return out;
}

// The switch covers every enumerator; the final return only serves values outside them.
std::string_view importFormatName(ImportFormat format)
{
    switch (format) {
    case ImportFormat::Fattz:
        return "fattz";
    case ImportFormat::Bexio:
        return "bexio";
    case ImportFormat::VCard:
        return "vcard";
    case ImportFormat::CsvGeneric:
        return "csv-generic";
    }
    return "csv-generic";
}

// Checks run in this order: a ".fattz" name; a JSON object in the text whose "magic" is "FATTZ"; a
// ".vcf" name or "begin:vcard" within the first 200 characters; a first line holding both "Record
// ID" and "Contact type". Anything else is generic CSV.
ImportFormat detectImportFormat(std::string_view fileName, std::string_view text)
{
    std::string lowerName = util::toLowerAscii(fileName);
    if (lowerName.ends_with(".fattz"))
        return ImportFormat::Fattz;
    // Only the first 4096 characters are trimmed to test for "{", so a large text is not copied
    // for that test.
    std::string trimmed = util::trim(text.substr(0, 4096));
    if (trimmed.starts_with('{')) {
        // With exceptions off, bad JSON yields a discarded value, which is no object, so malformed
        // text falls through to the later checks.
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_object() && parsed.value("magic", Json()) == "FATTZ")
            return ImportFormat::Fattz;
    }
    if (lowerName.ends_with(".vcf") || util::toLowerAscii(text.substr(0, 200)).find("begin:vcard") != std::string::npos)
        return ImportFormat::VCard;
    std::string_view firstLine = text.substr(0, text.find_first_of("\r\n"));
    if (firstLine.find("Record ID") != std::string_view::npos
        && firstLine.find("Contact type") != std::string_view::npos)
        return ImportFormat::Bexio;
    return ImportFormat::CsvGeneric;
}

// Reads the CSV export recognised by its "Record ID" and "Contact type" headers. Columns are found
// by exact header text; "Name 1" appears twice, and occurrence picks between the two. Rows without
// any name are skipped, and country defaults to "CH".
std::vector<Json> parseBexioImport(std::string_view text)
{
    Rows rows = importParseCSV(text);
    std::vector<Json> out;
    if (rows.size() < 2)
        return out;
    const Row& headers = rows[0];
    // Returns the index of the occurrence-th header equal to name, counting from 0; the
    // post-decrement reaches 0 exactly at the wanted match.
    auto column = [&](std::string_view name, std::size_t occurrence = 0) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (headers[i] == name && occurrence-- == 0)
                return i;
        return std::nullopt;
    };
    auto cell = [&](const Row& row, std::string_view name, std::size_t occurrence = 0) {
        auto col = column(name, occurrence);
        if (!col || *col >= row.size())
            return std::string();
        // The cell is trimmed, stripped of one leading apostrophe and trimmed again; a missing
        // column or a short row gives empty text.
        return util::trim(stripApostrophe(util::trim(row[*col])));
    };
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::string type = cell(row, "Contact type");
        std::string company = cell(row, "Company name");
        std::string name1 = cell(row, "Name 1"), name1b = cell(row, "Name 1", 1);
        std::string name;
        // A company takes "Company name", else the first "Name 1", else the second. A person joins
        // the second and the first "Name 1" with a space ("B" and "A" give "B A") and falls back
        // to the company name.
        if (type == "Company") {
            name = !company.empty() ? company : !name1.empty() ? name1 : name1b;
        } else {
            name = util::trim(name1b + (name1b.empty() || name1.empty() ? "" : " ") + name1);
            if (name.empty())
                name = company;
        }
        if (name.empty())
            continue;
        Json client = Json::object();
        client["name"] = name;
        std::string contact = util::trim(cell(row, "Form of address") + " " + cell(row, "Title"));
        if (!contact.empty())
            client["contactPerson"] = contact;
        if (std::string vat = cell(row, "VAT identification number"); !vat.empty())
            client["vatNumber"] = vat;
        StreetAndNumber address = splitStreetAndNumber(cell(row, "Address"));
        if (!address.street.empty())
            client["street"] = address.street;
        if (!address.number.empty())
            client["number"] = address.number;
        if (std::string zip = cell(row, "Postcode"); !zip.empty())
            client["zip"] = zip;
        if (std::string city = cell(row, "City"); !city.empty())
            client["city"] = city;
        std::string country = normalizeCountry(cell(row, "Country"));
        client["country"] = country.empty() ? "CH" : country;
        std::string phone = cell(row, "Phone"), mobile = cell(row, "Mobile");
        // Phone wins over Mobile as the main number; the one not used goes to the notes.
        std::string mainPhone = !phone.empty() ? phone : mobile;
        if (!mainPhone.empty())
            client["phone"] = mainPhone;
        if (std::string email = cell(row, "Email"); !email.empty())
            client["email"] = email;
        if (std::string lang = normalizeLanguage(cell(row, "Language")); !lang.empty())
            client["preferredLang"] = lang;
        // Semicolon-separated categories become one comma-separated text: "A;B" gives "A, B".
        if (std::string tags = util::replaceAll(cell(row, "Category"), ";", ", "); !tags.empty())
            client["tags"] = tags;
        std::vector<std::string> notes;
        auto note = [&](std::string prefix, const std::string& value) {
            if (!value.empty())
                notes.push_back(prefix + value);
        };
        note("", cell(row, "Remarks"));
        // Phone 2 is noted only when it differs from the main number; an empty one is dropped by
        // note.
        if (std::string phone2 = cell(row, "Phone 2"); phone2 != mainPhone)
            note("Tel 2: ", phone2);
        // Mobile differs from the main number only when Phone was filled, so a mobile already used
        // as main is not repeated.
        if (mobile != mainPhone)
            note("Mobile: ", mobile);
        note("Email 2: ", cell(row, "Email 2"));
        note("Web: ", cell(row, "Website"));
        note("Compleanno: ", cell(row, "Birthday"));
        note("Corr.: ", cell(row, "Correspondence type"));
        // Notes are joined with " · " in the order they were added.
        if (!notes.empty()) {
            std::string joined;
            for (const std::string& n : notes)
                joined += (joined.empty() ? "" : " · ") + n;
            client["notes"] = joined;
        }
        out.push_back(std::move(client));
    }
    return out;
}

// Rejects input over MAX_IMPORT_BYTES before decoding. A FATTZ file returns with its format set
// and no clients. vCard parsing gets the raw bytes; the other parsers get the decoded text. A
// generic CSV needs a header line plus at least one row, otherwise ReadFailure::Empty. Its
// headers, rows and detected mapping are kept alongside the built clients.
ReadResult<ClientFile> readClientFile(std::string_view fileName, std::string_view bytes)
{
    if (bytes.size() > MAX_IMPORT_BYTES)
        return tl::unexpected(ReadFailure::TooLarge);
    ClientFile file;
    std::string text = decodeText(bytes);
    file.format = detectImportFormat(fileName, text);
    switch (file.format) {
    case ImportFormat::Fattz:
        return file;
    case ImportFormat::VCard:
        file.clients = parseVCardImport(bytes);
        break;
    case ImportFormat::Bexio:
        file.clients = parseBexioImport(text);
        break;
    case ImportFormat::CsvGeneric: {
        Rows rows = importParseCSV(text);
        if (rows.size() < 2)
            return tl::unexpected(ReadFailure::Empty);
        file.headers = std::move(rows.front());
        // The rows after the header are moved, not copied.
        file.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
        file.mapping = importDetectMapping(file.headers);
        file.clients = buildClients(file.rows, file.mapping);
        break;
    }
    }
    return file;
}

// ---- preview --------------------------------------------------------------------------------------------------

std::string_view clientIssueKey(ClientIssue issue)
{
    // One translation key per issue; the final return only serves values outside the enumerators.
    switch (issue) {
    case ClientIssue::NoName:
        return "import.err_no_name";
    case ClientIssue::BadEmail:
        return "import.err_bad_email";
    case ClientIssue::BadCountry:
        return "import.err_bad_country";
    case ClientIssue::BadZip:
        return "import.err_bad_zip";
    }
    return "import.err_no_name";
}

// Keeps only the string fields named in CLIENT_IMPORT_FIELDS, trimmed and cut to 300 UTF-16 units
// (5000 for notes); empty values are dropped. A missing country becomes "CH" and any other is
// upper-cased. A non-object input gives an empty object without a country.
Json sanitizeImportedClient(const Json& client)
{
    Json out = Json::object();
    if (!client.is_object())
        return out;
    for (std::string_view field : CLIENT_IMPORT_FIELDS) {
        std::string value = util::trim(fieldText(client, field));
        if (value.empty())
            continue;
        // Stored texts stay a sensible size whatever the file holds.
        out[std::string(field)] = util::cutUtf16(value, field == "notes" ? 5000 : 300);
    }
    if (!out.contains("country"))
        out["country"] = "CH";
    else
        out["country"] = clients::upperCase(out["country"].get<std::string>());
    return out;
}

// Lists every problem, not just the first. An empty email passes, since runValidator lets empty
// values through. The country must be 1 to 3 ASCII capitals.
std::vector<ClientIssue> importValidateClient(const Json& client)
{
    std::vector<ClientIssue> issues;
    if (util::trim(fieldText(client, "name")).empty())
        issues.push_back(ClientIssue::NoName);
    if (clients::runValidator("email", fieldText(client, "email"), "CH"))
        issues.push_back(ClientIssue::BadEmail);
    std::string country = fieldText(client, "country");
    bool countryOk = !country.empty() && country.size() <= 3
        && std::all_of(country.begin(), country.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!countryOk)
        issues.push_back(ClientIssue::BadCountry);
    // Skipped for a bad country because zip_client picks its rules from the country; CH and LI
    // require 4 digits.
    if (countryOk && clients::runValidator("zip_client", fieldText(client, "zip"), country))
        issues.push_back(ClientIssue::BadZip);
    return issues;
}

// Classifies each parsed client after cleaning. Any issue makes it an error; otherwise a match
// from importFindDuplicate makes it a duplicate, recording the returned index; otherwise it is
// new. Each row raises exactly one of the three counts, so they add up to the number of rows.
ClientPreview previewClientImport(const std::vector<Json>& parsed, const Json& existingClients)
{
    ClientPreview preview;
    for (const Json& raw : parsed) {
        ClientPreviewRow row;
        row.client = sanitizeImportedClient(raw);
        row.issues = importValidateClient(row.client);
        if (!row.issues.empty()) {
            row.kind = ClientPreviewRow::Kind::Error;
            ++preview.errorCount;
        } else if (auto dup = clients::importFindDuplicate(row.client, existingClients)) {
            row.kind = ClientPreviewRow::Kind::Duplicate;
            row.duplicateOf = dup->index;
            ++preview.duplicateCount;
        } else {
            ++preview.newCount;
        }
        preview.rows.push_back(std::move(row));
    }
    return preview;
}

}
