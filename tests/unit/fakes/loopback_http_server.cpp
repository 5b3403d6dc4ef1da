// A small HTTP server on 127.0.0.1 for the download tests.
#include "fakes/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::testing {
namespace {

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a write to a peer that
// has gone away return an error instead of raising SIGPIPE in the test process. Returns false on
// an error or a zero-byte send, and the caller then skips any file body.
bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// sendfile advances `offset` itself, so the loop only resends the remainder. A file that cannot be
// opened sends nothing after the head, and an error or zero return ends the transfer early.
void send_file(int connection, const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return;
    }
    struct stat attributes {};
    ::fstat(file, &attributes);
    off_t offset = 0;
    while (offset < attributes.st_size) {
        if (::sendfile(connection, file, &offset,
                       static_cast<std::size_t>(attributes.st_size - offset)) <= 0) {
            break;
        }
    }
    ::close(file);
}

// Precedence is declared_length, then the size of `file_path` from stat, then the in-memory body.
// Only the declared length can differ from what is actually sent.
std::size_t body_length(const HttpResponse& response) {
    if (response.declared_length) {
        return *response.declared_length;
    }
    if (!response.file_path.empty()) {
        struct stat attributes {};
        ::stat(response.file_path.c_str(), &attributes);
        return static_cast<std::size_t>(attributes.st_size);
    }
    return response.body.size();
}

// Two chunks, so that a body cut inside its coding still ends with a proper last chunk.
std::string chunked(std::string_view body) {
    // Example: "hello" has half 2 and becomes "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n". A one-byte body
    // skips its empty first half, and an empty body is only the last chunk "0\r\n\r\n".
    std::string framed;
    const std::size_t half = body.size() / 2;
    for (const std::string_view piece : {body.substr(0, half), body.substr(half)}) {
        if (!piece.empty()) {
            char size[20];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            framed.append(size).append(piece).append("\r\n");
        }
    }
    return framed + "0\r\n\r\n";
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
    // sin_port stays zero from value initialisation, so bind takes a free port that getsockname
    // reads back below. Any failure aborts, since no test can run without the server.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    m_port = ntohs(address.sin_port);
    // Started last, once m_port is known, because accept_loop and url rely on the bound socket.
    m_acceptor = std::thread([this] { accept_loop(); });
}

// shutdown makes the blocked accept4 fail, which ends accept_loop. Joining the acceptor first
// guarantees no thread is added to m_connections while they are joined. Each connection thread
// ends only after its client closes and its handler returns, so a handler held at a Gate keeps the
// destructor waiting.
LoopbackHttpServer::~LoopbackHttpServer() {
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    for (auto& connection : m_connections) {
        connection.join();
    }
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return; // shut down
        }
        const std::lock_guard lock(m_mutex);
        // One thread per connection lets a blocking handler hold its own request without delaying
        // others.
        m_connections.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackHttpServer::serve(int connection) {
    std::string head;
    char buffer[4096];
    // Only the head up to the blank line is read; a request body is never consumed.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(connection);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(head);
    }
    // For "GET /a HTTP/1.1", path_start is 4, the next space is at 6, and the path is "/a".
    const std::size_t path_start = head.find(' ') + 1;
    const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
    const HttpResponse response = m_handler(path);

    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& header : response.headers) {
        out += header + "\r\n";
    }
    // BodyFraming::close adds no length header; the body's end is the SHUT_WR below.
    if (response.framing == BodyFraming::length) {
        out += "Content-Length: " + std::to_string(body_length(response)) + "\r\n";
    } else if (response.framing == BodyFraming::chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    }
    out += "Connection: close\r\n\r\n";
    // An in-memory body goes out in one buffer with the head. A file body follows only if the head
    // was sent.
    if (response.file_path.empty()) {
        out += response.framing == BodyFraming::chunked ? chunked(response.body) : response.body;
        send_all(connection, out);
    } else if (send_all(connection, out)) {
        send_file(connection, response.file_path);
    }
    ::shutdown(connection, SHUT_WR);
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(connection);
}

// The count rises before waiting and notify_all wakes wait_for_waiters. Once opened the gate never
// closes again, so later callers pass at once.
void Gate::pass() {
    std::unique_lock lock(m_mutex);
    ++m_waiters;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
    --m_waiters;
}

// Returns the predicate's value: true as soon as `count` callers wait, false if 30 s pass first.
bool Gate::wait_for_waiters(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waiters >= count; });
}

int Gate::waiters() const {
    const std::lock_guard lock(m_mutex);
    return m_waiters;
}

void Gate::open() {
    const std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

} // namespace tolvex::testing
