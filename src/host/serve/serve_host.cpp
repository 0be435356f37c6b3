/*
 * Serves the interface over HTTP on the IPv4 loopback address and carries app messages in both
 * directions. The page POSTs events to /event, and whatever the app sends while that event is
 * handled is merged into the reply. Anything sent at other times is pushed as a server-sent event
 * to every open /events stream. Every request first passes checkAccess, which checks the Host
 * header and a token taken from a header, the query or a cookie, before handle routes it.
 * Clipboard copies make a round trip: copyToClipboard stores a callback under an id, and
 * takeClipboardAnswer matches the page's answering event against it.
 */
#include "host/serve/serve_host.h"

#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "core/util/util.h"
#include "host/assets/assets.h"

namespace fenira::host {

namespace {

    // What the page may load in a browser: its own files only; scripts from this origin, no inline code.
    constexpr const char* SERVE_CSP
        = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
          "font-src 'self'; connect-src 'self'; frame-src blob:; base-uri 'none'; form-action 'none'; frame-ancestors "
          "'none'";

    // Constant-time comparison: the token must not leak through response timing.
    bool sameSecret(std::string_view a, std::string_view b)
    {
        // Different lengths return early. For equal lengths, the loop ORs together the XOR of
        // every byte pair, so it always runs the full length whatever position differs.
        if (a.size() != b.size())
            return false;
        unsigned char diff = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            diff |= static_cast<unsigned char>(a[i] ^ b[i]);
        return diff == 0;
    }

    // Example: "a=1; fenira_token=abc; b=2" returns "abc". The scan skips spaces and semicolons
    // and tests each cookie start for the name. The first match wins, and a missing header or
    // missing name gives an empty string.
    std::string cookieToken(SoupMessageHeaders* headers)
    {
        const char* cookie = soup_message_headers_get_one(headers, "Cookie");
        if (!cookie)
            return {};
        std::string_view text(cookie);
        static constexpr std::string_view name = "fenira_token=";
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && (text[at] == ' ' || text[at] == ';'))
                ++at;
            if (text.substr(at, name.size()) == name) {
                auto end = text.find(';', at);
                // The length is end - at - name.size(), which is the value alone. A cookie without
                // a trailing ';' takes the rest of the header.
                return std::string(text.substr(
                    at + name.size(), end == std::string_view::npos ? std::string_view::npos : end - at - name.size()));
            }
            auto next = text.find(';', at);
            if (next == std::string_view::npos)
                break;
            at = next + 1;
        }
        return {};
    }

    // libsoup writes a reply as two sends, the status line with the headers and then the body. With Nagle's
    // algorithm on, the body waits until the headers are acknowledged, and the browser delays that ACK (up to
    // 40 ms on Linux): the slow tail of the event round trips. Every reply here is complete when it is
    // handed over, so there is nothing to gain by holding a segment back.
    void sendWithoutDelay(SoupServerMessage* message)
    {
        // The socket may be absent, in which case the option is skipped. It is set again on every
        // request, including requests on a reused connection.
        if (GSocket* socket = soup_server_message_get_socket(message))
            g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    }

    void respond(SoupServerMessage* message, unsigned status, const char* contentType, std::string_view body)
    {
        soup_server_message_set_status(message, status, nullptr);
        // The body is copied, so callers may pass temporaries that die after this returns.
        soup_server_message_set_response(message, contentType, SOUP_MEMORY_COPY, body.data(), body.size());
    }

}

ServeHost::ServeHost(std::filesystem::path dataDirectory, std::string version, bool storeBuild, std::string token)
    : GlibHost(std::move(dataDirectory), std::move(version), storeBuild)
    , m_token(std::move(token))
{
    // A single handler registered with a null path receives every path, and handle does all the
    // routing.
    m_server = soup_server_new("server-header", "fenira", nullptr);
    soup_server_add_handler(m_server, nullptr, &ServeHost::onRequest, this, nullptr);
}

ServeHost::~ServeHost()
{
    if (m_server) {
        // Disconnecting closes the listening sockets before the last reference is dropped.
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
    }
}

Result<void> ServeHost::listen(unsigned port)
{
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    GError* gerror = nullptr;
    bool ok = soup_server_listen(m_server, address, static_cast<SoupServerListenOptions>(0), &gerror);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!ok) {
        std::string detail = gerror ? gerror->message : "cannot listen";
        g_clear_error(&gerror);
        return fail(ErrorCode::IoError, detail);
    }
    GSList* uris = soup_server_get_uris(m_server);
    if (uris)
        m_port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return {};
}

// The printed address carries the token in its query. The first page load moves it into a cookie.
std::string ServeHost::address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token; }

ServeHost::Access ServeHost::checkAccess(SoupServerMessage* message, GHashTable* query, bool requireHeader) const
{
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* host = soup_message_headers_get_one(headers, "Host");
    std::string port = std::to_string(m_port);
    if (!host || (std::string(host) != "127.0.0.1:" + port && std::string(host) != "localhost:" + port))
        return Access::BadHost;
    std::string presented;
    if (requireHeader) {
        const char* header = soup_message_headers_get_one(headers, "X-Fenira-Token");
        presented = header ? header : "";
    } else {
        const char* fromQuery = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
        presented = fromQuery ? fromQuery : cookieToken(headers);
    }
    if (presented.empty())
        return Access::Missing;
    return sameSecret(presented, m_token) ? Access::Ok : Access::Wrong;
}

void ServeHost::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer self)
{
    auto* host = static_cast<ServeHost*>(self);
    // Exceptions are caught here so none crosses into libsoup's C callback; the client gets a 500
    // instead.
    try {
        host->handle(message, path ? path : "/", query);
    } catch (const std::exception& error) {
        host->log(std::string("[serve] request failed: ") + error.what());
        respond(message, 500, "text/plain", "internal error");
    }
}

void ServeHost::handle(SoupServerMessage* message, const std::string& path, GHashTable* query)
{
    sendWithoutDelay(message);
    std::string method = soup_server_message_get_method(message);
    bool isEvent = path == "/event";
    auto access = checkAccess(message, query, isEvent);
    // The checks answer in a fixed order: a bad host gets 421, a missing token 401 and a wrong
    // token 403. Only authorised replies get the security headers set below.
    if (access == Access::BadHost) {
        respond(message, 421, "text/plain", "misdirected request");
        return;
    }
    if (access == Access::Missing) {
        respond(message, 401, "text/plain", "token required: open the address printed by fenira --serve");
        return;
    }
    if (access == Access::Wrong) {
        respond(message, 403, "text/plain", "wrong token");
        return;
    }
    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(out, "Content-Security-Policy", SERVE_CSP);
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_message_headers_replace(out, "Referrer-Policy", "no-referrer");

    if (isEvent) {
        if (method != "POST") {
            respond(message, 405, "text/plain", "POST only");
            return;
        }
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string text(data ? data : "", size);
        g_bytes_unref(bytes);
        Json reply = Json::object();
        // m_pendingReply points at this local for exactly the duration of the event, so send()
        // merges into the reply instead of pushing to streams. Clipboard answers are consumed
        // first and never reach the app.
        m_pendingReply = &reply;
        if (!takeClipboardAnswer(text) && m_app)
            m_app->handleEvent(std::string_view(text));
        m_pendingReply = nullptr;
        // Nothing was sent during the event, so the reply is a 204 with no body.
        if (reply.empty()) {
            soup_server_message_set_status(message, 204, nullptr);
            return;
        }
        respond(message, 200, "application/json", util::jsonStringify(reply));
        return;
    }
    if (method != "GET" && method != "HEAD") {
        respond(message, 405, "text/plain", "GET only");
        return;
    }
    // A streaming reply: chunked encoding with a body that does not accumulate, so appended frames
    // are written out and then dropped. The leading comment line opens the stream. The message
    // stays in m_streams until "finished" or "disconnected" removes it.
    if (path == "/events") {
        soup_server_message_set_status(message, 200, nullptr);
        soup_message_headers_set_content_type(out, "text/event-stream", nullptr);
        soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        soup_message_body_set_accumulate(body, FALSE);
        std::string hello = ": connected\n\n";
        soup_message_body_append(body, SOUP_MEMORY_COPY, hello.data(), hello.size());
        m_streams.insert(message);
        g_signal_connect(message, "finished", G_CALLBACK(&ServeHost::onStreamGone), this);
        g_signal_connect(message, "disconnected", G_CALLBACK(&ServeHost::onStreamGone), this);
        return;
    }
    if (path == "/" || path == "/index.html") {
        // Set the cookie on the first load, so the address bar can drop the token.
        std::string cookie = "fenira_token=" + m_token + "; Path=/; HttpOnly; SameSite=Strict";
        soup_message_headers_append(out, "Set-Cookie", cookie.c_str());
        std::string tags = "<meta name=\"fenira-token\" content=\"" + m_token
            + "\">\n"
              "<script src=\"/vendor/idiomorph.js\" defer></script>\n<script src=\"/runtime.js\" defer></script>";
        respond(message, 200, "text/html; charset=utf-8", indexPage(tags));
        return;
    }
    // Every other path is looked up among the embedded assets, and an unknown path gets a 404.
    const Asset* asset = findAsset(path);
    if (!asset || path == "/index.html") {
        respond(message, 404, "text/plain", "not found");
        return;
    }
    std::string type(asset->contentType);
    respond(message, 200, type.c_str(), asset->bytes);
}

void ServeHost::onStreamGone(SoupServerMessage* message, gpointer self)
{
    static_cast<ServeHost*>(self)->m_streams.erase(message);
}

// Example: data {"a":1} becomes the frame "data: {"a":1}\n\n". It is appended to every open
// stream, each of which is unpaused so libsoup writes it out. With no open streams, the message
// goes nowhere.
void ServeHost::pushEvent(const std::string& data)
{
    std::string frame = "data: " + data + "\n\n";
    for (auto* stream : m_streams) {
        SoupMessageBody* body = soup_server_message_get_response_body(stream);
        soup_message_body_append(body, SOUP_MEMORY_COPY, frame.data(), frame.size());
        soup_server_message_unpause(stream);
    }
}

void ServeHost::send(const Json& message)
{
    // Keys overwrite each other, except "commands", which is concatenated when both sides have it.
    // Example: a pending {commands:[a]} plus {commands:[b], x:1} gives {commands:[a,b], x:1}.
    if (m_pendingReply) {
        // Merge: a reply may be sent in parts while one event is handled.
        for (auto it = message.begin(); it != message.end(); ++it) {
            if (it.key() == "commands" && m_pendingReply->contains("commands")) {
                for (const auto& command : it.value())
                    (*m_pendingReply)["commands"].push_back(command);
            } else {
                (*m_pendingReply)[it.key()] = it.value();
            }
        }
        return;
    }
    pushEvent(util::jsonStringify(message));
}

void ServeHost::download(const std::string& fileName, const std::string& mimeType, const std::string& bytes)
{
    // The bytes travel as base64 inside a command sent through send(), so during an event they
    // ride in the reply and otherwise go out on the streams.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    Json command { { "download", Json { { "name", fileName }, { "mime", mimeType }, { "base64", encoded } } } };
    g_free(encoded);
    send(Json { { "commands", Json::array({ command }) } });
}

// The browser prints: the runtime loads the PDF into a hidden frame and opens its print dialog.
void ServeHost::print(app::PrintJob job)
{
    // A job without a PDF callback, or with an empty PDF, reports PdfRender to `done` and sends
    // nothing.
    Result<std::string> pdf = job.pdf ? job.pdf() : fail(ErrorCode::PdfRender, "the print job has no PDF");
    if (pdf && pdf->empty())
        pdf = fail(ErrorCode::PdfRender, "the PDF is empty");
    if (!pdf) {
        if (job.done)
            job.done(fail(pdf.error()));
        return;
    }
    const std::string& bytes = *pdf;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    Json command { { "print", Json { { "name", job.title + ".pdf" }, { "base64", encoded } } } };
    g_free(encoded);
    send(Json { { "commands", Json::array({ command }) } });
    // Success is reported as soon as the command is handed to send(), not when the browser
    // finishes printing.
    if (job.done)
        job.done({});
}

void ServeHost::copyToClipboard(app::ClipboardContent content, std::function<void(bool)> done)
{
    // A page that never answers (closed meanwhile) must not keep callbacks forever.
    constexpr std::size_t MAX_PENDING = 8;
    // Drops entries from begin() until fewer than 8 remain, answering each dropped callback with
    // false.
    while (m_pendingCopies.size() >= MAX_PENDING) {
        auto oldest = m_pendingCopies.begin();
        auto expired = std::move(oldest->second);
        m_pendingCopies.erase(oldest);
        if (expired)
            expired(false);
    }
    // Ids come from an ever-increasing counter, so a late answer cannot match a newer copy.
    std::uint64_t id = m_nextCopy++;
    m_pendingCopies[id] = std::move(done);
    Json command { { "copy", Json { { "id", id }, { "text", content.text }, { "html", content.html } } } };
    send(Json { { "commands", Json::array({ command }) } });
}

// Returns false only when the text is not a JSON object of type "clipboard", and that text then
// goes to the app. A clipboard message with a missing, non-numeric or unknown id is still
// consumed. A matched callback receives the truthiness of args "ok".
bool ServeHost::takeClipboardAnswer(const std::string& text)
{
    auto message = util::jsonParse(text);
    if (!message || !message->is_object() || util::str(*message, "type") != "clipboard")
        return false;
    const Json& args = util::field(*message, "args");
    const Json& id = util::field(args, "id");
    if (!id.is_number_unsigned())
        return true;
    auto found = m_pendingCopies.find(id.get<std::uint64_t>());
    if (found == m_pendingCopies.end())
        return true;
    auto done = std::move(found->second);
    m_pendingCopies.erase(found);
    if (done)
        done(util::truthy(args, "ok"));
    return true;
}

void ServeHost::destroyWindow()
{
    // A browser tab cannot be closed from here; there is no window to destroy.
    log("[serve] close requested; the browser tab stays open");
}

// The page is told to reload through the same command channel that download and print use.
void ServeHost::reloadPage() { send(Json { { "commands", Json::array({ Json { { "reload", true } } }) } }); }

}
