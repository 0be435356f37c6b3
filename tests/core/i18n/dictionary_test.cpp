#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/i18n/i18n.h"
#include "core/util/errors.h"

using namespace fenira;

namespace {

std::set<std::string> placeholderSet(const std::string& text)
{
    auto names = i18n::placeholders(text);
    return { names.begin(), names.end() };
}

// Every translation key the code uses as a whole literal argument of t( or pluralCount(. A literal
// followed by `+` is a prefix of keys built at run time and is not a key itself.
std::set<std::string> keysUsedInCode(std::set<std::string>& pluralKeys)
{
    std::set<std::string> used;
    static const std::regex tCall(R"re(\b(?:t|tr|tDoc)\((?:[^()"]*,\s*)?"([a-z][a-z0-9_]*\.[a-z0-9_.]+)"\s*[,)])re");
    static const std::regex pluralCall(R"re(\bpluralCount\([^"]*"([a-z][a-z0-9_]*\.[a-z0-9_]+)")re");
    for (const auto& entry :
        std::filesystem::recursive_directory_iterator(std::filesystem::path(FENIRA_SOURCE_DIR) / "src")) {
        auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream file(entry.path());
        std::stringstream content;
        content << file.rdbuf();
        std::string text = content.str();
        for (std::sregex_iterator it(text.begin(), text.end(), tCall), end; it != end; ++it)
            used.insert((*it)[1]);
        for (std::sregex_iterator it(text.begin(), text.end(), pluralCall), end; it != end; ++it)
            pluralKeys.insert((*it)[1]);
    }
    return used;
}

}

TEST(Dictionary, FiveLanguagesWithTheSameKeys)
{
    auto italian = i18n::keys("it");
    ASSERT_FALSE(italian.empty());
    std::set<std::string> reference(italian.begin(), italian.end());
    for (const auto& lang : i18n::i18nLangCodes()) {
        SCOPED_TRACE(lang);
        auto keys = i18n::keys(lang);
        std::set<std::string> mine(keys.begin(), keys.end());
        for (const auto& key : reference) {
            if (key.rfind("test.", 0) == 0)
                continue;
            EXPECT_TRUE(mine.count(key)) << "missing " << key;
        }
    }
}

TEST(Dictionary, TextsAreFilledAndPlaceholdersAgree)
{
    for (const auto& key : i18n::keys("it")) {
        if (key == "months" || key.rfind("test.", 0) == 0)
            continue;
        auto reference = placeholderSet(i18n::t("it", key));
        for (const auto& lang : i18n::i18nLangCodes()) {
            std::string text = i18n::t(lang, key);
            SCOPED_TRACE(lang + " " + key);
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, key);
            EXPECT_EQ(placeholderSet(text), reference);
        }
    }
}

TEST(Dictionary, SwissGermanWritesNoEszett)
{
    for (const auto& key : i18n::keys("de"))
        EXPECT_EQ(i18n::t("de", key).find("\xc3\x9f"), std::string::npos) << key;
}

// Swiss German: "das Total", as in every other text ("dem Total", "Total fakturiert").
TEST(Dictionary, SwissGermanSaysDasTotal)
{
    static const std::regex derTotal(R"(\b[Dd]er Total\b)");
    for (const auto& key : i18n::keys("de")) {
        if (key == "months")
            continue;
        EXPECT_FALSE(std::regex_search(i18n::t("de", key), derTotal)) << key;
    }
}

// French typography: ":", ";", "!" and "?" used as punctuation (a blank or the end after them) follow a narrow
// no-break space, U+202F, so the mark never starts a line and the gap stays narrow. scripts/check-i18n has the
// same rule.
TEST(Dictionary, FrenchPunctuationFollowsANarrowNoBreakSpace)
{
    const std::string narrow = "\xe2\x80\xaf";
    auto isMark = [](char c) { return c == ':' || c == ';' || c == '!' || c == '?'; };
    for (const auto& key : i18n::keys("fr")) {
        if (key == "months")
            continue;
        std::string text = i18n::t("fr", key);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!isMark(text[i]))
                continue;
            bool punctuation = i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n';
            if (!punctuation || (i > 0 && isMark(text[i - 1])))
                continue;
            bool spaced = i >= narrow.size() && text.compare(i - narrow.size(), narrow.size(), narrow) == 0;
            EXPECT_TRUE(spaced) << key << ": \"" << text.substr(i >= 12 ? i - 12 : 0, 14) << "\"";
        }
    }
}

TEST(Dictionary, EveryKeyTheCodeUsesExistsInEveryLanguage)
{
    std::set<std::string> pluralKeys;
    auto used = keysUsedInCode(pluralKeys);
    for (const auto& key : pluralKeys) {
        used.insert(key + "_one");
        used.insert(key + "_other");
    }
    for (const auto& lang : i18n::i18nLangCodes()) {
        auto keys = i18n::keys(lang);
        std::set<std::string> present(keys.begin(), keys.end());
        // A counted text is its pair of forms: t() picks one by {n}.
        for (const auto& key : used)
            EXPECT_TRUE(present.count(key) || (present.count(key + "_one") && present.count(key + "_other")))
                << lang << " lacks " << key;
    }
}

TEST(Dictionary, MonthsHaveTwelveEntries)
{
    for (const auto& lang : i18n::i18nLangCodes())
        EXPECT_EQ(i18n::months(lang).size(), 12u) << lang;
}

// Users read an error's text, never its code: every code has its own words in every language (a text equal to the
// English one in another language is an untranslated copy), and no "error." key is left without a code.
TEST(Dictionary, EveryErrorCodeHasTextInEveryLanguage)
{
    std::set<std::string> codeKeys;
    for (ErrorCode code : ALL_ERROR_CODES)
        codeKeys.insert(errorKey(code));
    EXPECT_EQ(codeKeys.size(), ALL_ERROR_CODES.size()) << "two codes share a stable name";
    for (const auto& lang : i18n::i18nLangCodes()) {
        SCOPED_TRACE(lang);
        auto keys = i18n::keys(lang);
        std::set<std::string> present(keys.begin(), keys.end());
        for (const auto& key : codeKeys) {
            ASSERT_TRUE(present.count(key)) << "no text for " << key;
            std::string text = i18n::t(lang, key);
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(text.find(key.substr(6)), std::string::npos) << key << " shows its code: " << text;
            if (lang != "en") {
                EXPECT_NE(text, i18n::t("en", key)) << key << " is not translated";
            }
        }
        for (const auto& key : keys) {
            if (key.rfind("error.", 0) == 0) {
                EXPECT_TRUE(codeKeys.count(key)) << key << " names no error code";
            }
        }
    }
}
