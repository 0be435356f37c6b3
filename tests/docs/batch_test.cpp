/*
 * Tests batch PDF export: exportInvoices writes one file per selected invoice, plus reminders,
 * into a folder. It honours BatchOptions (threads, progress callback, cancel flag, reminder
 * renderer) and returns a summary of files, counts and failures. batchSummaryLines turns that
 * summary into text. runExportPdf wraps the export as a command and returns exit code 0, 1 or 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/model/vault_payload.h"
#include "core/util/access.h"
#include "docs/docs.h"
#include "docs/fixtures.h"

using namespace fenira;
using namespace fenira::docs;
namespace fs = std::filesystem;

namespace {

// A set compares file names without regard to directory order.
std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(BatchExport, NamesInSelectionOrderWithSuffixesAndCountsFailures)
{
    Json a = test::invoice("a", "F-2026-0001", 1);
    Json b = test::invoice("b", "F-2026-0001", 2); // same number: second file gets _2
    Json c = test::invoice("c", "F/2026/3", 1);
    auto state = test::stateWith(Json::array({ a, b, c }));
    const std::string dir = test::tempDir();
    std::vector<std::pair<int, int>> progress;
    BatchOptions options;
    options.threads = 2;
    options.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    // Names follow the selection order b, a, c: b gets the plain name and a, which shares its
    // number, gets "_2". The unknown id "missing" becomes a failure reported as "#missing".
    auto summary = exportInvoices(state, { "b", "missing", "a", "c" }, dir + "/", "it", options);
    EXPECT_EQ(summary.exported, 3);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.failedNames, std::vector<std::string> { "#missing" });
    EXPECT_EQ(summary.files,
        (std::vector<std::string> { "Fattura F-2026-0001.pdf", "Fattura F-2026-0001_2.pdf", "Fattura F 2026 3.pdf" }));
    EXPECT_EQ(filesIn(dir),
        (std::set<std::string> { "Fattura F-2026-0001.pdf", "Fattura F-2026-0001_2.pdf", "Fattura F 2026 3.pdf" }));
    // The first file is invoice b (two lines) since names follow the selection, not the finishing order.
    EXPECT_GT(fs::file_size(dir + "/Fattura F-2026-0001.pdf"), 1000u);
    // Four progress reports arrive, one for each selected id, the missing one included, and the
    // last one is (4, 4).
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), std::make_pair(4, 4));
    auto lines = batchSummaryLines(summary, dir, "en");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "3 exported · 1 failed");
    EXPECT_EQ(lines[2], "Not exported: #missing");
    fs::remove_all(dir);
}

TEST(BatchExport, RemindersFollowTheirInvoiceByLevel)
{
    Json a = test::invoice("a", "F-1", 1);
    // The reminders are stored out of level order. The export must still visit them as r1, r2, r3.
    a["reminders"] = Json::array({ Json { { "id", "r2" }, { "level", 2 } }, Json { { "id", "r1" }, { "level", 1 } },
        Json { { "id", "r3" }, { "level", 3 } } });
    auto state = test::stateWith(Json::array({ a }));
    const std::string dir = test::tempDir();
    BatchOptions options;
    std::vector<std::string> order;
    // This renderer records the order of calls and fails r3, so a failed reminder shows up in
    // failed and failedNames while it still counts as no reminder.
    options.reminder = [&](const model::State& s, const Json& invoice, const Json& reminder,
                           std::string_view lang) -> Result<Document> {
        order.push_back(util::str(reminder, "id"));
        if (util::str(reminder, "id") == "r3")
            return fail(ErrorCode::RenderFailed, "level 3");
        return renderInvoiceDocument(s, util::str(invoice, "id"), lang);
    };
    // One thread keeps the unlocked push_back on order from racing.
    options.threads = 1;
    auto summary = exportInvoices(state, { "a" }, dir, "it", options);
    EXPECT_EQ(order, (std::vector<std::string> { "r1", "r2", "r3" }));
    EXPECT_EQ(summary.exported, 1);
    EXPECT_EQ(summary.reminders, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.failedNames, std::vector<std::string> { "F-1 · Sollecito" });
    EXPECT_EQ(
        summary.files, (std::vector<std::string> { "Fattura F-1.pdf", "Sollecito F-1.pdf", "Sollecito 2 F-1.pdf" }));
    EXPECT_EQ(batchSummaryLines(summary, dir, "en")[0], "1 exported · 1 failed · 2 reminders");
    fs::remove_all(dir);
}

TEST(BatchExport, CancelStopsBeforeTheNextDocument)
{
    auto state = test::stateWith(Json::array({ test::invoice("a", "F-1", 1), test::invoice("b", "F-2", 1) }));
    const std::string dir = test::tempDir();
    // The flag is already set when the export starts, so no document is written.
    std::atomic<bool> cancel { true };
    BatchOptions options;
    options.cancel = &cancel;
    auto summary = exportInvoices(state, { "a", "b" }, dir, "it", options);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.exported, 0);
    EXPECT_TRUE(filesIn(dir).empty());
    fs::remove_all(dir);
}

TEST(ExportPdfCommand, WritesEveryDocumentOfThePayload)
{
    model::State state = test::stateWith(Json::array({ test::invoice("a", "F-1", 1), test::invoice("b", "F-2", 1) }));
    Json templ = test::invoice("t", "", 1);
    // A template record is left out of the export.
    templ["isTemplate"] = true;
    state.invoices.push_back(templ);
    Json payload = model::vaultPayload(state);
    const std::string dir = test::tempDir() + "/out";
    std::ostringstream out, err;
    EXPECT_EQ(runExportPdf({ "export-pdf", "--data-dir", "/nowhere", "--out", dir }, payload, "en", out, err), 0)
        << err.str();
    EXPECT_EQ(filesIn(dir), (std::set<std::string> { "Invoice F-1.pdf", "Invoice F-2.pdf" }));
    std::ostringstream out2, err2;
    // Exit code 1 means an export that ran but had failures. Exit code 2 means a usage error: a
    // --invoice without a value or an unknown flag.
    EXPECT_EQ(runExportPdf({ "export-pdf", "--out", dir, "--invoice", "zzz" }, payload, "en", out2, err2), 1);
    EXPECT_NE(err2.str().find("Not exported: #zzz"), std::string::npos);
    std::ostringstream out3, err3;
    EXPECT_EQ(runExportPdf({ "export-pdf", "--invoice" }, payload, "en", out3, err3), 2);
    EXPECT_EQ(runExportPdf({ "export-pdf", "--out", dir, "--bogus" }, payload, "en", out3, err3), 2);
    // dir is tempDir()/out, so removing its parent also removes the temporary folder.
    fs::remove_all(fs::path(dir).parent_path());
}

}
