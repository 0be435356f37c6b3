#pragma once

#include <libsoup/soup.h>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/app.h"
#include "host/common/glib_host.h"

// `fenira --serve`: the same interface for any browser, on 127.0.0.1 only. Every request needs the
// per-start token (query on the first load, then a cookie; the header on POST), and the Host header must
// name the loopback address, so other sites cannot reach it through DNS rebinding.
namespace fenira::host {

class ServeHost final : public GlibHost {
public:
    ServeHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild, std::string token);
    ~ServeHost() override;

    // Binds 127.0.0.1:port (0: any free port). False with `error` set when the port cannot be bound.
    // Fails with ErrorCode::IoError (the socket's message as detail) when the port cannot be bound.
    Result<void> listen(unsigned port);
    unsigned port() const { return m_port; }
    std::string address() const;
    void attach(app::App& app) { m_app = &app; }

    void send(const Json& message) override;
    bool hasNativeDialogs() const override { return false; }
    void saveDialog(const std::string&, const std::string&, const std::vector<app::FileFilter>&,
        std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        done(std::nullopt);
    }
    void folderDialog(const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        done(std::nullopt);
    }
    void download(const std::string& fileName, const std::string& mimeType, const std::string& bytes) override;
    void print(app::PrintJob job) override;
    // The browser's clipboard: the page writes the content and answers with a "clipboard" message.
    void copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done) override;
    void destroyWindow() override;
    void reloadPage() override;

private:
    static void onRequest(SoupServer*, SoupServerMessage*, const char* path, GHashTable* query, gpointer self);
    static void onStreamGone(SoupServerMessage*, gpointer self);
    void handle(SoupServerMessage* message, const std::string& path, GHashTable* query);
    enum class Access { Ok, Missing, Wrong, BadHost };
    Access checkAccess(SoupServerMessage* message, GHashTable* query, bool requireHeader) const;
    void pushEvent(const std::string& data);

    SoupServer* m_server = nullptr;
    app::App* m_app = nullptr;
    std::string m_token;
    unsigned m_port = 0;
    std::set<SoupServerMessage*> m_streams;
    // The page's answer to a copy: true when it is one (handled here, never an app event).
    bool takeClipboardAnswer(const std::string& text);

    // While a POST /event is being handled, replies go into its response; otherwise to the streams.
    Json* m_pendingReply = nullptr;
    // Copies the page has not answered yet, by id.
    std::map<std::uint64_t, std::function<void(bool)>> m_pendingCopies;
    std::uint64_t m_nextCopy = 1;
};

}
