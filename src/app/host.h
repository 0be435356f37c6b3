#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "core/util/result.h"

typedef struct _cairo cairo_t;

// The platform as the app sees it. Three implementations: the desktop window (host/gtk), the loopback
// server (host/serve) and a fake for tests (host/fake). Every call comes from the UI thread; callbacks
// are delivered on the UI thread too.
namespace fenira::app {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot: "pdf"
};

struct OsFacts {
    std::string hostName;
    std::string platform;
    std::string architecture;
    std::string osVersion;
};

// A document to print: A4 portrait pages drawn by the document engine at their own size (no scaling).
// The desktop hands the pages to the system print dialog; the serve host lets the browser print the PDF.
struct PrintJob {
    std::string title; // job name: the document's file name without extension
    int pageCount = 0;
    // Draws page `index` (0-based) with its white background on `cr`, whose user unit is `unitsPerMm` per
    // millimetre. Called on the UI thread only.
    std::function<void(int index, cairo_t* cr, double unitsPerMm)> drawPage;
    // The same pages as PDF bytes, or why they cannot be produced.
    std::function<Result<std::string>()> pdf;
    // Called once on the UI thread: success when the job went to the printer or the browser's dialog (or the
    // user cancelled the dialog), otherwise why it could not (ErrorCode::PrintFailed with the platform's text
    // as detail, or the PDF's own error).
    std::function<void(const Result<void>& outcome)> done;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutSeconds = 30;
};

struct HttpResponse {
    bool ok = false; // the request reached the server and an answer came back
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string error; // why no answer came (refused host, network, time-out)
};

// What goes on the clipboard: the plain text, and optionally the same content as HTML for the programs that
// paste rich text (an e-mail program's signature settings). Programs that take only text get `text`.
struct ClipboardContent {
    std::string text;
    std::string html; // empty: text only
};

using TimerId = std::uint64_t;

// The wall clock as the app sees it. Views and actions take the date from here, never from the system clock,
// so tests choose the day.
struct Now {
    std::int64_t unixMillis = 0;
    std::string today; // the local calendar date, YYYY-MM-DD
    int year() const; // of `today`
};

// A running file watch; watching stops when it is destroyed.
class FileWatch {
public:
    virtual ~FileWatch() = default;
};

class Host {
public:
    virtual ~Host() = default;

    // Page bridge: one message for the page ({html}, {patch}, commands). See web/runtime.js.
    virtual void send(const Json& message) = 0;

    // Timers and hand-over from worker threads; both run `task` later on the UI thread.
    virtual TimerId setTimeout(std::uint32_t milliseconds, std::function<void()> task) = 0;
    virtual void clearTimeout(TimerId id) = 0;
    virtual void postToUiThread(std::function<void()> task) = 0;

    // Calls `changed` on the UI thread after `file` was created, written, replaced by a rename or deleted,
    // by any writer (this process included: callers tell their own writes apart). The file's directory is
    // watched, so a replacement by rename is seen. nullptr when the platform cannot watch.
    virtual std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, std::function<void()> changed) = 0;

    // The application-data directory (the --data-dir override included). The app writes only fixed
    // names below it and paths a native dialog returned.
    virtual std::filesystem::path dataDirectory() const = 0;

    // Native dialogs. `done` receives nothing when the user cancelled or the host has no dialogs
    // (hasNativeDialogs() false: the serve host offers a browser download instead of a save dialog,
    // and features that need a folder refuse with their own message).
    virtual bool hasNativeDialogs() const = 0;
    virtual void saveDialog(const std::string& title, const std::string& defaultName,
        const std::vector<FileFilter>& filters, std::function<void(std::optional<std::filesystem::path>)> done)
        = 0;
    virtual void folderDialog(const std::string& title, std::function<void(std::optional<std::filesystem::path>)> done)
        = 0;

    // Hands a file to the user without a dialog (serve mode: a browser download).
    virtual void download(const std::string& fileName, const std::string& mimeType, const std::string& bytes) = 0;

    // Prints `job` (see PrintJob). Every host can print.
    virtual void print(PrintJob job) = 0;

    // Puts `content` on the clipboard: the system's on the desktop, the browser's in serve mode (the page writes
    // it and answers). `done` runs once on the UI thread with whether the content got there; it may run before
    // this returns.
    virtual void copyToClipboard(ClipboardContent content, std::function<void(bool copied)> done) = 0;

    // Opener for https, http, mailto and tel URLs (other schemes refused: false) and for folders.
    virtual bool openUrl(const std::string& url) = 0;
    virtual bool openFolder(const std::filesystem::path& folder) = 0;

    // HTTP through the host (libcurl on a worker); only the allow-listed API host is reachable.
    virtual void httpRequest(HttpRequest request, std::function<void(HttpResponse)> done) = 0;

    virtual OsFacts osFacts() const = 0;
    virtual std::string appVersion() const = 0;
    virtual bool isStoreBuild() const = 0;

    // Ends the running application and starts it again (after an update).
    virtual void relaunch() = 0;
    // Closes the main window without asking again (the close guard already ran).
    virtual void destroyWindow() = 0;
    // Reloads the page (the reload buttons of the error screens).
    virtual void reloadPage() = 0;

    // Today's date and the time; the real clock unless a host (the fake one) says otherwise.
    virtual Now now() const;

    // Diagnostics with the bracketed tags ("[init] fatal", "[sync]"): stderr in the desktop process.
    virtual void log(const std::string& line) = 0;
};

// Shared by the hosts: the opener schemes the page may hand to the system.
bool isOpenableUrl(const std::string& url);

}
