#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/host.h"

// A Host for tests: records what the app sends, runs timers when the test advances the clock, answers
// dialogs with what the test queued.
namespace fenira::host {

class FakeHost final : public app::Host {
public:
    explicit FakeHost(std::filesystem::path dataDirectory = {});

    void send(const Json& message) override { sent.push_back(message); }
    app::TimerId setTimeout(std::uint32_t milliseconds, std::function<void()> task) override;
    void clearTimeout(app::TimerId id) override { m_timers.erase(id); }
    // Worker threads post here while the test thread runs the tasks: guarded.
    void postToUiThread(std::function<void()> task) override;
    std::unique_ptr<app::FileWatch> watchFile(
        const std::filesystem::path& file, std::function<void()> changed) override;
    std::filesystem::path dataDirectory() const override { return m_dataDirectory; }
    bool hasNativeDialogs() const override { return nativeDialogs; }
    void saveDialog(const std::string& title, const std::string& defaultName,
        const std::vector<app::FileFilter>& filters,
        std::function<void(std::optional<std::filesystem::path>)> done) override;
    void folderDialog(
        const std::string& title, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void download(const std::string& fileName, const std::string& mimeType, const std::string& bytes) override;
    void print(app::PrintJob job) override;
    // Copies succeed unless `clipboardFails`; each one is kept in `clipboard`.
    void copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done) override;
    bool openUrl(const std::string& url) override;
    bool openFolder(const std::filesystem::path& folder) override;
    void httpRequest(app::HttpRequest request, std::function<void(app::HttpResponse)> done) override;
    app::OsFacts osFacts() const override { return { "test-host", "linux", "x86_64", "Test OS" }; }
    std::string appVersion() const override { return version; }
    bool isStoreBuild() const override { return storeBuild; }
    void relaunch() override { ++relaunches; }
    void destroyWindow() override { windowDestroyed = true; }
    void reloadPage() override { ++reloads; }
    void log(const std::string& line) override { logs.push_back(line); }
    // The pinned day, moved on by advance() only through `clock`: tests set it.
    app::Now now() const override { return { clock.unixMillis + static_cast<std::int64_t>(elapsedMs), clock.today }; }

    // Moves the fake clock forward and runs the timers that fall due, in order.
    void advance(std::uint64_t milliseconds);
    void runPosted();
    // Waits up to `milliseconds` until a worker posted a task; true when one is waiting.
    bool waitPosted(std::uint32_t milliseconds);
    std::size_t pendingTimers() const { return m_timers.size(); }

    // The last message that carried a render ({html}), or null.
    const Json* lastRender() const;
    std::string lastHtml() const;
    // Every toast sent so far.
    std::vector<Json> toasts() const;
    bool logged(const std::string& fragment) const;
    // What the platform does after a write to `file`: runs the callback of every live watch on it.
    void fileChanged(const std::filesystem::path& file);
    std::size_t liveWatches() const { return m_watches->size(); }

    std::vector<Json> sent;
    std::vector<std::string> logs;
    std::vector<std::string> openedUrls;
    std::vector<std::string> downloads;
    std::vector<app::PrintJob> printJobs; // kept; the test may draw their pages and call done
    std::vector<app::ClipboardContent> clipboard; // every successful copy, oldest first
    bool clipboardFails = false;
    bool openerFails = false; // openUrl finds no program for any URL (a machine without a mail program)
    std::vector<std::optional<std::filesystem::path>> dialogAnswers; // consumed front first
    std::string version = "1.0.48-beta";
    bool storeBuild = false;
    bool nativeDialogs = true;
    bool windowDestroyed = false;
    int reloads = 0;
    int relaunches = 0;
    std::uint64_t elapsedMs = 0; // the fake timer clock, moved by advance()
    app::Now clock { 1750000000000, "2025-06-15" }; // what now() reports (plus elapsedMs)

private:
    struct Timer {
        std::uint64_t due;
        std::function<void()> task;
    };
    std::filesystem::path m_dataDirectory;
    std::map<app::TimerId, Timer> m_timers;
    std::mutex m_postedMutex;
    std::condition_variable m_postedChanged;
    std::vector<std::function<void()>> m_posted;
    struct Watch {
        std::filesystem::path file;
        std::function<void()> changed;
    };
    // Shared with the watch handles, so a handle that outlives the host does no harm.
    std::shared_ptr<std::map<std::uint64_t, Watch>> m_watches = std::make_shared<std::map<std::uint64_t, Watch>>();
    std::uint64_t m_nextWatch = 1;
    app::TimerId m_nextTimer = 1;
};

}
