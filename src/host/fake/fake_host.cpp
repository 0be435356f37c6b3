/*
 * Implements a test host whose clock, timers, file watches and posted tasks move only when the
 * test drives them. setTimeout stores due times against elapsedMs, and advance runs the due timers
 * in time order. Watches live in a map shared through a weak pointer with their handles, so a
 * handle can still remove itself after the host is gone. Posted tasks are queued under a mutex so
 * worker threads can post while the test thread calls runPosted or waitPosted. Everything else the
 * app sends, prints, downloads or opens is recorded in public vectors for assertions.
 */
#include "host/fake/fake_host.h"

#include "core/util/util.h"

namespace fenira::host {

FakeHost::FakeHost(std::filesystem::path dataDirectory)
    : m_dataDirectory(std::move(dataDirectory))
{
}

app::TimerId FakeHost::setTimeout(std::uint32_t milliseconds, std::function<void()> task)
{
    // Timer ids start at 1 and only grow, so an id is never reused within one host.
    auto id = m_nextTimer++;
    m_timers[id] = Timer { elapsedMs + milliseconds, std::move(task) };
    return id;
}

// Each pass picks the earliest due timer up to the target; on ties the lower id wins. For example,
// with timer 1 due at 100 and timer 2 due at 50, advance(200) runs timer 2 at 50, then timer 1 at
// 100, and leaves elapsedMs at 200. Because the map is scanned again after every task, timers that
// a task sets within the target also run.
void FakeHost::advance(std::uint64_t milliseconds)
{
    std::uint64_t target = elapsedMs + milliseconds;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end())
            break;
        // elapsedMs is moved before the task runs, so a timer the task sets is due relative to its
        // own time.
        elapsedMs = next->second.due;
        auto task = std::move(next->second.task);
        m_timers.erase(next);
        task();
    }
    elapsedMs = target;
}

namespace {

    class FakeWatch final : public app::FileWatch {
    public:
        explicit FakeWatch(std::function<void()> stop)
            : m_stop(std::move(stop))
        {
        }
        ~FakeWatch() override { m_stop(); }

    private:
        std::function<void()> m_stop;
    };

}

std::unique_ptr<app::FileWatch> FakeHost::watchFile(const std::filesystem::path& file, std::function<void()> changed)
{
    auto id = m_nextWatch++;
    (*m_watches)[id] = Watch { file, std::move(changed) };
    std::weak_ptr<std::map<std::uint64_t, Watch>> watches = m_watches;
    return std::make_unique<FakeWatch>([watches, id] {
        if (auto live = watches.lock())
            live->erase(id);
    });
}

void FakeHost::fileChanged(const std::filesystem::path& file)
{
    // The callbacks are copied first, so a callback that drops a watch handle (which erases from
    // the map) does not break the loop.
    std::vector<std::function<void()>> due;
    for (const auto& [id, watch] : *m_watches)
        if (watch.file == file)
            due.push_back(watch.changed);
    for (auto& changed : due)
        changed();
}

void FakeHost::runPosted()
{
    // The queue is swapped out under the lock, and tasks then run without it. Tasks posted while
    // they run wait for the next runPosted.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_postedMutex);
        tasks = std::move(m_posted);
        m_posted.clear();
    }
    for (auto& task : tasks)
        task();
}

void FakeHost::postToUiThread(std::function<void()> task)
{
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.push_back(std::move(task));
    }
    m_postedChanged.notify_all();
}

bool FakeHost::waitPosted(std::uint32_t milliseconds)
{
    std::unique_lock lock(m_postedMutex);
    // Returns at once, true, when a task is already queued.
    return m_postedChanged.wait_for(
        lock, std::chrono::milliseconds(milliseconds), [this] { return !m_posted.empty(); });
}

void FakeHost::print(app::PrintJob job) { printJobs.push_back(std::move(job)); }

void FakeHost::saveDialog(const std::string&, const std::string&, const std::vector<app::FileFilter>&,
    std::function<void(std::optional<std::filesystem::path>)> done)
{
    std::optional<std::filesystem::path> answer;
    // Answers are consumed only while nativeDialogs is on. With an empty queue, or with
    // nativeDialogs off, done gets no path.
    if (nativeDialogs && !dialogAnswers.empty()) {
        answer = dialogAnswers.front();
        dialogAnswers.erase(dialogAnswers.begin());
    }
    done(answer);
}

void FakeHost::folderDialog(const std::string& title, std::function<void(std::optional<std::filesystem::path>)> done)
{
    saveDialog(title, {}, {}, std::move(done));
}

void FakeHost::download(const std::string& fileName, const std::string&, const std::string&)
{
    downloads.push_back(fileName);
}

bool FakeHost::openUrl(const std::string& url)
{
    if (!app::isOpenableUrl(url) || openerFails)
        return false;
    openedUrls.push_back(url);
    return true;
}

bool FakeHost::openFolder(const std::filesystem::path& folder)
{
    openedUrls.push_back("folder:" + folder.string());
    return true;
}

void FakeHost::httpRequest(app::HttpRequest, std::function<void(app::HttpResponse)> done)
{
    app::HttpResponse response;
    response.error = "no network in tests";
    done(response);
}

const Json* FakeHost::lastRender() const
{
    // The search runs newest first, so this is the most recent render.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (it->contains("html"))
            return &*it;
    return nullptr;
}

std::string FakeHost::lastHtml() const
{
    auto* render = lastRender();
    return render ? util::str(*render, "html") : std::string();
}

std::vector<Json> FakeHost::toasts() const
{
    std::vector<Json> out;
    for (const auto& message : sent)
        for (const auto& command : util::field(message, "commands"))
            if (command.contains("toast"))
                out.push_back(command["toast"]);
    return out;
}

bool FakeHost::logged(const std::string& fragment) const
{
    for (const auto& line : logs)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

void FakeHost::copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done)
{
    if (!clipboardFails)
        clipboard.push_back(std::move(content));
    if (done)
        done(!clipboardFails);
}

}
