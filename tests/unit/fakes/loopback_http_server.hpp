// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection, one response each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvex::testing {

/// How the end of a body is made known.
enum class BodyFraming {
    length,  ///< Content-Length
    close,   ///< none: the body ends where the connection closes
    chunked, ///< chunked transfer coding, ended by its last chunk
};

/// What the server sends for one request.
struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers; ///< whole header lines without the line end
    std::string body;
    std::optional<std::size_t>
        declared_length;   ///< Content-Length to announce; a larger one cuts the body
    std::string file_path; ///< when set, the body is this file, sent with sendfile
    BodyFraming framing = BodyFraming::length;
};

/// Serves every request with `handler(path)`, called on the connection's own thread (it may block).
/// The destructor stops accepting and waits for every connection to end.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const std::string& path)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] std::string url(std::string_view path) const;
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    /// The header blocks of the requests received so far, in order of arrival.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    void accept_loop();
    void serve(int connection);

    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

/// A gate that handlers wait at until the test opens it; the test can wait for a number of waiters.
class Gate {
public:
    /// Blocks until `open`, counting the caller as a waiter meanwhile.
    void pass();
    /// Blocks until `count` callers wait at the gate (false after 30 s).
    [[nodiscard]] bool wait_for_waiters(int count);
    [[nodiscard]] int waiters() const;
    void open();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiters = 0;
    bool m_open = false;
};

} // namespace tolvex::testing
