#pragma once

#include <glib.h>

#include "app/host.h"

// What the desktop and the serve host share: GLib timers and the hand-over to the main loop, the opener,
// OS facts, the version, HTTP through libcurl on a worker thread, and logging to stderr.
namespace fenira::host {

// The one API host the page may reach through the host's HTTP client (the Bexio migration).
inline constexpr const char* HTTP_ALLOWED_HOST = "api.bexio.com";

// True when `url` is https and its host is exactly the allowed one.
bool isAllowedHttpUrl(const std::string& url);

class GlibHost : public app::Host {
public:
    GlibHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild);
    ~GlibHost() override;

    app::TimerId setTimeout(std::uint32_t milliseconds, std::function<void()> task) override;
    void clearTimeout(app::TimerId id) override;
    void postToUiThread(std::function<void()> task) override;
    std::unique_ptr<app::FileWatch> watchFile(
        const std::filesystem::path& file, std::function<void()> changed) override;
    std::filesystem::path dataDirectory() const override { return m_dataDirectory; }
    bool openUrl(const std::string& url) override;
    bool openFolder(const std::filesystem::path& folder) override;
    void httpRequest(app::HttpRequest request, std::function<void(app::HttpResponse)> done) override;
    app::OsFacts osFacts() const override;
    std::string appVersion() const override { return m_version; }
    bool isStoreBuild() const override { return m_storeBuild; }
    void relaunch() override;
    void log(const std::string& line) override;

private:
    // The exact command line that started this process and the binary's path, for relaunch.
    void captureCommandLine();
    std::vector<std::string> m_argv;
    std::filesystem::path m_executable;

    std::filesystem::path m_dataDirectory;
    std::string m_version;
    bool m_storeBuild;
};

}
