/*
 * Translates interface and document text from JSON dictionaries. A process-wide Dictionary loads
 * the compiled-in language tables once, in a fixed order, and later merges extra named blocks at
 * most once each. t looks a key up in the requested language, then in DEFAULT_LANG, then falls
 * back to given text; it picks a _one or _other form when an n variable is passed and fills {name}
 * placeholders. Other functions choose a language from stored settings, browser tags, the system
 * locale or an invoice and its client, and format dates with month names. Readers hold a shared
 * lock and merge an exclusive one.
 */
#include "core/i18n/i18n.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/embedded.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::embedded {
std::span<const File> dictionaries();
}

namespace fenira::i18n {

namespace {

    const std::string DEFAULT_LANG = "it";

    // The dictionary: the compiled-in base tables, then named blocks merged once each. Read far more often
    // than written, from the UI thread and document workers alike.
    class Dictionary {
    public:
        static Dictionary& instance()
        {
            // A function-local static, built on first use; the language guarantees its
            // initialization runs once even when threads race.
            static Dictionary dictionary;
            return dictionary;
        }

        // Callers keep the returned lock alive for as long as they use pointers from entry or the
        // reference from tables, because merge rewrites the tables under the exclusive lock.
        std::shared_lock<std::shared_mutex> reading() const { return std::shared_lock(m_mutex); }

        // Takes no lock itself and gives null for an unknown language or key.
        const Json* entry(std::string_view lang, std::string_view key) const
        {
            auto table = m_tables.find(lang);
            if (table == m_tables.end())
                return nullptr;
            auto it = table->find(key);
            return it == table->end() ? nullptr : &*it;
        }

        const Json& tables() const { return m_tables; }
        // m_codes is written only by the constructor; neither merge nor anything else here changes
        // it.
        const std::vector<std::string>& codes() const { return m_codes; }

        // The name is recorded first, so a repeated name returns false and changes nothing. Only
        // languages loaded at startup receive entries, blocks that are not objects are ignored,
        // and keys overwrite existing ones one at a time.
        bool merge(std::string_view name, const Json& blocks)
        {
            std::unique_lock lock(m_mutex);
            if (!m_markers.insert(std::string(name)).second)
                return false;
            for (const auto& code : m_codes) {
                const Json& block = util::field(blocks, code);
                if (!block.is_object())
                    continue;
                for (auto it = block.begin(); it != block.end(); ++it)
                    m_tables[code][it.key()] = it.value();
            }
            return true;
        }

    private:
        // For each code in the fixed order, the file "<code>.json" must parse to an object whose
        // "lang.name" field is a string, or that language is left out. m_codes keeps this order.
        Dictionary()
        {
            static const char* const order[] = { "it", "en", "de", "fr", "es" };
            for (const char* code : order) {
                for (const auto& file : embedded::dictionaries()) {
                    if (file.path != std::string(code) + ".json")
                        continue;
                    auto table = util::jsonParse(file.bytes);
                    if (table && table->is_object() && util::field(*table, "lang.name").is_string()) {
                        m_tables[code] = std::move(*table);
                        m_codes.emplace_back(code);
                    }
                }
            }
        }

        mutable std::shared_mutex m_mutex;
        Json m_tables = Json::object();
        std::vector<std::string> m_codes;
        std::unordered_set<std::string> m_markers;
    };

    // Each variable replaces every "{name}" in turn; placeholders without a matching variable stay
    // in the text.
    std::string fill(std::string text, const Vars& vars)
    {
        for (const auto& [name, value] : vars)
            text = util::replaceAll(text, "{" + name + "}", value);
        return text;
    }

}

// In "fr", 0 and 1.5 are One because their absolute value is below 2; every other language gives
// One only for exactly 1. NaN and infinities are Other.
PluralCategory pluralCategory(std::string_view lang, double n)
{
    if (!std::isfinite(n))
        return PluralCategory::Other;
    if (lang == "fr")
        return std::fabs(n) < 2 ? PluralCategory::One : PluralCategory::Other;
    return n == 1 ? PluralCategory::One : PluralCategory::Other;
}

std::string t(std::string_view lang, std::string_view key, const Vars& vars, std::string_view fallback)
{
    auto& dictionary = Dictionary::instance();
    auto lock = dictionary.reading();
    // A counted text: the form for {n}.
    std::string counted;
    // Only a variable named n matters, and only when key_other exists in lang or in DEFAULT_LANG.
    // Example: key "items" with n "1" becomes "items_one", and with n "3" becomes "items_other".
    for (const auto& [name, value] : vars) {
        if (name != "n")
            continue;
        std::string other = std::string(key) + "_other";
        if (dictionary.entry(lang, other) || dictionary.entry(DEFAULT_LANG, other)) {
            double n = util::jsNumberFromText(util::trim(value));
            counted = pluralCategory(lang, n) == PluralCategory::One ? std::string(key) + "_one" : other;
            // counted owns the new name, because key is only a view.
            key = counted;
        }
        break;
    }
    const Json* entry = dictionary.entry(lang, key);
    // A falsy entry in lang, such as an empty string, falls through to DEFAULT_LANG and then to
    // fallback, or to the key itself, still filled with vars.
    if (!entry || !util::truthy(*entry))
        entry = dictionary.entry(DEFAULT_LANG, key);
    if (!entry || !util::truthy(*entry))
        return fill(std::string(fallback.empty() ? key : fallback), vars);
    // A non-string entry, such as the months array, is returned as its JSON text.
    if (!entry->is_string())
        return util::jsonStringify(*entry);
    return fill(entry->get<std::string>(), vars);
}

std::string pluralCount(std::string_view lang, double n, std::string_view key)
{
    return t(lang, key, { { "n", util::jsNumberToString(n) } });
}

std::vector<std::string> months(std::string_view lang)
{
    auto& dictionary = Dictionary::instance();
    auto lock = dictionary.reading();
    // Tries lang, then DEFAULT_LANG. The entry must be an array of exactly 12, and non-string
    // names become empty; otherwise two-digit month numbers are used.
    for (std::string_view code : { lang, std::string_view(DEFAULT_LANG) }) {
        const Json* entry = dictionary.entry(code, "months");
        if (entry && entry->is_array() && entry->size() == 12) {
            std::vector<std::string> names;
            for (const auto& name : *entry)
                names.push_back(name.is_string() ? name.get<std::string>() : std::string());
            return names;
        }
    }
    return { "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12" };
}

// The span views m_codes inside the singleton, so it stays valid for the life of the process.
std::span<const std::string> i18nLangCodes() { return Dictionary::instance().codes(); }

bool isLanguage(std::string_view code)
{
    for (const auto& known : i18nLangCodes())
        if (known == code)
            return true;
    return false;
}

std::string preferredLanguage(const std::vector<std::string>& browserLanguages)
{
    for (const auto& tag : browserLanguages) {
        // "de-CH" and "de_ch" both give "de". The first supported tag wins, and an empty string
        // means none matched.
        std::string primary = util::toLowerAscii(std::string_view(tag).substr(0, tag.find_first_of("-_")));
        if (isLanguage(primary))
            return primary;
    }
    return {};
}

std::string initialLang(std::string_view stored, std::string_view systemLocale)
{
    if (isLanguage(stored))
        return std::string(stored);
    // The first two characters of the locale, lowercased: "en_US" gives "en".
    std::string prefix = util::toLowerAscii(systemLocale.substr(0, 2));
    if (isLanguage(prefix))
        return prefix;
    return DEFAULT_LANG;
}

PrintLang documentLanguage(const Json& invoice, const Json& client, std::string_view interfaceLang)
{
    std::string chosen = util::str(invoice, "printLang");
    std::string preferred = util::str(client, "preferredLang");
    std::string issued = util::str(invoice, "_issuedLang");
    // Once _issuedLang is set, it decides the language; the checks below only choose which setting
    // to name as its source.
    if (isLanguage(issued)) {
        // Name the choice that gave the frozen language, as long as it still says the same.
        if (isLanguage(chosen))
            return { issued, chosen == issued ? PrintLangSource::Invoice : PrintLangSource::Issue };
        if (isLanguage(preferred) && preferred == issued)
            return { issued, PrintLangSource::Client };
        return { issued, PrintLangSource::Issue };
    }
    if (isLanguage(chosen))
        return { chosen, PrintLangSource::Invoice };
    if (isLanguage(preferred))
        return { preferred, PrintLangSource::Client };
    if (isLanguage(interfaceLang))
        return { std::string(interfaceLang), PrintLangSource::Interface };
    return { DEFAULT_LANG, PrintLangSource::Interface };
}

std::string resolvePrintLang(const Json& invoice, const Json& client, std::string_view interfaceLang)
{
    return documentLanguage(invoice, client, interfaceLang).lang;
}

std::string fmtDate(std::string_view lang, std::string_view isoDate)
{
    // Parses the first ten characters and returns an empty string when they are not a date.
    // Otherwise, for a date ending "-03-05", it builds "05 ", the third month name, and the year.
    auto date = util::parseIsoDate(isoDate.substr(0, 10));
    if (!date)
        return {};
    std::string iso = util::formatIsoDate(*date);
    return iso.substr(8, 2) + " " + months(lang)[static_cast<std::size_t>(date->month - 1)] + " " + iso.substr(0, 4);
}

bool mergeI18nDict(std::string_view name, const Json& blocks) { return Dictionary::instance().merge(name, blocks); }

// Collects names made of letters, digits and underscores. Example: "{{n}} {a b}" gives ["n"]: from
// the first brace the text "{n" is not simple, so the scan moves one character and then finds
// "{n}", while "a b" is rejected.
std::vector<std::string> placeholders(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t position = 0;
    while ((position = text.find('{', position)) != std::string_view::npos) {
        std::size_t end = text.find('}', position);
        if (end == std::string_view::npos)
            break;
        std::string_view name = text.substr(position + 1, end - position - 1);
        bool simple = !name.empty();
        for (char c : name)
            simple = simple && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (simple)
            names.emplace_back(name);
        position = simple ? end + 1 : position + 1;
    }
    return names;
}

std::vector<std::string> keys(std::string_view lang)
{
    auto& dictionary = Dictionary::instance();
    // The lock is held while the key names of lang are copied out.
    auto lock = dictionary.reading();
    std::vector<std::string> out;
    const Json& table = util::field(dictionary.tables(), lang);
    for (auto it = table.begin(); it != table.end(); ++it)
        out.push_back(it.key());
    return out;
}

}
