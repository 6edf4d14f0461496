#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/TemporaryDirectory.h"

namespace QuilletTest {

// An HTTPS server on 127.0.0.1 and a port of its own, for the submission tests. Its certificate (a fresh
// P-256 key, self-signed for IP 127.0.0.1) is made when the server starts and written to
// `certificateFile()`, which the test hands to the client; nothing else trusts it. Connections are
// served one at a time on a thread of the server's; each reads one request and answers as `respond` says.
class LoopbackHTTPSServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;
        // In arrival order, names as sent.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The first header of that name, compared without letter case.
        std::optional<std::string> header(std::string_view name) const;
    };

    struct Reply
    {
        int status = 202;
        // Extra header lines ("Set-Cookie: a=b"); Content-Length and Connection are always sent.
        std::vector<std::string> headers;
        std::string body;
        // Read the request and never answer until the server stops.
        bool stall = false;
    };

    explicit LoopbackHTTPSServer(std::function<Reply(const Request&)> respond);
    ~LoopbackHTTPSServer();
    LoopbackHTTPSServer(const LoopbackHTTPSServer&) = delete;
    LoopbackHTTPSServer& operator=(const LoopbackHTTPSServer&) = delete;

    // "https://127.0.0.1:<port>".
    std::string baseAddress() const;
    int port() const noexcept { return m_port; }
    const std::filesystem::path& certificateFile() const noexcept { return m_certificateFile; }

    // Stops serving, then counts every connection ever made, those still waiting to be accepted included,
    // so a client that connected just before is counted. Requests are those read completely.
    void stop();
    std::size_t connectionCount();
    std::vector<Request> requests();

private:
    void serve();
    void handle(int client);

    std::function<Reply(const Request&)> m_respond;
    TemporaryDirectory m_folder;
    std::filesystem::path m_certificateFile;
    struct TLS;
    std::unique_ptr<TLS> m_tls;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::size_t m_connections = 0;
    std::vector<Request> m_requests;
    bool m_stopped = false;
    std::thread m_thread;
};

// A reply with `status`, `body` and the extra header lines `headers`.
LoopbackHTTPSServer::Reply answer(int status, std::string body = {}, std::vector<std::string> headers = {});

} // namespace QuilletTest
