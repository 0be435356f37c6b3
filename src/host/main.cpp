// The fenira executable: the desktop window, `--serve` for a browser, and the subcommands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/backup/backup_screens.h"
#include "app/dev/dev.h"
#include "app/screens.h"
#include "app/startup/startup.h"
#include "app/storage/vault_storage.h"
#include "core/util/util.h"
#include "host/commands.h"
#include "host/gtk/gtk_host.h"
#include "host/serve/serve_host.h"

namespace {

using namespace fenira;

#ifdef FENIRA_STORE
// Set at compile time by FENIRA_STORE and passed unchanged to the host, the App and every GtkHost
// or ServeHost built below, so both run modes report the same build kind.
constexpr bool STORE_BUILD = true;
#else
constexpr bool STORE_BUILD = false;
#endif

// The parsed command line. The first word without a leading "--" becomes `command`, and every
// argument after it goes into `commandArgs` untouched, even ones that look like options. A `port`
// of 0 is the default and is handed to the server's listen as is.
struct Options {
    bool serve = false;
    bool help = false;
    bool version = false;
    unsigned port = 0;
    std::string dataDir;
    std::string command;
    std::vector<std::string> commandArgs;
};

// The command list comes from host::commands(), with each name padded to a 22-column field so the
// summaries line up.
void printHelp()
{
    std::printf("Fenira %s — Swiss QR-Bill invoicing by Orsanworks\n\n"
                "Usage: fenira [--data-dir DIR]            open the desktop window (or serve when no display)\n"
                "       fenira --serve [--port N] [--data-dir DIR]\n"
                "                                          serve the interface on 127.0.0.1 for a browser\n"
                "       fenira [--data-dir DIR] COMMAND [ARGS...]\n"
                "       fenira --version | --help\n\n"
                "Environment: FENIRA_DATA_DIR replaces the application-data directory.\n\nCommands:\n",
        FENIRA_APP_VERSION);
    for (const auto& command : host::commands())
        std::printf("  %-22s %s\n", command.name, command.summary);
}

// Walks argv once from left to right and stops at the first bad option, filling `error`. Options
// count only before the command word. For example, "--data-dir /x export --port 5" gives dataDir
// "/x", command "export" and commandArgs {"--port", "5"}.
bool parse(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options.command.empty()) {
            options.commandArgs.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" || arg == "--data-dir") {
            // The value is the next argv entry, so "--port" or "--data-dir" as the last word has
            // none.
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            std::string value = argv[++i];
            if (arg == "--data-dir") {
                options.dataDir = value;
            } else {
                char* end = nullptr;
                long port = std::strtol(value.c_str(), &end, 10);
                // A non-null `end` pointing at anything but the terminator means trailing text
                // such as "80x". Negative numbers fail the range check, and so do overlong
                // numbers, because strtol clamps them to LONG_MAX.
                if (!end || *end || port < 0 || port > 65535) {
                    error = "--port needs a number from 0 to 65535";
                    return false;
                }
                options.port = static_cast<unsigned>(port);
            }
        } else if (arg.rfind("--data-dir=", 0) == 0) {
            // "--data-dir=" is 11 characters long, so substr(11) keeps exactly what follows the
            // equals sign.
            options.dataDir = arg.substr(11);
        } else if (arg.rfind("--", 0) == 0) {
            error = "unknown option " + arg;
            return false;
        } else {
            options.command = arg;
        }
    }
    return true;
}

// A variable that is unset or empty counts as absent. With neither DISPLAY nor WAYLAND_DISPLAY
// present, main serves to a browser instead of opening a window.
bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// A fresh random token for each serve run. It is the secret that ServeHost checks on every
// request.
std::string newToken()
{
    unsigned char bytes[24];
    util::randomBytes(bytes, sizeof bytes);
    return util::toHex(bytes, sizeof bytes);
}

// updateVersionMarker returns text to report, or an empty string. Both run modes call this only
// after they hold the data-directory lock.
void prepareDataDirectory(const std::filesystem::path& dataDirectory)
{
    auto line = app::updateVersionMarker(dataDirectory, FENIRA_APP_VERSION);
    if (!line.empty())
        std::fputs(line.c_str(), stderr);
}

// Takes the lock first and listens before building storage and the app, so a busy port exits with
// 1 before the vault is opened. A lock failure exits with 2. A normal exit returns 0 after SIGINT
// or SIGTERM.
int runServe(const Options& options, const std::filesystem::path& dataDirectory)
{
    auto lock = app::DataDirLock::acquire(dataDirectory);
    if (!lock) {
        std::fprintf(stderr, "fenira: %s\n", lock.error().detail.c_str());
        return 2;
    }
    prepareDataDirectory(dataDirectory);
    host::ServeHost serveHost(dataDirectory, FENIRA_APP_VERSION, STORE_BUILD, newToken());
    if (auto listening = serveHost.listen(options.port); !listening) {
        std::fprintf(
            stderr, "fenira: cannot listen on 127.0.0.1:%u: %s\n", options.port, listening.error().detail.c_str());
        return 1;
    }
    // Storage hands its completions to the host, which runs them on the UI thread, the same thread
    // the main loop below drives.
    app::VaultStorage storage(
        dataDirectory, [&serveHost](std::function<void()> task) { serveHost.postToUiThread(std::move(task)); });
    app::App application(serveHost, storage);
    app::registerScreens(application);
    storage.attach(application);
    app::connectBackup(
        application, [&storage] { return storage.session().keys(); }, &storage.vault().store());
    application.setStoreBuild(STORE_BUILD);
    if (const char* e2e = std::getenv("FENIRA_E2E"); e2e && std::string(e2e) == "1")
        app::registerDevHooks(application);
    // The host gets the app only after screens, storage and backup are wired up, and start() comes
    // last, so no request reaches a half-built app.
    serveHost.attach(application);
    application.start();
    std::printf("Fenira is running. Open %s\n", serveHost.address().c_str());
    std::fflush(stdout);
    // The main loop serves HTTP until a signal quits it. When the function returns, locals are
    // destroyed in reverse order: app, storage, server, then the lock.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}

// One GtkApplication id per data directory: a second launch on the same directory presents the running
// window, another --data-dir runs as its own instance.
std::string applicationIdFor(const std::filesystem::path& dataDirectory, const std::filesystem::path& defaultDirectory)
{
    // Example: the default directory keeps APP_ID as it is. Any other path becomes APP_ID + ".Dir"
    // + the first 16 hex characters of the path's SHA-256, so each directory gets a stable id of
    // its own.
    if (dataDirectory == defaultDirectory)
        return std::string(app::APP_ID);
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dataDirectory.c_str(), -1);
    std::string id = std::string(app::APP_ID) + ".Dir" + std::string(digest).substr(0, 16);
    g_free(digest);
    return id;
}

// State that onStartup and onActivate share through the signal user-data pointer. onStartup fills
// it in, and exitCode becomes 2 when the lock cannot be taken.
struct Desktop {
    std::filesystem::path dataDirectory;
    std::unique_ptr<app::DataDirLock> lock;
    std::unique_ptr<host::GtkHost> host;
    std::unique_ptr<app::VaultStorage> storage;
    std::unique_ptr<app::App> app;
    int exitCode = 0;
};

// Builds everything except the window. On a lock failure it quits and leaves `app` null, which
// makes onActivate a no-op.
void onStartup(GApplication* application, gpointer data)
{
    auto* desktop = static_cast<Desktop*>(data);
    auto lock = app::DataDirLock::acquire(desktop->dataDirectory);
    if (!lock) {
        std::fprintf(stderr, "fenira: %s\n", lock.error().detail.c_str());
        desktop->exitCode = 2;
        g_application_quit(application);
        return;
    }
    desktop->lock = std::move(*lock);
    prepareDataDirectory(desktop->dataDirectory);
    // The host is built before storage because the storage poster captures a raw host pointer. The
    // App then refers to both, so it comes last.
    desktop->host = std::make_unique<host::GtkHost>(desktop->dataDirectory, FENIRA_APP_VERSION, STORE_BUILD);
    auto* gtkHost = desktop->host.get();
    desktop->storage = std::make_unique<app::VaultStorage>(
        desktop->dataDirectory, [gtkHost](std::function<void()> task) { gtkHost->postToUiThread(std::move(task)); });
    desktop->app = std::make_unique<app::App>(*desktop->host, *desktop->storage);
    app::registerScreens(*desktop->app);
    desktop->storage->attach(*desktop->app);
    app::connectBackup(
        *desktop->app, [storage = desktop->storage.get()] { return storage->session().keys(); },
        &desktop->storage->vault().store());
    desktop->app->setStoreBuild(STORE_BUILD);
    // Dev hooks are enabled only when FENIRA_E2E is exactly "1".
    if (const char* e2e = std::getenv("FENIRA_E2E"); e2e && std::string(e2e) == "1") {
        app::registerDevHooks(*desktop->app);
        // FENIRA_BENCH_EVENTS=N: time N round trips once the page is up, print them, close.
        if (const char* bench = std::getenv("FENIRA_BENCH_EVENTS")) {
            // A value that is not a number parses as 0 events.
            int events = std::atoi(bench);
            auto* appPtr = desktop->app.get();
            appPtr->hooks().benchDone = [](app::App& a) { a.host().destroyWindow(); };
            // The bench starts 4000 ms after startup through the host's timer. benchDone then
            // closes the window, which ends the run.
            desktop->host->setTimeout(4000, [appPtr, events] { app::startDevBench(*appPtr, events); });
        }
    }
}

// Runs on every launch under the same application id. A window that already exists is only
// presented, while the first activation creates it and starts the app once.
void onActivate(GApplication* application, gpointer data)
{
    auto* desktop = static_cast<Desktop*>(data);
    if (!desktop->app)
        return;
    if (desktop->host->window()) {
        desktop->host->present();
        return;
    }
    desktop->host->createWindow(GTK_APPLICATION(application), *desktop->app);
    desktop->app->start();
}

// Builds the GtkApplication for this directory's id and runs it. A lock failure recorded in
// exitCode takes precedence over the run status.
int runDesktop(const std::filesystem::path& dataDirectory, const std::filesystem::path& defaultDirectory, char* argv0)
{
    Desktop desktop;
    desktop.dataDirectory = dataDirectory;
    std::string id = applicationIdFor(dataDirectory, defaultDirectory);
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_set_application_name("Fenira");
    g_signal_connect(application, "startup", G_CALLBACK(onStartup), &desktop);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), &desktop);
    // GApplication would take our options for file names; it gets only the program name.
    char* args[] = { argv0, nullptr };
    int status = g_application_run(G_APPLICATION(application), 1, args);
    // The App is destroyed before the host it refers to. Storage and the lock live on until
    // `desktop` leaves scope at return.
    desktop.app.reset();
    desktop.host.reset();
    g_object_unref(application);
    if (desktop.exitCode != 0)
        return desktop.exitCode;
    if (status != 0)
        std::fprintf(stderr, "error while running Fenira by Orsanworks\n");
    return status;
}

}

// Order of checks: parse errors exit with 64, then help wins over version, then the data
// directory, then subcommands, then serve or desktop.
int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        std::fprintf(stderr, "fenira: %s (see fenira --help)\n", error.c_str());
        return 64;
    }
    if (options.help) {
        printHelp();
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", FENIRA_APP_VERSION);
        return 0;
    }
    // This value uses no overrides and serves only to pick the application id. The directory
    // actually used also takes --data-dir and FENIRA_DATA_DIR.
    auto defaultDirectory = app::resolveDataDirectory({}, nullptr, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    auto dataDirectory = app::resolveDataDirectory(
        options.dataDir, std::getenv("FENIRA_DATA_DIR"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dataDirectory.empty()) {
        std::fprintf(stderr, "fenira: no application-data directory (set HOME, XDG_DATA_HOME or --data-dir)\n");
        return 1;
    }
    // A subcommand returns its own exit code. This path takes no data-directory lock and writes no
    // version marker.
    if (!options.command.empty()) {
        const auto* command = host::findCommand(options.command);
        if (!command) {
            std::fprintf(stderr, "fenira: unknown command '%s' (see fenira --help)\n", options.command.c_str());
            return 64;
        }
        return command->run(host::CommandContext { dataDirectory, options.commandArgs });
    }
    // Serving happens when asked for or when no display is found, and only the fallback case
    // prints a notice.
    if (options.serve || !hasDisplay()) {
        if (!options.serve)
            std::fprintf(stderr, "fenira: no display found; serving the interface for a browser instead\n");
        return runServe(options, dataDirectory);
    }
    return runDesktop(dataDirectory, defaultDirectory, argv[0]);
}
