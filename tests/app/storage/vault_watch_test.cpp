/*
 * Checks that vault storage reloads the app state when another process replaces the vault file,
 * and that the app's own save does not cause a reload. LoopHost supplies the GLib main loop, task
 * hand-over and file watch, while its window callbacks do nothing or answer at once with a
 * failure. runUntil spins the default GLib context so that posted tasks and watch events get
 * processed. The test wires storage to the app, starts it, completes setup, saves, and only then
 * replaces the file from a shell.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <glib.h>

#include "../../core/storage/storage_test_support.h"
#include "app/app.h"
#include "app/storage/vault_storage.h"
#include "host/common/glib_host.h"

using namespace fenira;
using fenira::test::readText;

namespace {

// The shared GLib host (timers, hand-over, file watch) with the window parts left empty.
class LoopHost final : public host::GlibHost {
public:
    explicit LoopHost(std::filesystem::path directory)
        : GlibHost(std::move(directory), "test", false)
    {
    }
    void send(const Json&) override { }
    bool hasNativeDialogs() const override { return false; }
    void saveDialog(const std::string&, const std::string&, const std::vector<app::FileFilter>&,
        std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        // Answering at once with no path lets any caller waiting on the dialog go on instead of
        // hanging.
        done(std::nullopt);
    }
    void folderDialog(const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        done(std::nullopt);
    }
    void download(const std::string&, const std::string&, const std::string&) override { }
    void print(app::PrintJob job) override
    {
        // The done callback may be empty, so it is called only when set, and then with a
        // PrintFailed error.
        if (job.done)
            job.done(fail(ErrorCode::PrintFailed, "no printer in tests"));
    }
    void copyToClipboard(app::ClipboardContent, std::function<void(bool)> done) override { done(false); }
    void destroyWindow() override { }
    void reloadPage() override { }
};

// Runs the main loop until `done` holds or `seconds` pass.
template <class Predicate> bool runUntil(Predicate done, double seconds = 10)
{
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    // A repeating 20 ms timer wakes the blocking g_main_context_iteration call, so the deadline is
    // checked even when no other source fires.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // The predicate is checked once more after the loop, so a condition met on the last pass still
    // counts.
    return done();
}

TEST(VaultWatch, AnotherProcessReplacingTheFileIsReloaded)
{
    test::TempDir dir;
    LoopHost host(dir.path());
    app::VaultStorage storage(
        dir.path(), [&host](std::function<void()> task) { host.postToUiThread(std::move(task)); });
    app::App app(host, storage);
    storage.attach(app);
    app.start();
    app.completeSetup();
    app.state().config["name"] = "Before";
    app.saveState();
    auto vaultFile = dir / "vault.json";
    // Saving is asynchronous, so the test waits until the new name appears in the file on disk.
    ASSERT_TRUE(runUntil([&] { return readText(vaultFile).find("Before") != std::string::npos; }));

    // Our own save above fired the watch as well; give it its pause and check nothing was reloaded.
    app.state().config["name"] = "Unsaved";
    // A predicate that never holds spins the loop for a full second, which gives the watch time to
    // fire on the app's own write; if that write had caused a reload, the unsaved name would have
    // been lost.
    runUntil([] { return false; }, 1.0);
    ASSERT_EQ(util::str(app.state().config, "name"), "Unsaved");

    auto data = util::jsonParse(readText(vaultFile));
    ASSERT_TRUE(data);
    (*data)["config"]["name"] = "From another program";
    auto staged = dir / "staged.json";
    test::writeText(staged, util::jsonStringify(*data));
    // Another process replaces the vault the way safe writers do: a temporary file renamed onto it.
    std::string command = "cat '" + staged.string() + "' > '" + (dir / "vault.json.tmp-other").string() + "' && mv '"
        + (dir / "vault.json.tmp-other").string() + "' '" + vaultFile.string() + "'";
    // A nonzero status means the copy and rename did not both succeed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(runUntil([&] { return util::str(app.state().config, "name") == "From another program"; }));
    // The replaced file is taken in without flagging the state as externally changed.
    EXPECT_FALSE(app.state().externalChange);
}

}
