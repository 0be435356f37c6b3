/*
 * Tests the i18n layer. t looks a key up by language, with fallbacks, counted forms and {name}
 * filling, and mergeI18nDict adds named blocks of texts to the dictionary every test shares, so
 * each test uses its own block name and "test." keys. The language helpers pick the interface
 * language from storage or the system, the browser's preference, and the print or issued-document
 * language. pluralCategory and pluralCount pick counted forms, fmtDate writes localised dates, and
 * placeholders lists the names in a text.
 */
#include <gtest/gtest.h>

#include "core/i18n/i18n.h"

using namespace fenira;

TEST(Translate, FallsBackToItalianThenCallSiteThenKey)
{
    i18n::mergeI18nDict("test_fallbacks", Json::parse(R"({
        "it": {"test.only_it": "Solo italiano", "test.both": "Italiano {n} e {n}"},
        "en": {"test.both": "English {n} and {n}", "test.empty_en": ""},
        "de": {}, "fr": {}, "es": {}
    })"));
    // German has no such key, so the Italian text is used.
    EXPECT_EQ(i18n::t("de", "test.only_it"), "Solo italiano");
    EXPECT_EQ(i18n::t("en", "test.both", { { "n", "2" } }), "English 2 and 2");
    // The unknown language "xx" also falls back to Italian, and every occurrence of {n} is filled.
    EXPECT_EQ(i18n::t("xx", "test.both", { { "n", "1" } }), "Italiano 1 e 1");
    // The fourth argument is used only when no language has the key. Without it, the key itself
    // comes back.
    EXPECT_EQ(i18n::t("en", "test.nowhere", {}, "Given at call site"), "Given at call site");
    EXPECT_EQ(i18n::t("en", "test.nowhere"), "test.nowhere");
}

TEST(Translate, BlockMergedOnceAndLaterBlockWins)
{
    EXPECT_TRUE(i18n::mergeI18nDict("test_first", Json::parse(R"({"en": {"test.win": "first"}})")));
    EXPECT_TRUE(i18n::mergeI18nDict("test_second", Json::parse(R"({"en": {"test.win": "second"}})")));
    // A block name already merged is refused and changes nothing, so "test.win" stays "second".
    EXPECT_FALSE(i18n::mergeI18nDict("test_first", Json::parse(R"({"en": {"test.win": "first again"}})")));
    EXPECT_EQ(i18n::t("en", "test.win"), "second");
}

TEST(Languages, DictionaryOrderAndNoMarkers)
{
    // Even after merging a block whose name starts with "_", the list holds only the five
    // dictionary languages in this order.
    i18n::mergeI18nDict("_svcMerged", Json::parse(R"({"en": {"test.x": "x"}})"));
    std::vector<std::string> codes(i18n::i18nLangCodes().begin(), i18n::i18nLangCodes().end());
    EXPECT_EQ(codes, (std::vector<std::string> { "it", "en", "de", "fr", "es" }));
}

TEST(Languages, InitialLanguage)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* system;
        const char* expected;
    };
    // A stored code wins only when it is known, so "pt" is ignored. Otherwise the language part of
    // the system locale is used when known, in any case; otherwise Italian.
    const Case cases[] = {
        { "stored_wins", "fr", "de_CH.UTF-8", "fr" },
        { "swiss_german_system", "", "de_CH.UTF-8", "de" },
        { "brazilian_portuguese_gives_italian", "", "pt_BR.UTF-8", "it" },
        { "unknown_stored_ignored", "pt", "en_GB", "en" },
        { "nothing", "", "", "it" },
        { "upper_case_system", "", "ES", "es" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(i18n::initialLang(c.stored, c.system), c.expected);
    }
}

TEST(Languages, BrowserPreference)
{
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        const char* expected;
    };
    // A region after "-" or "_" is dropped and case is ignored. The first known entry wins, no
    // match gives "", and "english" does not count as a prefix match.
    const Case cases[] = {
        { "region_dropped", { "de-CH", "de", "en" }, "de" },
        { "first_known_wins", { "pt-BR", "rm", "FR-ch", "de" }, "fr" },
        { "underscore_form", { "it_CH" }, "it" },
        { "none_known", { "pt", "ja" }, "" },
        { "nothing_offered", {}, "" },
        { "not_a_prefix_match", { "english" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(i18n::preferredLanguage(c.offered), c.expected);
    }
}

TEST(Languages, PrintLanguage)
{
    Json client { { "preferredLang", "fr" } };
    // The document's printLang wins. Empty, it falls to the client's known preferredLang, then to
    // the interface language, and a null client with an unknown interface gives "it".
    EXPECT_EQ(i18n::resolvePrintLang(Json { { "printLang", "de" } }, client, "en"), "de");
    EXPECT_EQ(i18n::resolvePrintLang(Json { { "printLang", "" } }, client, "en"), "fr");
    EXPECT_EQ(i18n::resolvePrintLang(Json::object(), Json { { "preferredLang", "pt" } }, "en"), "en");
    EXPECT_EQ(i18n::resolvePrintLang(Json::object(), nullptr, "xx"), "it");
}

// An issued document keeps the language it was issued in; the source named is the choice that gave it.
TEST(Languages, DocumentLanguageOfAnIssuedDocument)
{
    using Source = i18n::PrintLangSource;
    struct Case {
        const char* name;
        const char* invoice;
        const char* client;
        const char* interfaceLang;
        const char* lang;
        Source source;
    };
    // A known _issuedLang fixes the language. The source is Invoice when printLang gives the same
    // language, Client when the client's preference does, and Issue otherwise. An unknown
    // _issuedLang, or none at all, leaves the normal order.
    const Case cases[] = {
        { "draft_follows_interface", R"({})", R"({})", "fr", "fr", Source::Interface },
        { "frozen_wins_over_interface", R"({"_issuedLang":"de"})", R"({})", "fr", "de", Source::Issue },
        { "frozen_from_client", R"({"_issuedLang":"de"})", R"({"preferredLang":"de"})", "fr", "de", Source::Client },
        { "frozen_from_invoice", R"({"_issuedLang":"it","printLang":"it"})", R"({"preferredLang":"de"})", "fr", "it",
            Source::Invoice },
        // The client changed its preference after issue: the document stays as issued, and says so.
        { "client_changed_since", R"({"_issuedLang":"de"})", R"({"preferredLang":"fr"})", "en", "de", Source::Issue },
        { "unknown_frozen_ignored", R"({"_issuedLang":"pt"})", R"({"preferredLang":"fr"})", "en", "fr",
            Source::Client },
        { "old_record_without_frozen", R"({"printLang":"en"})", R"({})", "de", "en", Source::Invoice },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto invoice = util::jsonParse(c.invoice);
        auto client = util::jsonParse(c.client);
        ASSERT_TRUE(invoice && client);
        auto got = i18n::documentLanguage(*invoice, *client, c.interfaceLang);
        EXPECT_EQ(got.lang, c.lang);
        EXPECT_EQ(got.source, c.source);
        // resolvePrintLang gives the same language as documentLanguage in every case.
        EXPECT_EQ(i18n::resolvePrintLang(*invoice, *client, c.interfaceLang), c.lang);
    }
}

TEST(Plural, OneAndOther)
{
    EXPECT_EQ(i18n::pluralCount("en", 1, "plural.client"), "1 client");
    EXPECT_EQ(i18n::pluralCount("en", 3, "plural.client"), "3 clients");
    // English counts 0 with the plural form.
    EXPECT_EQ(i18n::pluralCount("en", 0, "plural.client"), "0 clients");
    // French counts 0 with the singular.
    EXPECT_EQ(i18n::pluralCount("fr", 0, "plural.client"), "0 client");
    EXPECT_EQ(i18n::pluralCount("de", 1, "plural.client"), "1 Kunde");
}

// The categories of each dictionary language (CLDR cardinal rules, one and other).
TEST(Plural, CategoriesPerLanguage)
{
    using C = i18n::PluralCategory;
    struct Case {
        const char* lang;
        double n;
        C expected;
    };
    // French is One for 0, 1 and 1.5, and Other from 2. The other languages are One only for
    // exactly 1, so 0, 1.5, 11, 21 and -1 are Other.
    const Case cases[] = {
        { "en", 1, C::One },
        { "en", 0, C::Other },
        { "en", 2, C::Other },
        { "en", 1.5, C::Other },
        { "de", 1, C::One },
        { "de", 21, C::Other },
        { "it", 1, C::One },
        { "it", 0, C::Other },
        { "es", 1, C::One },
        { "es", 11, C::Other },
        { "fr", 0, C::One },
        { "fr", 1, C::One },
        { "fr", 1.5, C::One },
        { "fr", 2, C::Other },
        { "fr", 100, C::Other },
        { "en", -1, C::Other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
        EXPECT_EQ(i18n::pluralCategory(c.lang, c.n), c.expected);
    }
}

// A counted text picks its form by {n} in the lookup itself; a key without forms is used as it is.
TEST(Plural, LookupPicksTheFormOfN)
{
    i18n::mergeI18nDict("test_counted", Json::parse(R"({
        "it": {"test.pages_one": "1 pagina", "test.pages_other": "{n} pagine", "test.plain": "{n} x"},
        "en": {"test.pages_one": "1 page", "test.pages_other": "{n} pages"},
        "de": {"test.pages_one": "1 Seite", "test.pages_other": "{n} Seiten"},
        "fr": {"test.pages_one": "{n} page", "test.pages_other": "{n} pages"},
        "es": {}
    })"));
    // "test.pages" has no entry of its own. The lookup adds _one or _other by the category of {n}
    // in the asked language.
    EXPECT_EQ(i18n::t("de", "test.pages", { { "n", "1" } }), "1 Seite");
    EXPECT_EQ(i18n::t("de", "test.pages", { { "n", "3" } }), "3 Seiten");
    EXPECT_EQ(i18n::t("en", "test.pages", { { "n", "1" } }), "1 page");
    EXPECT_EQ(i18n::t("fr", "test.pages", { { "n", "0" } }), "0 page");
    EXPECT_EQ(i18n::t("fr", "test.pages", { { "n", "2" } }), "2 pages");
    EXPECT_EQ(i18n::t("es", "test.pages", { { "n", "1" } }), "1 pagina"); // Italian fallback, form of Spanish
    // A key without forms is filled as it is.
    EXPECT_EQ(i18n::t("en", "test.plain", { { "n", "1" } }), "1 x");
}

TEST(FmtDate, MonthAbbreviationOfTheLanguage)
{
    // The format is two-digit day, month abbreviation of the language, then year.
    EXPECT_EQ(i18n::fmtDate("it", "2026-03-05"), "05 mar 2026");
    EXPECT_EQ(i18n::fmtDate("en", "2026-12-01"), "01 Dec 2026");
    EXPECT_EQ(i18n::fmtDate("de", "2026-03-05"), "05 Mär 2026");
    EXPECT_EQ(i18n::fmtDate("en", ""), "");
    // Empty or impossible dates such as 30 February give an empty string.
    EXPECT_EQ(i18n::fmtDate("en", "2026-02-30"), "");
}

TEST(Placeholders, Extraction)
{
    EXPECT_EQ(i18n::placeholders("{n} of {total}, {n}"), (std::vector<std::string> { "n", "total", "n" }));
    // Empty braces, and braces holding spaces, are not placeholders.
    EXPECT_TRUE(i18n::placeholders("{ not one } {}").empty());
}
