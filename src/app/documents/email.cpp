// "Email" on the invoice detail. On the desktop the mail program gets the PDF as an attachment through
// xdg-email, started with an argument vector (never a shell, so no text of the invoice can become a
// command); the PDF goes to a fresh private temporary directory. When xdg-email is missing, there is no
// desktop session, or it fails, the mailto: link opens instead with the hint to attach the PDF. The serve
// host (no native dialogs: a browser on any machine) keeps the mailto: link.
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>

#include "app/documents/documents_state.h"
#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app::documents {

namespace {

    // How long the mail program may take to report a failure. Some mail programs stay in the foreground
    // until their compose window closes: still running after this is taken as handed over.
    constexpr auto MAIL_REPORT_WINDOW = std::chrono::milliseconds(8000);
    constexpr auto MAIL_POLL = std::chrono::milliseconds(50);

    void openMailto(App& app, const std::string& url)
    {
        // The opener logs why it failed; the user reads what to do instead.
        if (!app.host().openUrl(url)) {
            app.toast(app.t("email.open_failed"), "err");
            return;
        }
        app.toast(app.t("email.attach_hint"));
    }

    // Only a plain address goes to xdg-email: one starting with "-" would read as an option, and one with a
    // scheme ("mailto:x@y?attach=/home/...") would be taken as a whole URI that can name files to attach.
    bool plainAddress(const std::string& address)
    {
        if (address.empty() || address.front() == '-' || address.find('@') == std::string::npos)
            return false;
        for (unsigned char c : address)
            if (c == ':' || c == '?' || c == '&' || c <= ' ' || c == 0x7f)
                return false;
        return true;
    }

    std::string findMailProgram()
    {
        if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY"))
            return {};
        gchar* found = g_find_program_in_path("xdg-email");
        std::string path = found ? found : "";
        g_free(found);
        return path;
    }

    // The PDF in a directory only this user can read (0700), named as the user would save it.
    Result<std::string> writeAttachment(const docs::Document& document)
    {
        GError* error = nullptr;
        gchar* dir = g_dir_make_tmp("fenira-mail-XXXXXX", &error);
        if (!dir) {
            std::string detail = error ? error->message : "no temporary directory";
            if (error)
                g_error_free(error);
            return fail(ErrorCode::AttachFailed, detail);
        }
        std::string path = std::string(dir) + "/" + document.fileBase + ".pdf";
        g_free(dir);
        auto written = docs::writePdf(document, path);
        if (!written)
            return tl::make_unexpected(written.error());
        g_chmod(path.c_str(), 0600);
        return path;
    }

}

void emailInvoice(App& app, const std::string& invoiceId)
{
    auto& documents = app.screen<DocumentsState>();
    const Json* invoice = invoicing::findInvoice(app.state(), invoiceId);
    if (!invoice)
        return;
    auto action = invoicing::emailInvoice(app.state(), *invoice, app.state().lang);
    if (!action.hasAddress) {
        app.toast(app.t("email.no_address"), "err");
        app.ui().returnToInvoiceForm = false;
        app.ui().editingClientId = action.clientId;
        app.goTo("client-form");
        return;
    }
    const Json* client = model::findClient(app.state(), util::str(*invoice, "clientId"));
    std::string address = client ? util::trim(util::text(*client, "email")) : std::string();
    std::string program = app.host().hasNativeDialogs() ? findMailProgram() : std::string();
    if (program.empty() || !plainAddress(address)) {
        openMailto(app, action.url);
        return;
    }
    auto sealing = app.hooks().sealingKey ? app.hooks().sealingKey(app) : std::nullopt;
    auto document
        = docs::renderInvoiceDocument(app.state(), invoiceId, app.state().lang, sealing ? &*sealing : nullptr);
    auto attachment
        = document ? writeAttachment(*document) : Result<std::string>(tl::make_unexpected(document.error()));
    if (!attachment) {
        app.host().log("[email] " + describe(attachment.error()));
        openMailto(app, action.url);
        return;
    }
    auto text = invoicing::emailTplFor(app.state(), *invoice, app.state().lang);
    std::vector<std::string> args
        = { program, "--subject", text.subject, "--body", text.body, "--attach", *attachment, address };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    auto flags
        = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
        app.host().log(std::string("[email] xdg-email: ") + (error ? error->message : "spawn failed"));
        if (error)
            g_error_free(error);
        openMailto(app, action.url);
        return;
    }

    // Drop hand-overs that have finished, then wait for this one beside the UI thread.
    std::erase_if(documents.mails, [](const std::shared_ptr<MailRun>& run) { return run->finished.load(); });
    auto run = std::make_shared<MailRun>();
    MailRun* raw = run.get();
    Host* host = &app.host();
    App* self = &app;
    std::string url = action.url;
    // Made here on the UI thread and run there: dropped when the App is gone or the session changed (a lock).
    auto fallBack = app.continuation([self, url] {
        self->host().log("[email] xdg-email failed; mailto: instead");
        openMailto(*self, url);
        self->flush();
    });
    run->worker = std::thread([raw, pid, host, fallBack] {
        auto deadline = std::chrono::steady_clock::now() + MAIL_REPORT_WINDOW;
        int status = 0;
        bool exited = false;
        while (!raw->stop) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || done < 0) {
                exited = done == pid;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(MAIL_POLL);
        }
        bool failed = exited && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (failed) {
            host->postToUiThread(fallBack);
        } else if (!exited) {
            // Still open: the main loop reaps it whenever it ends.
            host->postToUiThread([pid] {
                g_child_watch_add(
                    pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
            });
        }
        raw->finished = true;
    });
    documents.mails.push_back(std::move(run));
}

}
