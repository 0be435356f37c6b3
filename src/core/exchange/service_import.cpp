/*
 * Turns spreadsheet rows into changes to the service catalogue. detectServiceMapping guesses which
 * service field each column holds by comparing header texts with the keywords.
 * previewServiceImport builds a draft for each data row with rowToDraft and checks its price and
 * validity. It then sorts the rows into rejections, repeats, creations and updates against the
 * current catalogue, and it does not change state. importServicesFromRows runs that preview on the
 * same state and applies it: updates are written in place by catalogue position, then creations
 * are appended. It also keeps a copy of the earlier catalogue, which undoServiceImport uses to put
 * it back.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/exchange/exchange.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::exchange {

namespace {

    // Header keywords for each service field. Fields are tried in this order, and a column that is
    // already taken is skipped. So within one pass, a header that holds keywords of two fields
    // goes to the earlier field.
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& serviceKeywords()
    {
        static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = {
            { "name",
                { "name", "nome", "nombre", "nom", "artikel", "articolo", "articulo", "article", "descrizione articolo",
                    "prodotto", "producto", "product", "produkt", "produit", "servizio", "servicio", "service",
                    "leistung", "prestazione", "bezeichnung", "denominazione", "titolo", "title", "item",
                    "articolo nome" } },
            { "code",
                { "codice", "codice articolo", "cod", "cod art", "code", "item code", "sku", "ref", "riferimento",
                    "reference", "referencia", "référence", "referenz", "artikelnummer", "artikelnr", "artikel nr",
                    "art nr", "part number", "pn", "codigo", "código", "matricola", "ean" } },
            { "description",
                { "description", "descrizione", "descripcion", "beschreibung", "dettaglio", "detail", "details", "note",
                    "notes", "nota", "notas", "bemerkung", "testo", "text", "texte", "commento" } },
            { "unitPrice",
                { "price", "prezzo", "precio", "prix", "preis", "unit price", "prezzo unitario", "precio unitario",
                    "prix unitaire", "einzelpreis", "stueckpreis", "importo", "amount", "betrag", "montant", "costo",
                    "coste", "cost", "tarifa", "tariffa", "prezzo netto", "netto", "vk", "verkaufspreis", "listino",
                    "pvp" } },
            { "unit",
                { "unit", "unita", "unidad", "unite", "einheit", "um", "udm", "u m", "misura", "unita di misura",
                    "unidad de medida", "uom" } },
            { "vat",
                { "vat", "iva", "mwst", "tva", "aliquota", "aliquota iva", "tax", "tax rate", "vat rate", "mwst satz",
                    "taux tva", "tipo iva", "imposta", "steuersatz" } },
            { "currency", { "currency", "valuta", "moneda", "monnaie", "waehrung", "divisa", "cur", "ccy" } },
            { "category",
                { "category", "categoria", "categorie", "kategorie", "gruppo", "gruppe", "group", "famiglia", "familia",
                    "family", "tipo", "type", "classe", "reparto", "settore" } },
        };
        return table;
    }

    // Returns a shared empty Cell when the column lies past the end of a short row, so ragged rows
    // need no padding.
    const Cell& cellAt(const std::vector<Cell>& row, std::size_t col)
    {
        static const Cell empty;
        return col < row.size() ? row[col] : empty;
    }

    // Linear search; the first match wins. Mappings built by detectServiceMapping hold each field
    // at most once.
    std::optional<std::size_t> columnOf(const ServiceMapping& mapping, std::string_view field)
    {
        for (std::size_t i = 0; i < mapping.size(); ++i)
            if (mapping[i] == field)
                return i;
        return std::nullopt;
    }

    // Returns the untrimmed cell text, or empty when the field has no column or the row is too
    // short.
    std::string rawText(const std::vector<Cell>& row, const ServiceMapping& mapping, std::string_view field)
    {
        auto col = columnOf(mapping, field);
        return col ? cellAt(row, *col).text : std::string();
    }

    // True only when the field has a column and its cell has non-blank text. A cell that has a
    // number but empty text counts as not provided.
    bool provided(const std::vector<Cell>& row, const ServiceMapping& mapping, std::string_view field)
    {
        auto col = columnOf(mapping, field);
        return col && !util::trim(cellAt(row, *col).text).empty();
    }

    // "1,250": digits, one separator, exactly three digits — 1.25 or 1250.
    bool isAmbiguousPrice(std::string_view raw)
    {
        // Returns false when there is no separator, when a second separator of either kind
        // appears, or when the text starts with one. So '1.250,00' and ',250' are never ambiguous.
        // Both sides must then be all digits, with exactly three after the separator: '12,500'
        // gives true, and '12,50' gives false.
        std::string s = util::trim(raw);
        std::size_t sep = s.find_first_of(".,");
        if (sep == std::string::npos || s.find_first_of(".,", sep + 1) != std::string::npos || sep == 0)
            return false;
        auto digits = [](std::string_view p) {
            return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        return digits(std::string_view(s).substr(0, sep)) && s.size() - sep - 1 == 3
            && digits(std::string_view(s).substr(sep + 1));
    }

    // Called only after validation failed. Falls back to 'invalid' when the failed validation
    // listed no problem.
    std::string_view firstProblemField(const services::Validation& v)
    {
        return v.problems.empty() ? std::string_view("invalid") : std::string_view(v.problems.front().field);
    }

    // Returns empty when the key is missing or holds a non-string, so a numeric or null name reads
    // as empty.
    std::string textOf(const Json& record, std::string_view key)
    {
        auto it = record.find(std::string(key));
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

}

// Wraps plain text rows, such as the Rows from importParseCSV, into cells with no parsed number.
// The order of rows and cells is kept.
Sheet sheetFromRows(const Rows& rows)
{
    Sheet sheet;
    sheet.reserve(rows.size());
    for (const Row& row : rows) {
        std::vector<Cell> cells;
        cells.reserve(row.size());
        for (const std::string& text : row)
            cells.push_back(Cell { text, std::nullopt });
        sheet.push_back(std::move(cells));
    }
    return sheet;
}

// The result has one entry per header, empty where no field was found. Pass 0 needs the normalised
// header to equal a normalised keyword. Pass 1 accepts a keyword anywhere inside the header, but
// only when the normalised keyword is at least three characters long. A column taken in pass 0 is
// never offered again, so exact matches win over substring matches.
ServiceMapping detectServiceMapping(const std::vector<std::string>& headers)
{
    std::vector<std::string> normalised;
    for (const std::string& h : headers)
        normalised.push_back(normalizeHeader(h));
    ServiceMapping mapping(headers.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [field, keywords] : serviceKeywords()) {
            // A field keeps the first column it got, so no field ever owns two columns.
            if (columnOf(mapping, field))
                continue;
            for (std::size_t col = 0; col < normalised.size(); ++col) {
                // Skips columns another field already owns, and headers that normalise to nothing.
                if (!mapping[col].empty() || normalised[col].empty())
                    continue;
                bool match = std::any_of(keywords.begin(), keywords.end(), [&](std::string_view k) {
                    // Keywords go through the same normalisation as the headers, so both sides are
                    // compared alike.
                    std::string key = normalizeHeader(k);
                    return pass == 0 ? normalised[col] == key
                                     : key.size() >= 3 && normalised[col].find(key) != std::string::npos;
                });
                if (match) {
                    mapping[col] = std::string(field);
                    // Stops at the leftmost matching column: with two price-like headers, the left
                    // one is used.
                    break;
                }
            }
        }
    }
    // With no name column, a description column is promoted to name. Without it, rows without a
    // code would have no name at all.
    if (!columnOf(mapping, "name"))
        if (auto description = columnOf(mapping, "description"))
            mapping[*description] = "name";
    return mapping;
}

namespace {

    // Holds the draft for one row, plus facts the preview needs that the draft loses. These are
    // the parsed price (unset when missing or unreadable), whether the price cell was truly blank,
    // and the VAT reading with its replaced flag.
    struct RowDraft {
        Json draft;
        std::optional<double> price;
        bool priceBlank = false;
        VatReading vat;
    };

    // Every text goes through tidyImportText with its field's maximum length. Empty code,
    // description and category are left out of the draft. Name, unit, vat, currency and archived
    // are always set. A missing name falls back to the code, so a row with only the code 'A-12'
    // becomes an item named 'A-12'.
    RowDraft rowToDraft(const std::vector<Cell>& row, const ServiceMapping& mapping, Decimal decimal, double defaultVat)
    {
        RowDraft out;
        Json draft = Json::object();
        std::string code = tidyImportText(rawText(row, mapping, "code"), services::CODE_MAX_LENGTH);
        std::string name = tidyImportText(rawText(row, mapping, "name"), services::NAME_MAX_LENGTH);
        if (name.empty())
            name = code;
        draft["name"] = name;
        if (!code.empty())
            draft["code"] = code;
        std::string description
            = tidyImportText(rawText(row, mapping, "description"), services::DESCRIPTION_MAX_LENGTH);
        if (!description.empty())
            draft["description"] = description;
        std::string category = tidyImportText(rawText(row, mapping, "category"), services::CATEGORY_MAX_LENGTH);
        if (!category.empty())
            draft["category"] = category;
        if (auto col = columnOf(mapping, "unitPrice")) {
            const Cell& cell = cellAt(row, *col);
            // Blank means no text and no number from the sheet. An empty-text cell that holds a
            // number still counts as filled.
            out.priceBlank = util::trim(cell.text).empty() && !cell.number;
            out.price = parseImportPrice(cell, decimal);
        }
        // An unparsed price is left out of the draft rather than stored as zero, so the preview
        // can tell the cases apart.
        if (out.price)
            draft["unitPrice"] = *out.price;
        draft["unit"] = parseImportUnit(rawText(row, mapping, "unit"));
        out.vat = parseImportVat(rawText(row, mapping, "vat"), defaultVat);
        draft["vat"] = out.vat.rate;
        std::string currency = util::toLowerAscii(util::trim(rawText(row, mapping, "currency")));
        // Only these euro spellings select EUR; any other value, including empty, becomes CHF.
        draft["currency"]
            = (currency == "eur" || currency == "euro" || currency == "€" || currency == "eur€") ? "EUR" : "CHF";
        draft["archived"] = false;
        out.draft = std::move(draft);
        return out;
    }

}

ServiceImportPreview previewServiceImport(
    const model::State& state, const Sheet& rows, const ServiceMapping& mapping, const ServiceImportOptions& options)
{
    ServiceImportPreview preview;
    std::size_t first = options.hasHeader ? 1 : 0;
    Decimal decimal = Decimal::Undecided;
    // The decimal separator is decided once from the whole price column, so every row's price is
    // read under the same rule.
    if (auto col = columnOf(mapping, "unitPrice")) {
        std::vector<Cell> prices;
        for (std::size_t r = first; r < rows.size(); ++r)
            prices.push_back(cellAt(rows[r], *col));
        decimal = detectDecimalSeparator(prices);
    }
    // Maps each catalogue key to its position. When two records share a key, emplace keeps the
    // first one.
    std::unordered_map<std::string, std::size_t> existing;
    const Json& catalogue = state.services;
    if (catalogue.is_array())
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].is_object())
                existing.emplace(services::serviceKey(catalogue[i]), i);
    // Keys already accepted from this file; a later row with the same key counts as a repeat.
    std::unordered_set<std::string> seen;
    for (std::size_t r = first; r < rows.size(); ++r) {
        std::size_t line = r + 1;
        RowDraft row = rowToDraft(rows[r], mapping, decimal, options.defaultVat);
        std::string name = row.draft["name"].get<std::string>();
        // Both name and code were empty after tidying.
        if (name.empty()) {
            preview.rejected.push_back({ line, "", "name" });
            continue;
        }
        std::string key = services::serviceKey(row.draft);
        auto current = existing.find(key);
        // A blank price on a known item keeps its price; anything else unreadable is refused, never guessed.
        bool keepPrice = row.priceBlank && current != existing.end();
        // Reached by a blank price on a new item, or by price text that parseImportPrice could not
        // read. Text shaped like '1,250' is counted and reported as price_ambiguous instead of
        // price.
        if (!row.price && !keepPrice) {
            bool ambiguous = isAmbiguousPrice(rawText(rows[r], mapping, "unitPrice"));
            preview.priceAmbiguous += ambiguous;
            preview.rejected.push_back({ line, name, ambiguous ? "price_ambiguous" : "price" });
            continue;
        }
        // VAT replacements are counted only when the row gave VAT text, not when the default
        // filled an empty cell.
        if (row.vat.replaced && provided(rows[r], mapping, "vat"))
            ++preview.vatReplaced;
        // Validation runs on a copy that borrows the stored price when it is kept, so a blank
        // price cannot fail it.
        Json candidate = row.draft;
        if (keepPrice)
            candidate["unitPrice"] = catalogue[current->second].value("unitPrice", Json(0));
        services::Validation validation = services::validateService(candidate);
        if (!validation.ok()) {
            preview.rejected.push_back({ line, name, std::string(firstProblemField(validation)) });
            continue;
        }
        // Repeats are detected only after validation, so an invalid duplicate row is reported as
        // rejected, not repeated. At most six repeated names are kept.
        if (!seen.insert(key).second) {
            ++preview.repeats;
            if (preview.repeatedNames.size() < 6)
                preview.repeatedNames.push_back(name);
            continue;
        }
        if (current == existing.end()) {
            preview.creations.emplace_back(line, row.draft);
            continue;
        }
        const Json& old = catalogue[current->second];
        // Starts from the stored record and overlays only the fields the file actually supplied.
        // Fields missing from the file keep their stored values, and fields that are null on both
        // sides are left out.
        ServiceUpdate update { line, current->second, Json::object(), {} };
        for (std::string_view field : services::SERVICE_FIELDS) {
            std::string f(field);
            bool fromFile
                = provided(rows[r], mapping, field) && row.draft.contains(f) && !(field == "unitPrice" && keepPrice);
            Json value = fromFile ? row.draft[f] : old.value(f, Json());
            if (value.is_null())
                continue;
            // Name and code form the lookup key and are never listed as changes. Other fields are
            // listed only when the file's value differs from the stored one.
            if (field != "name" && field != "code" && fromFile && old.value(f, Json()) != value)
                update.changedFields.push_back(f);
            update.draft[f] = value;
        }
        preview.updates.push_back(std::move(update));
    }
    return preview;
}

// before holds the catalogue as it was, or an empty array if it was not one; undoServiceImport
// uses it. When options.overwrite is false, every update is counted as skipped and only creations
// are written. Rejections found while applying are added to the preview's, then sorted stably by
// line.
ServiceImportResult importServicesFromRows(model::State& state, const Sheet& rows, const ServiceMapping& mapping,
    const ServiceImportOptions& options, services::ServiceIds& ids, std::int64_t nowMs)
{
    ServiceImportResult result;
    result.before = state.services.is_array() ? state.services : Json::array();
    ServiceImportPreview preview = previewServiceImport(state, rows, mapping, options);
    result.rejected = preview.rejected;
    result.repeats = preview.repeats;
    result.vatReplaced = preview.vatReplaced;
    result.priceAmbiguous = preview.priceAmbiguous;
    // Built once and passed to each createService call, so every creation sees the same key index.
    services::KeyIndex keys = services::catalogueKeys(state.services);
    // Updates first address records by position; creations only append, so positions stay valid either way.
    for (const ServiceUpdate& update : preview.updates) {
        if (!options.overwrite) {
            ++result.skipped;
            continue;
        }
        // Written here rather than through updateService, which looks the id and the key up in the whole
        // catalogue: thousands of updates must stay linear. The key is the record's own, so it stays unique.
        Json& record = state.services[update.index];
        // The stored archived flag is kept, so the file never changes it.
        Json complete = update.draft;
        complete["archived"] = util::truthy(record, "archived");
        services::Validation checked = services::validateService(complete);
        // Validation may normalise the draft, so the key is compared on checked.value. An update
        // whose key would differ from the record's own key is refused, which keeps keys unique.
        if (!checked.ok() || services::serviceKey(checked.value) != services::serviceKey(record)) {
            result.rejected.push_back({ update.line, textOf(update.draft, "name"), "update" });
            continue;
        }
        // Every service field is rewritten from the validated value; a field that is absent or
        // null there is erased from the record.
        for (std::string_view field : services::SERVICE_FIELDS) {
            auto given = checked.value.find(std::string(field));
            if (given == checked.value.end() || given->is_null())
                record.erase(std::string(field));
            else
                record[std::string(field)] = *given;
        }
        record["archived"] = util::truthy(checked.value, "archived");
        record["updatedAt"] = util::isoTimestamp(nowMs);
        ++result.updated;
    }
    for (const auto& [line, draft] : preview.creations) {
        services::Change change = services::createService(state, draft, ids, nowMs, &keys);
        // A creation that createService does not report as Saved becomes a 'create' rejection for
        // its line.
        if (change.kind == services::Change::Kind::Saved) {
            ++result.created;
            result.createdIds.push_back(change.id);
        } else {
            result.rejected.push_back({ line, textOf(draft, "name"), "create" });
        }
    }
    std::stable_sort(result.rejected.begin(), result.rejected.end(),
        [](const RejectedRow& a, const RejectedRow& b) { return a.line < b.line; });
    return result;
}

// Rebuilds the catalogue from before, so updated records get their pre-import contents back. Items
// whose id is in createdIds are dropped. Items that were neither there before nor created by the
// import are appended, so items added afterwards survive. Returns the ids it removed.
std::vector<std::string> undoServiceImport(model::State& state, const ServiceImportResult& result)
{
    std::unordered_set<std::string> before, created(result.createdIds.begin(), result.createdIds.end());
    for (const Json& s : result.before)
        before.insert(textOf(s, "id"));
    Json restored = result.before;
    std::vector<std::string> removed;
    if (state.services.is_array()) {
        for (const Json& s : state.services) {
            std::string id = textOf(s, "id");
            if (created.contains(id))
                removed.push_back(id);
            else if (!before.contains(id))
                restored.push_back(s);
        }
    }
    state.services = std::move(restored);
    return removed;
}

}
