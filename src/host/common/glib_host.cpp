/*
 * Implements the GLib and libcurl half of the host that the desktop and serve hosts share. Timers
 * and posted tasks wrap each std::function in a heap Callback, which GLib frees once the source is
 * gone. An HTTP request is first checked against the single allowed host, then runs with blocking
 * libcurl on a detached thread, and its response comes back to the caller through postToUiThread.
 * The constructor records the executable path and argv from /proc so that relaunch can exec the
 * same command line later. File watches monitor the parent directory and filter its events down to
 * the one file name.
 */
#include "host/common/glib_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <gio/gio.h>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "core/model/model.h"

namespace fenira::host {

namespace {

    // A heap box for the task, because GLib sources carry only a gpointer; destroyCallback frees
    // it when the source is removed.
    struct Callback {
        std::function<void()> task;
    };

    // Exceptions are caught here because they must not unwind through GLib's C frames. Returning
    // G_SOURCE_REMOVE makes every timer and posted task run once.
    gboolean runOnce(gpointer data)
    {
        auto* callback = static_cast<Callback*>(data);
        try {
            callback->task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[host] task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "[host] task failed\n");
        }
        return G_SOURCE_REMOVE;
    }

    void destroyCallback(gpointer data) { delete static_cast<Callback*>(data); }

    // libcurl calls this for each chunk of the body. Returning anything other than size * count
    // would make it abort the transfer, so the whole chunk is always taken.
    std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    // Called once per header line. Lines without a colon, such as the status line and the blank
    // end line, are skipped. For example, "Content-Type:  text/html\r\n" gives the pair
    // ("Content-Type", "text/html"); the name keeps its case and is not trimmed.
    std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        std::string line(data, size * count);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.erase(value.begin());
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.pop_back();
            static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(name, value);
        }
        return size * count;
    }

    // Blocks until the transfer ends, so it runs only on the worker thread. ok means that libcurl
    // finished the exchange, not that the status was 2xx: a 404 response has ok true and status
    // 404.
    app::HttpResponse performRequest(const app::HttpRequest& request)
    {
        app::HttpResponse response;
        CURL* curl = curl_easy_init();
        if (!curl) {
            response.error = "http client unavailable";
            return response;
        }
        // The list is freed only after curl_easy_perform, because libcurl reads it during the
        // transfer.
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // Redirects could leave the allowed host; never follow them.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Only https may be used by this handle, even if the URL check upstream were bypassed.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        // The timeout is in seconds; libcurl treats 0 as no limit.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
        // Stops libcurl from using signals for its timeouts, which is required when it runs off
        // the main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // POSTFIELDS points into request.body without copying. This holds because the request
        // lives in the worker's lambda until performRequest returns.
        if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
        CURLcode code = curl_easy_perform(curl);
        if (code == CURLE_OK) {
            response.ok = true;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        } else {
            response.error = curl_easy_strerror(code);
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return response;
    }

}

bool isAllowedHttpUrl(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    bool ok = g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && g_strcmp0(g_uri_get_host(uri), HTTP_ALLOWED_HOST) == 0
        && g_uri_get_userinfo(uri) == nullptr && (g_uri_get_port(uri) == -1 || g_uri_get_port(uri) == 443);
    g_uri_unref(uri);
    return ok;
}

GlibHost::GlibHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild)
    : m_dataDirectory(std::move(dataDirectory))
    , m_version(std::move(version))
    , m_storeBuild(storeBuild)
{
    // curl_global_init has to run before any worker thread uses libcurl, so it runs in the
    // constructor.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    captureCommandLine();
}

void GlibHost::captureCommandLine()
{
    // Read now, while the path names the binary that runs: after an update replaced the file,
    // /proc/self/exe would name the old, deleted one.
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        m_executable = exe;
    // cmdline holds NUL-separated arguments with a trailing NUL. For example, "app\0--x\0" splits
    // into {"app", "--x"}; the final NUL adds no empty entry because start then equals the size.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_argv.clear();
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        m_argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
}

GlibHost::~GlibHost() = default;

namespace {

    // A GFileMonitor on the file's directory: the vault is replaced by renaming a temporary file onto it, which
    // a monitor on the file itself would lose after the first replacement.
    class GlibFileWatch final : public app::FileWatch {
    public:
        // Takes over the caller's reference to the monitor; the destructor releases it.
        GlibFileWatch(GFileMonitor* monitor, std::string name, std::function<void()> changed)
            : m_monitor(monitor)
            , m_name(std::move(name))
            , m_changed(std::move(changed))
        {
            g_signal_connect(m_monitor, "changed", G_CALLBACK(onChanged), this);
        }
        ~GlibFileWatch() override
        {
            // The handler is disconnected before the cancel and the unref, so no pending event
            // reaches a destroyed watch.
            g_signal_handlers_disconnect_by_data(m_monitor, this);
            g_file_monitor_cancel(m_monitor);
            g_object_unref(m_monitor);
        }
        GlibFileWatch(const GlibFileWatch&) = delete;
        GlibFileWatch& operator=(const GlibFileWatch&) = delete;

    private:
        bool names(GFile* file) const
        {
            if (!file)
                return false;
            char* base = g_file_get_basename(file);
            bool same = base && m_name == base;
            g_free(base);
            return same;
        }
        // Only events that create, remove, move or finish writing a file are considered. With
        // G_FILE_MONITOR_WATCH_MOVES, a rename inside the directory puts the new name in `other`,
        // so a temporary file renamed onto the watched name is caught through `other`.
        static void onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data)
        {
            auto* self = static_cast<GlibFileWatch*>(data);
            switch (event) {
            case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
            case G_FILE_MONITOR_EVENT_CREATED:
            case G_FILE_MONITOR_EVENT_DELETED:
            case G_FILE_MONITOR_EVENT_RENAMED:
            case G_FILE_MONITOR_EVENT_MOVED_IN:
            case G_FILE_MONITOR_EVENT_MOVED_OUT:
                break;
            default:
                return;
            }
            if (!self->names(file) && !self->names(other))
                return;
            // The callback runs from a GLib signal, so exceptions are logged here instead of being
            // propagated.
            try {
                self->m_changed();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "[host] file watch failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "[host] file watch failed\n");
            }
        }

        GFileMonitor* m_monitor;
        std::string m_name;
        std::function<void()> m_changed;
    };

}

std::unique_ptr<app::FileWatch> GlibHost::watchFile(const std::filesystem::path& file, std::function<void()> changed)
{
    GFile* directory = g_file_new_for_path(file.parent_path().c_str());
    GError* error = nullptr;
    // Returns null when the directory cannot be monitored; callers then have no watch and get no
    // change callbacks.
    GFileMonitor* monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(directory);
    if (!monitor) {
        log(std::string("[host] cannot watch ") + file.string() + ": " + (error ? error->message : "unknown error"));
        if (error)
            g_error_free(error);
        return nullptr;
    }
    return std::make_unique<GlibFileWatch>(monitor, file.filename().string(), std::move(changed));
}

app::TimerId GlibHost::setTimeout(std::uint32_t milliseconds, std::function<void()> task)
{
    // The returned GLib source id is the TimerId.
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds, runOnce, new Callback { std::move(task) }, destroyCallback);
}

void GlibHost::clearTimeout(app::TimerId id)
{
    // An id of 0 is skipped.
    if (id != 0)
        g_source_remove(static_cast<guint>(id));
}

void GlibHost::postToUiThread(std::function<void()> task)
{
    // When the caller already owns the default main context, GLib may run the task immediately
    // instead of queuing it.
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT, runOnce, new Callback { std::move(task) }, destroyCallback);
}

bool GlibHost::openUrl(const std::string& url)
{
    if (!app::isOpenableUrl(url))
        return false;
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (!ok) {
        log(std::string("[opener] ") + (error ? error->message : "failed"));
        g_clear_error(&error);
    }
    return ok;
}

bool GlibHost::openFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute())
        return false;
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_clear_error(&error);
    g_free(uri);
    g_object_unref(file);
    return ok;
}

void GlibHost::httpRequest(app::HttpRequest request, std::function<void(app::HttpResponse)> done)
{
    // A refused URL calls done synchronously on the caller's thread. Accepted requests call it
    // later, on the UI thread.
    if (!isAllowedHttpUrl(request.url)) {
        app::HttpResponse refused;
        refused.error = "host not allowed";
        done(refused);
        return;
    }
    // The detached thread uses `this`, so the host must outlive every request in flight.
    std::thread([this, request = std::move(request), done = std::move(done)]() mutable {
        auto response = performRequest(request);
        postToUiThread(
            [done = std::move(done), response = std::move(response)]() mutable { done(std::move(response)); });
    }).detach();
}

app::OsFacts GlibHost::osFacts() const
{
    auto facts = model::readMachineFacts();
    return { facts.hostName, facts.platform, facts.architecture, facts.osRelease };
}

void GlibHost::relaunch()
{
    // This happens when captureCommandLine could not read /proc.
    if (m_argv.empty() || m_executable.empty()) {
        log("[host] relaunch impossible: the command line of this process is unknown");
        return;
    }
    std::vector<char*> argv;
    for (auto& arg : m_argv)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // exec discards stdio buffers, so they are flushed first. execv returns only on failure, and
    // only then does the log line run.
    std::fflush(stdout);
    std::fflush(stderr);
    // Replace this process; the lock on the data directory is released by exec (O_CLOEXEC).
    ::execv(m_executable.c_str(), argv.data());
    log(std::string("[host] relaunch failed: ") + std::strerror(errno));
}

void GlibHost::log(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}
