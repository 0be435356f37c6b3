#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

// Every text the interface shows or a document prints comes from here. The dictionaries are compiled into
// the binary; lookups take the language explicitly, so a document can be built in its own language on a
// worker thread while the interface keeps its own.
namespace fenira::i18n {

// Placeholder values: {name} in a text is replaced by the value of `name`.
using Vars = std::vector<std::pair<std::string, std::string>>;

// The text of `key` in `lang`, with placeholders filled. Falls back to Italian, then to `fallback` when
// given, then to the key itself, so a missing text never shows as a blank. A counted text is a pair of keys,
// `key` + "_one" and `key` + "_other": when the dictionary holds the pair and `vars` has `n`, the form for n in
// `lang` is taken (pluralCategory), so "1 page" / "3 pages" and "1 Seite" / "3 Seiten" come from the same call.
std::string t(std::string_view lang, std::string_view key, const Vars& vars = {}, std::string_view fallback = {});

// The plural category of a count, after the CLDR cardinal rules of the dictionary's languages: in Italian,
// English, German and Spanish "one" is exactly 1; in French it is 0 and 1 (and anything below 2: "1,5 heure").
// The "many" forms CLDR adds for round millions are left out: the texts never count that far in one word.
enum class PluralCategory { One, Other };
PluralCategory pluralCategory(std::string_view lang, double n);

// Counted text: the form of `key` for n (`key` + "_one" or `key` + "_other"), with {n} filled.
std::string pluralCount(std::string_view lang, double n, std::string_view key);

// The twelve month abbreviations of a language (Italian when the language has none).
std::vector<std::string> months(std::string_view lang);

// The languages of the dictionary in dictionary order: it, en, de, fr, es.
std::span<const std::string> i18nLangCodes();
bool isLanguage(std::string_view code);

// The interface language at start: a stored choice when it is a dictionary language, else the first two
// letters of the system locale ("de_CH.UTF-8" gives "de"), else Italian.
// The first of a browser's preferred languages ("de-CH", "fr", ...) that the dictionaries have; empty if none.
std::string preferredLanguage(const std::vector<std::string>& browserLanguages);
std::string initialLang(std::string_view stored, std::string_view systemLocale);

// Where a document's language comes from: the invoice's own choice, the client's preferred language, the
// interface language frozen when the document was issued, or the interface language now (a draft, or a record
// issued before the language was frozen).
enum class PrintLangSource { Invoice, Client, Issue, Interface };
struct PrintLang {
    std::string lang;
    PrintLangSource source = PrintLangSource::Interface;
};

// The language a document is printed in. An issued document keeps the language it was issued in
// (`_issuedLang`, frozen by saving), so switching the interface never re-renders it in another language. Without
// one: the invoice's printLang, else the client's preferredLang, else the interface language, else Italian (each
// only when it names a dictionary language).
PrintLang documentLanguage(const Json& invoice, const Json& client, std::string_view interfaceLang);
std::string resolvePrintLang(const Json& invoice, const Json& client, std::string_view interfaceLang);

// "05 mar 2026": two-digit day, month abbreviation of `lang`, year; "" for an empty or invalid date.
std::string fmtDate(std::string_view lang, std::string_view isoDate);

// Merges a named block of texts ({lang: {key: text}}) into the dictionary, at most once per name;
// a later block wins for equal keys. Returns false when the name was merged before.
bool mergeI18nDict(std::string_view name, const Json& blocks);

// The placeholder names ({n}, {name}) used in a text, in order of appearance.
std::vector<std::string> placeholders(std::string_view text);

// Every key of a language's dictionary (for the completeness checks).
std::vector<std::string> keys(std::string_view lang);

}
