#include "Support/LoopbackHTTPSServer.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace QuilletTest {

namespace {

// Checked between reads, so the buffer can pass this limit by less than one read block.
constexpr std::size_t longestRequest = 4 * 1024 * 1024;

// Turns an OpenSSL free function into a deleter type, so the smart pointers below release their
// objects on every path, including when require throws.
template <class T, void (*Free)(T*)> struct Freer
{
    void operator()(T* value) const noexcept { Free(value); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("loopback server: ") + what);
}

void addExtension(X509* certificate, int nid, const char* value)
{
    // The certificate is given as both issuer and subject because it signs itself.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "certificate extension");
    require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

Certificate selfSigned(EVP_PKEY* key)
{
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* x = certificate.get();
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    require(X509_set_version(x, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(x), 1) == 1, "serial");
    // Starting an hour in the past keeps the certificate valid when clocks differ slightly.
    require(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "start");
    require(X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600) != nullptr, "end");
    require(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    require(X509_NAME_add_entry_by_txt(
                name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0)
            == 1,
        "name");
    // Issuer and subject must be equal in a self-signed certificate, so this follows the filling
    // of the name.
    require(X509_set_issuer_name(x, name) == 1, "issuer");
    addExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // A client that connects by IP address looks for that address here, not in the common name.
    addExtension(x, NID_subject_alt_name, "IP:127.0.0.1");
    // The signature covers all the fields above, so it has to come last; a later change would
    // invalidate it.
    require(X509_sign(x, key, EVP_sha256()) > 0, "signature");
    return certificate;
}

// Continues after partial writes until the whole text is sent. False means the connection failed
// part-way.
bool sendAll(SSL* ssl, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl, text.data() + sent, text.size() - sent, &written) != 1)
            return false;
        sent += written;
    }
    return true;
}

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    // The parameter is unsigned because tolower is undefined for negative character values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 301:
        return "Moved Permanently";
    case 307:
        return "Temporary Redirect";
    case 429:
        return "Too Many Requests";
    default:
        return "Status";
    }
}

} // namespace

struct LoopbackHTTPSServer::TLS
{
    Key key;
    Certificate certificate;
    Context context;
};

std::optional<std::string> LoopbackHTTPSServer::Request::header(std::string_view name) const
{
    // Names are compared without regard to case, and the first match wins when a header is
    // repeated.
    for (const auto& [key, value] : headers)
        if (lowercased(key) == lowercased(name))
            return value;
    return std::nullopt;
}

LoopbackHTTPSServer::LoopbackHTTPSServer(std::function<Reply(const Request&)> respond)
    : m_respond(std::move(respond)), m_certificateFile(m_folder.path() / "loopback.pem"), m_tls(std::make_unique<TLS>())
{
    // A client that gives up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);

    m_tls->key.reset(EVP_EC_gen("P-256"));
    require(m_tls->key != nullptr, "key");
    m_tls->certificate = selfSigned(m_tls->key.get());
    {
        // The inner block closes the file, which flushes it, so the certificate is complete on
        // disk before a client can need it.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(m_certificateFile.c_str(), "w"), &std::fclose);
        require(file != nullptr && PEM_write_X509(file.get(), m_tls->certificate.get()) == 1, "certificate file");
    }
    m_tls->context.reset(SSL_CTX_new(TLS_server_method()));
    require(m_tls->context != nullptr, "context");
    require(SSL_CTX_use_certificate(m_tls->context.get(), m_tls->certificate.get()) == 1
            && SSL_CTX_use_PrivateKey(m_tls->context.get(), m_tls->key.get()) == 1,
        "credentials");

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(m_listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
    // running in parallel don't collide.
    address.sin_port = 0;
    require(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(m_listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    require(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "port");
    m_port = ntohs(address.sin_port);
    require(::pipe2(m_wake, O_CLOEXEC) == 0, "pipe");
    // The thread starts last because it uses the listener, the pipe and the TLS context at once.
    m_thread = std::thread([this] { serve(); });
}

LoopbackHTTPSServer::~LoopbackHTTPSServer()
{
    stop();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string LoopbackHTTPSServer::baseAddress() const
{
    return "https://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackHTTPSServer::stop()
{
    {
        // The lock is released before the join below. The thread takes the same mutex to record
        // its work, so holding it here could deadlock. The flag makes later calls return at once.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    // This byte is never read, so the pipe stays readable and wakes both a stalled reply and the
    // accept loop after it.
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    if (m_thread.joinable())
        m_thread.join();
    // Connections the kernel completed but nobody accepted still count as contact.
    ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
    // The listener no longer blocks, so accept4 fails once the queue is empty and ends the loop.
    for (int client; (client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ::close(client);
        std::lock_guard lock(m_mutex);
        ++m_connections;
    }
}

// Stops the server first so that the count is final, which means no request can be served after
// this call.
std::size_t LoopbackHTTPSServer::connectionCount()
{
    stop();
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::vector<LoopbackHTTPSServer::Request> LoopbackHTTPSServer::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHTTPSServer::serve()
{
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        // The wake pipe is looked at before the listener, so a stop takes effect even while
        // clients are waiting.
        if (waits[1].revents != 0)
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
        }
        // Connections are handled one after another on this thread, so a slow callback or a
        // stalled reply holds up the next client.
        handle(client);
        ::close(client);
    }
}

void LoopbackHTTPSServer::handle(int client)
{
    Connection ssl(SSL_new(m_tls->context.get()));
    // A client that rejects the certificate ends here: it counts as a connection but leaves no
    // request. The OpenSSL error queue belongs to the thread, so it is emptied before the next
    // connection.
    if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    std::string received;
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    char buffer[16 * 1024];
    while (received.size() < longestRequest) {
        // The 4 is the blank-line marker after the headers. With headers ending at 100 and a body
        // of 20, reading stops at 124 bytes.
        if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + bodyLength)
            break;
        std::size_t read = 0;
        if (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &read) != 1)
            return;
        received.append(buffer, read);
        // The search covers all bytes received so far, so a marker split between two reads is
        // still found.
        if (headerEnd == std::string::npos && (headerEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const std::string lower = lowercased(received.substr(0, headerEnd));
            // The leading line break ties the match to the start of a header line. The pattern is
            // 17 characters long, so the number follows it. Without this header the body length
            // stays 0.
            if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                bodyLength = std::stoul(lower.substr(at + 17));
        }
    }
    if (headerEnd == std::string::npos)
        return;

    Request request;
    std::string_view head(received.data(), headerEnd);
    const auto lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target starts at 4 and is 6 - 3 - 1
    // = 2 characters long.
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    for (std::string_view rest = head.substr(lineEnd); !rest.empty();) {
        // The rest begins with the line break that ended the previous line, and dropping it moves
        // the loop on.
        rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
        const auto end = std::min(rest.find("\r\n"), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest = rest.substr(end);
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    request.body = received.substr(headerEnd + 4, bodyLength);

    // The callback runs on the server thread without the lock held, so it may call requests(). The
    // request is recorded before the reply goes out, so a client that has its answer will find it
    // there.
    const Reply reply = m_respond(request);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    if (reply.stall) {
        pollfd wake{m_wake[0], POLLIN, 0};
        // Holds the connection open without an answer until stop writes to the pipe; the repeat
        // covers interrupted waits.
        while (::poll(&wake, 1, -1) < 0) { }
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const std::string& line : reply.headers)
        response += line + "\r\n";
    // The length comes from the body itself, and the connection closes after one reply, matching
    // the single request read above.
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += reply.body;
    // The TLS closing message is sent just after a complete reply.
    if (sendAll(ssl.get(), response))
        SSL_shutdown(ssl.get());
    ERR_clear_error();
}

LoopbackHTTPSServer::Reply answer(int status, std::string body, std::vector<std::string> headers)
{
    LoopbackHTTPSServer::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

} // namespace QuilletTest
