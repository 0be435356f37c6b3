#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.h"
#include "host/common/glib_host.h"

// The desktop window: a GtkApplicationWindow holding one WebKitWebView that shows the embedded page from
// fenira://app/. The runtime runs in an isolated script world and talks to the app through a script
// message handler; the page's own world has no bridge and no scripts.
namespace fenira::host {

inline constexpr const char* WINDOW_TITLE = "Fenira — by Orsanworks";
inline constexpr int WINDOW_WIDTH = 1320;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr int WINDOW_MIN_WIDTH = 880;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

class GtkHost final : public GlibHost {
public:
    GtkHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild);
    ~GtkHost() override;

    // Builds the window for `application` and loads the page.
    void createWindow(GtkApplication* application, app::App& app);
    void present();
    GtkWindow* window() const { return m_window; }

    void send(const Json& message) override;
    bool hasNativeDialogs() const override { return true; }
    void saveDialog(const std::string& title, const std::string& defaultName,
        const std::vector<app::FileFilter>& filters,
        std::function<void(std::optional<std::filesystem::path>)> done) override;
    void folderDialog(
        const std::string& title, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void download(const std::string& fileName, const std::string& mimeType, const std::string& bytes) override;
    void print(app::PrintJob job) override;
    void copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done) override;
    void destroyWindow() override;
    void reloadPage() override;

private:
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onDecidePolicy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);

    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    app::App* m_app = nullptr;
    bool m_closeGuardArmed = false;
    bool m_destroying = false;
};

}
