// links:
// The event round trip of `fenira --serve` as a browser sees it, minus the browser: the real binary is started
// on a temporary data directory (FENIRA_BIN overrides the one built beside this bench), and a client on
// loopback sends POST /event on one kept-alive connection, with the token, Host header and TCP_NODELAY as
// Chromium sends them, and reads each reply whole. Counters p50_us and p99_us are the latencies; the page's
// share (parsing the reply and morphing the DOM) is measured by tests/e2e/roundtrip.bench.mjs in chromium.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

// A `fenira --serve` child on a fresh data directory, removed at the end.
class Server {
public:
    Server()
    {
        const char* binary = std::getenv("FENIRA_BIN");
        std::string path = binary ? binary : FENIRA_BIN;
        m_directory = std::filesystem::temp_directory_path() / ("fenira-bench-serve-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_directory);
        int out[2];
        if (pipe(out) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            setenv("FENIRA_E2E", "1", 1);
            execl(path.c_str(), path.c_str(), "--serve", "--port", "0", "--data-dir", m_directory.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string printed;
        char buffer[512];
        while (printed.find("token=") == std::string::npos
            || printed.find('\n', printed.find("token=")) == std::string::npos) {
            ssize_t count = read(out[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            printed.append(buffer, static_cast<std::size_t>(count));
        }
        m_stdout = out[0];
        auto port = printed.find("127.0.0.1:");
        auto token = printed.find("token=");
        if (port == std::string::npos || token == std::string::npos)
            return;
        m_port = std::atoi(printed.c_str() + port + 10);
        m_token = printed.substr(token + 6, printed.find_first_of("\r\n", token) - token - 6);
    }
    ~Server()
    {
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            waitpid(m_child, nullptr, 0);
        }
        if (m_stdout >= 0)
            close(m_stdout);
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    bool ok() const { return m_port > 0 && !m_token.empty(); }
    int port() const { return m_port; }
    const std::string& token() const { return m_token; }

private:
    std::filesystem::path m_directory;
    pid_t m_child = -1;
    int m_stdout = -1;
    int m_port = 0;
    std::string m_token;
};

// One kept-alive HTTP/1.1 connection, as the page's fetch() uses.
class Client {
public:
    explicit Client(const Server& server)
        : m_server(server)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    ~Client()
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    // Sends one event and reads the reply; the reply's body, or nothing on any failure.
    std::optional<std::string> event(const std::string& body)
    {
        std::string request = "POST /event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server.port())
            + "\r\nContent-Type: application/json\r\nX-Fenira-Token: " + m_server.token()
            + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t count = send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return std::nullopt;
            sent += static_cast<std::size_t>(count);
        }
        std::size_t headerEnd;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return std::nullopt;
        std::string head = m_buffer.substr(0, headerEnd);
        std::size_t length = 0;
        for (const char* name : { "Content-Length: ", "content-length: " })
            if (auto at = head.find(name); at != std::string::npos)
                length = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
        while (m_buffer.size() < headerEnd + 4 + length)
            if (!fill())
                return std::nullopt;
        std::string reply = m_buffer.substr(headerEnd + 4, length);
        m_buffer.erase(0, headerEnd + 4 + length);
        if (head.compare(0, 12, "HTTP/1.1 200") != 0 && head.compare(0, 12, "HTTP/1.1 204") != 0)
            return std::nullopt;
        return reply;
    }

private:
    bool fill()
    {
        char chunk[65536];
        ssize_t count = recv(m_socket, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    const Server& m_server;
    int m_socket = -1;
    std::string m_buffer;
};

std::string click(const std::string& action, const std::string& args = "{}")
{
    return R"({"type":"click","action":")" + action + R"(","args":)" + args + R"(,"value":null,"form":{}})";
}

// `invoices`: the size of the book on the invoice list (0: the empty list of a first start).
void roundTrips(benchmark::State& bench, int invoices)
{
    Server server;
    if (!server.ok()) {
        bench.SkipWithError("fenira --serve did not start (set FENIRA_BIN)");
        return;
    }
    Client client(server);
    if (!client.event(click("setup.start"))) {
        bench.SkipWithError("the first-run event failed");
        return;
    }
    if (invoices > 0)
        client.event(click("dev.seedInvoices", R"({"count":")" + std::to_string(invoices) + R"("})"));
    std::vector<double> micros;
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto start = std::chrono::steady_clock::now();
        auto reply = client.event(click("dev.ping"));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!reply) {
            bench.SkipWithError("an event failed");
            return;
        }
        bytes = reply->size();
    }
    std::sort(micros.begin(), micros.end());
    bench.counters["p50_us"] = micros[micros.size() / 2];
    bench.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    bench.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_ServeRoundTripEmptyBook(benchmark::State& bench) { roundTrips(bench, 0); }
BENCHMARK(BM_ServeRoundTripEmptyBook)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ServeRoundTripLargeBook(benchmark::State& bench) { roundTrips(bench, 10000); }
BENCHMARK(BM_ServeRoundTripLargeBook)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}
