/*
 * Builds the desktop window: a GTK window holding a WebKit view that loads the embedded page from
 * a custom scheme. onSchemeRequest serves that page and its assets with a strict CSP. The page
 * talks to the app through a script message handler in an isolated world, and send answers by
 * evaluating a receive call in that same world. Navigation, new windows, page printing and the
 * context menu are all constrained by their signal handlers. Native dialogs, printing and the
 * clipboard box their callbacks on the heap until GTK reports back. A close guard is armed 200 ms
 * after creation; from then on, closing the window asks the app first.
 */
#include "host/gtk/gtk_host.h"

#include <algorithm>
#include <fstream>

#include "core/util/util.h"
#include "host/assets/assets.h"

namespace fenira::host {

namespace {

    // The system's languages as the web view's preferences, so the page's navigator.languages (which chooses the
    // language of a first start) says what the desktop says: "fr_CH.UTF-8" gives "fr-CH"; encodings and "C" go.
    std::vector<std::string> systemLanguageTags()
    {
        // For example, names {"fr_CH.UTF-8", "fr_CH", "fr.UTF-8", "fr", "C"} give {"fr-CH", "fr"}.
        // Entries with an encoding or modifier are skipped rather than stripped, and duplicates
        // are dropped while the order is kept.
        std::vector<std::string> tags;
        for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
            std::string tag = *name;
            if (tag.empty() || tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos)
                continue;
            std::replace(tag.begin(), tag.end(), '_', '-');
            if (std::find(tags.begin(), tags.end(), tag) == tags.end())
                tags.push_back(tag);
        }
        return tags;
    }

    constexpr const char* SCHEME = "fenira";
    constexpr const char* WORLD = "fenira";
    constexpr const char* HANDLER = "fenira";
    constexpr const char* PAGE_URI = "fenira://app/";

    // Only the embedded files: no inline scripts, no remote loads, no connections from the page. The
    // runtime is a user script in an isolated world, which this policy does not restrict.
    constexpr const char* DESKTOP_CSP
        = "default-src 'none'; script-src fenira:; style-src fenira:; img-src fenira: data: blob:; "
          "font-src fenira:; connect-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

    // Delay before the close guard is armed, so a close during start-up is never held back.
    constexpr guint CLOSE_GUARD_DELAY_MS = 200;

}

GtkHost::GtkHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild)
    : GlibHost(std::move(dataDirectory), std::move(version), storeBuild)
{
}

GtkHost::~GtkHost() = default;

void GtkHost::createWindow(GtkApplication* application, app::App& app)
{
    m_app = &app;
    WebKitWebContext* context = webkit_web_context_get_default();
    // The default web context is process-wide, so the scheme and languages are set up only on the
    // first createWindow. The `this` given to the scheme handler stays the first host's, and
    // onSchemeRequest does not use it.
    static bool schemeRegistered = false;
    if (!schemeRegistered) {
        webkit_web_context_register_uri_scheme(context, SCHEME, &GtkHost::onSchemeRequest, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
        std::vector<std::string> languages = systemLanguageTags();
        if (!languages.empty()) {
            std::vector<const gchar*> list;
            for (const auto& tag : languages)
                list.push_back(tag.c_str());
            list.push_back(nullptr);
            webkit_web_context_set_preferred_languages(context, list.data());
        }
        schemeRegistered = true;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connect before registering, so no message is lost.
    g_signal_connect(content, "script-message-received::fenira", G_CALLBACK(&GtkHost::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, HANDLER, WORLD);
    std::string runtime = runtimeScript();
    // The runtime is injected into the top frame only, after the document is parsed, in the same
    // world that the message handler listens on and that send evaluates in.
    WebKitUserScript* script = webkit_user_script_new_for_world(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view holds its own reference to the content manager, so this one is dropped.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    // Developer tools are enabled only when FENIRA_DEVTOOLS is set in the environment.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("FENIRA_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // This background is drawn behind the page until the page paints.
    GdkRGBA paper { 0xf6 / 255.0, 0xf4 / 255.0, 0xef / 255.0, 1.0 };
    webkit_web_view_set_background_color(m_view, &paper);

    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&GtkHost::onDecidePolicy), this);
    g_signal_connect(m_view, "print", G_CALLBACK(&GtkHost::onPrint), this);
    g_signal_connect(m_view, "create", G_CALLBACK(&GtkHost::onCreate), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(&GtkHost::onContextMenu), this);

    m_window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(m_window, WINDOW_TITLE);
    gtk_window_set_default_size(m_window, WINDOW_WIDTH, WINDOW_HEIGHT);
    GdkGeometry hints {};
    hints.min_width = WINDOW_MIN_WIDTH;
    hints.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon_name(m_window, "com.orsanworks.fenira");
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkHost::onDeleteEvent), this);

    // Until this timer fires, onDeleteEvent lets every close through.
    setTimeout(CLOSE_GUARD_DELAY_MS, [this] { m_closeGuardArmed = true; });
    webkit_web_view_load_uri(m_view, PAGE_URI);
    gtk_widget_show_all(GTK_WIDGET(m_window));
}

void GtkHost::present()
{
    if (m_window)
        gtk_window_present(m_window);
}

void GtkHost::onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Only fenira://app/ exists.
    if (uri.rfind("fenira://app/", 0) != 0) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string body;
    std::string type;
    // "/" and "/index.html" both give the index page. Any other path must be an embedded asset, or
    // the request fails with not found.
    if (path == "/" || path == "/index.html") {
        body = indexPage("");
        type = "text/html";
    } else if (const Asset* asset = findAsset(path)) {
        body.assign(asset->bytes);
        type.assign(asset->contentType);
        // Parameters are dropped from the type, so "text/css; charset=utf-8" becomes "text/css".
        if (auto semi = type.find(';'); semi != std::string::npos)
            type.resize(semi);
    } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the body, so the local string may go once this returns. The response
    // holds the stream, which makes the unrefs below safe.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", DESKTOP_CSP);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // With explicit headers WebKit reads the type from them, not from set_content_type.
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkHost::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* host = static_cast<GtkHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are handled. Messages that arrive before createWindow has set m_app are
    // dropped.
    if (!jsc_value_is_string(value) || !host->m_app)
        return;
    char* text = jsc_value_to_string(value);
    std::string json(text ? text : "");
    g_free(text);
    host->m_app->handleEvent(std::string_view(json));
}

gboolean GtkHost::onDecidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* host = static_cast<GtkHost*>(self);
    // Returning FALSE for other decision types, such as responses, leaves them to WebKit's
    // default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.rfind("fenira://app/", 0) == 0) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Never navigate away from the embedded page; links the user follows open in the system.
    webkit_policy_decision_ignore(decision);
    // External URLs open in the system only when the user triggered the navigation, so a script
    // redirect alone opens nothing.
    if (app::isOpenableUrl(uri) && webkit_navigation_action_is_user_gesture(action))
        host->openUrl(uri);
    return TRUE;
}

gboolean GtkHost::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self)
{
    // Printing the page itself is not a feature: documents print through their own screen.
    static_cast<GtkHost*>(self)->log("[host] page print intercepted");
    // TRUE marks the print request as handled, so WebKit shows no print dialog.
    return TRUE;
}

GtkWidget* GtkHost::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (app::isOpenableUrl(uri))
        static_cast<GtkHost*>(self)->openUrl(uri);
    // Returning null creates no new view. The URL, if it is openable, goes to the system instead,
    // and here no user gesture is required.
    return nullptr;
}

gboolean GtkHost::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // Keep the editing entries (copy, paste) and drop navigation ones (reload, back, inspect).
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    // The loop walks a copy of the list, because removing items changes the menu's own list. With
    // FENIRA_DEVTOOLS set, nothing is removed.
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            break;
        default:
            if (!g_getenv("FENIRA_DEVTOOLS"))
                webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // TRUE, when nothing is left, stops WebKit from showing an empty menu.
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean GtkHost::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* host = static_cast<GtkHost*>(self);
    // Returning FALSE lets GTK destroy the window. The close goes through without asking the app
    // while destroyWindow runs, before the guard is armed, or before an app is attached.
    if (host->m_destroying || !host->m_closeGuardArmed || !host->m_app)
        return FALSE;
    // App::onCloseRequest never throws and closes the window on any failure inside.
    return host->m_app->onCloseRequest() ? FALSE : TRUE;
}

void GtkHost::send(const Json& message)
{
    if (!m_view)
        return;
    // The guard drops a message silently if the runtime has not yet defined its receiver. The JSON
    // text is inserted as a JavaScript literal argument.
    std::string script = "window.__feniraReceive && window.__feniraReceive(" + util::jsonStringify(message) + ");";
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), static_cast<gssize>(script.size()), WORLD, nullptr, nullptr, nullptr, nullptr);
}

namespace {

    struct DialogCall {
        std::function<void(std::optional<std::filesystem::path>)> done;
    };

    // Only an accepted response yields a path; cancel or close yields none. Exceptions from done
    // are swallowed because they must not cross GTK's C frames. The unref releases the reference
    // taken at creation, which frees the dialog.
    void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data)
    {
        auto* call = static_cast<DialogCall*>(data);
        std::optional<std::filesystem::path> result;
        if (response == GTK_RESPONSE_ACCEPT) {
            char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (file)
                result = std::filesystem::path(file);
            g_free(file);
        }
        try {
            call->done(result);
        } catch (...) {
        }
        delete call;
        g_object_unref(dialog);
    }

}

void GtkHost::saveDialog(const std::string& title, const std::string& defaultName,
    const std::vector<app::FileFilter>& filters, std::function<void(std::optional<std::filesystem::path>)> done)
{
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(title.c_str(), m_window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The filters turn each extension into a pattern, so "pdf" becomes "*.pdf".
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!defaultName.empty())
        gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
    for (const auto& filter : filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions)
            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, f);
    }
    // The DialogCall is freed in onDialogResponse, so it lives exactly until the dialog answers.
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), new DialogCall { std::move(done) });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkHost::folderDialog(const std::string& title, std::function<void(std::optional<std::filesystem::path>)> done)
{
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(title.c_str(), m_window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), new DialogCall { std::move(done) });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkHost::download(const std::string& fileName, const std::string&, const std::string& bytes)
{
    // The desktop has a real save dialog; the chosen path is the only place written.
    std::string copy = bytes;
    saveDialog(fileName, fileName, {}, [this, copy](std::optional<std::filesystem::path> path) {
        if (!path)
            return;
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out << copy;
        if (!out)
            log("[host] could not write " + path->string());
    });
}

namespace {

    // report delivers the outcome at most once. Both the synchronous run result and the "done"
    // signal may try, and the first one wins.
    struct PrintCall {
        app::PrintJob job;
        bool reported = false;
        void report(const Result<void>& outcome)
        {
            if (reported || !job.done)
                return;
            reported = true;
            try {
                job.done(outcome);
            } catch (...) {
            }
        }
    };

    void onBeginPrint(GtkPrintOperation* operation, GtkPrintContext*, gpointer data)
    {
        // At least one page is always set, so a job with a page count of 0 still prints one
        // (blank) page.
        gtk_print_operation_set_n_pages(operation, std::max(1, static_cast<PrintCall*>(data)->job.pageCount));
    }

    void onDrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data)
    {
        auto* call = static_cast<PrintCall*>(data);
        // A page outside 0..pageCount-1, or a job without drawPage, draws nothing.
        if (!call->job.drawPage || page < 0 || page >= call->job.pageCount)
            return;
        // Full page and points: the document's millimetres land on the sheet unscaled.
        call->job.drawPage(page, gtk_print_context_get_cairo_context(context), 72.0 / 25.4);
    }

    void onPrintDone(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data)
    {
        auto* call = static_cast<PrintCall*>(data);
        Result<void> outcome;
        // Only an error result becomes a failure; applied and cancelled runs both report an empty,
        // successful outcome.
        if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
            GError* failure = nullptr;
            gtk_print_operation_get_error(operation, &failure);
            outcome = fail(ErrorCode::PrintFailed, failure ? failure->message : "print failed");
            if (failure)
                g_error_free(failure);
        }
        call->report(outcome);
    }

}

void GtkHost::print(app::PrintJob job)
{
    auto* call = new PrintCall { std::move(job) };
    GtkPrintOperation* operation = gtk_print_operation_new();
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_paper_size_free(a4);
    gtk_print_operation_set_default_page_setup(operation, setup);
    g_object_unref(setup);
    gtk_print_operation_set_use_full_page(operation, TRUE);
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    gtk_print_operation_set_n_pages(operation, std::max(1, call->job.pageCount));
    gtk_print_operation_set_job_name(operation, call->job.title.empty() ? "Fenira" : call->job.title.c_str());
    gtk_print_operation_set_embed_page_setup(operation, FALSE);
    gtk_print_operation_set_allow_async(operation, TRUE);
    g_signal_connect(operation, "begin-print", G_CALLBACK(onBeginPrint), call);
    g_signal_connect(operation, "draw-page", G_CALLBACK(onDrawPage), call);
    g_signal_connect(operation, "done", G_CALLBACK(onPrintDone), call);
    // The operation owns the call: freed with it, after "done".
    g_object_set_data_full(
        G_OBJECT(operation), "fenira-print-call", call, [](gpointer data) { delete static_cast<PrintCall*>(data); });
    GError* error = nullptr;
    GtkPrintOperationResult result
        = gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, m_window, &error);
    // An error reports failure now. IN_PROGRESS waits for "done". Any other result reports success
    // now, and a later "done" is then ignored by report.
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        call->report(fail(ErrorCode::PrintFailed, error ? error->message : "print failed"));
        if (error)
            g_error_free(error);
    } else if (result != GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
        call->report({});
    }
    // This drops the local reference; the PrintCall is freed together with the operation.
    g_object_unref(operation);
}

namespace {

    // These ids come back as `info` in onClipboardGet to say which form was asked for.
    enum ClipboardTarget : guint { TARGET_TEXT = 1, TARGET_HTML = 2 };

    struct ClipboardData {
        std::string text;
        std::string html;
    };

    // GTK asks when another program pastes: the HTML to those that take rich text, the text to the others.
    void onClipboardGet(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        const auto* content = static_cast<const ClipboardData*>(data);
        if (info == TARGET_HTML) {
            gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                reinterpret_cast<const guchar*>(content->html.data()), static_cast<gint>(content->html.size()));
            return;
        }
        gtk_selection_data_set_text(selection, content->text.c_str(), static_cast<gint>(content->text.size()));
    }

    // GTK calls this when the clipboard is cleared or replaced, which frees the copied content.
    void onClipboardClear(GtkClipboard*, gpointer data) { delete static_cast<ClipboardData*>(data); }

}

void GtkHost::copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done)
{
    // The page's own clipboard is refused in the web view's isolated world; the system clipboard is GTK's.
    GtkClipboard* clipboard = m_window ? gtk_widget_get_clipboard(GTK_WIDGET(m_window), GDK_SELECTION_CLIPBOARD)
                                       : gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    bool copied = false;
    if (clipboard) {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        // The HTML target is added first and only when there is HTML; text targets are always
        // offered.
        if (!content.html.empty())
            gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, TARGET_HTML);
        gtk_target_list_add_text_targets(list, TARGET_TEXT);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        auto* data = new ClipboardData { std::move(content.text), std::move(content.html) };
        copied = gtk_clipboard_set_with_data(
            clipboard, targets, static_cast<guint>(count), &onClipboardGet, &onClipboardClear, data);
        // On failure GTK ignores the callbacks, so the data is still ours.
        if (!copied)
            delete data;
        // The target table is freed right after the call.
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
    }
    if (!copied)
        log("[clipboard] the system clipboard refused the copy");
    // done is called synchronously with whether GTK took ownership of the clipboard.
    if (done)
        done(copied);
}

void GtkHost::destroyWindow()
{
    if (!m_window)
        return;
    // m_destroying is set first, so a delete-event raised during destruction is let through.
    // Clearing the pointers turns send, present and reloadPage into no-ops afterwards.
    m_destroying = true;
    gtk_widget_destroy(GTK_WIDGET(m_window));
    m_window = nullptr;
    m_view = nullptr;
}

void GtkHost::reloadPage()
{
    if (m_view)
        webkit_web_view_load_uri(m_view, PAGE_URI);
}

}
