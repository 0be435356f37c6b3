/*
 * Checks the one-page recovery key sheet: its PDF text holds the key, the fixed name string and
 * the translated print note, while the layout dump lists the key's item without its content.
 */
#include <gtest/gtest.h>

#include "core/i18n/i18n.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;

namespace {

const std::string KEY = "ABCDE-FGHJK-LMNPQ-RSTUV-WXYZ2-3";

TEST(RecoveryKeySheet, PrintsTheKeyAndTheNoteInTheLanguage)
{
    if (!test::toolAvailable("pdftotext"))
        GTEST_SKIP() << "pdftotext missing";
    for (const char* lang : { "de", "fr" }) {
        auto sheet = buildRecoveryKeySheet(KEY, lang);
        ASSERT_EQ(sheet.pages.size(), 1u);
        const std::string path = test::tempDir() + "/rk.pdf";
        ASSERT_TRUE(writePdf(sheet, path));
        std::string text = test::run("pdftotext -raw " + path + " -");
        EXPECT_NE(text.find(KEY), std::string::npos) << text;
        EXPECT_NE(text.find("Fenira"), std::string::npos);
        // The note may wrap; its first words are on one line.
        std::string note = i18n::t(lang, "rk.print_note");
        EXPECT_NE(text.find(note.substr(0, 20)), std::string::npos) << lang << ": " << text;
    }
}

TEST(RecoveryKeySheet, LayoutDumpNeverHoldsTheKey)
{
    auto sheet = buildRecoveryKeySheet(KEY, "en");
    // The dump names the rk-key item, but the key's first group must not appear in it, so a dump
    // can be shown in failure messages without the key.
    std::string dump = layoutDump(sheet);
    EXPECT_NE(dump.find("rk-key"), std::string::npos);
    EXPECT_EQ(dump.find("ABCDE"), std::string::npos) << dump;
}

}
