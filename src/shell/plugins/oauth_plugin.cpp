// The OAuth-redirect plug-in's loopback listener: one thread per listener, woken by an eventfd to
// stop.
#include "shell/plugins/oauth_plugin.hpp"

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvex::shell {
namespace {

// A client that connects and sends nothing must not hold the listener for long.
constexpr int request_timeout_ms = 10'000;
// The request line and headers of a redirect; anything longer is not one.
constexpr std::size_t request_limit = std::size_t{16} * 1024;

// The body of the 200 answer; its size gives the Content-Length that goes with it.
constexpr std::string_view done_page =
    "<!doctype html><meta charset=\"utf-8\"><title>Signed in</title>"
    "<p>Sign-in finished. You can close this page and go back to the application.</p>";
// Sent to a request that is malformed, too long or too slow; the connection is closed right after
// it.
constexpr std::string_view bad_request = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                         "Connection: close\r\n\r\n";

using Fd = util::UniqueFd;

enum class Ready { fd, woken, timed_out };

// Polls the socket and the wake eventfd together; a timeout of -1 waits without end. An
// interrupted poll starts over with the full timeout, and any other poll failure counts as
// timed_out.
Ready wait_readable(int fd, int wake_fd, int timeout_ms) {
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Ready::timed_out;
        }
        // The wake fd wins when both are ready. Its counter is never read, so once written it
        // stays readable and every later wait also returns woken.
        return (fds[1].revents & POLLIN) != 0 ? Ready::woken : Ready::fd;
    }
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has gone away give an error instead of SIGPIPE; on any
        // error the rest of the bytes are dropped silently.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The target of an origin-form request line ("GET /path?query HTTP/1.1"), or nothing.
std::optional<std::string> request_target(std::string_view head) {
    // E.g. "GET /callback?code=1 HTTP/1.1": first is 3, last is 20, and the target is the 16
    // characters between them. A line with a single space has first == last and is refused.
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last || line.substr(0, first) != "GET" ||
        !line.substr(last + 1).starts_with("HTTP/1.")) {
        return std::nullopt;
    }
    const std::string_view target = line.substr(first + 1, last - first - 1);
    if (!target.starts_with('/') || target.find_first_of(" \t") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(target);
}

// Reads up to the end of the request's headers, so that closing the socket does not reset it.
std::optional<std::string> read_head(int fd, int wake_fd) {
    std::string head;
    std::array<char, 4096> buffer{};
    // The deadline covers the whole head, so a client sending one byte at a time still cannot hold
    // the thread past 10 s.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request_timeout_ms);
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The limit is checked before each read, so a returned head may exceed it by up to one
        // buffer.
        if (head.size() > request_limit || left.count() <= 0 ||
            wait_readable(fd, wake_fd, static_cast<int>(left.count())) != Ready::fd) {
            return std::nullopt;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer closed before the blank line that ends the headers.
        if (n <= 0) {
            return std::nullopt;
        }
        head.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return head;
}

} // namespace

class OAuthPlugin::Listener {
public:
    // m_socket and m_wake are declared before m_thread, so both are set before serve starts on the
    // new thread.
    Listener(Fd socket, Fd wake, RedirectHandler on_redirect)
        : m_socket(std::move(socket)), m_wake(std::move(wake)),
          m_thread([this, handler = std::move(on_redirect)] { serve(handler); }) {}

    // Writing 1 to the eventfd wakes any wait in serve or read_head; joining also works when serve
    // has already returned.
    ~Listener() {
        const std::uint64_t one = 1;
        static_cast<void>(::write(m_wake.get(), &one, sizeof one));
        m_thread.join();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    void serve(const RedirectHandler& on_redirect) {
        for (;;) {
            if (wait_readable(m_socket.get(), m_wake.get(), -1) != Ready::fd) {
                return;
            }
            // The client fd is closed at the end of each pass, after its answer.
            const Fd client(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) {
                continue;
            }
            const auto head = read_head(client.get(), m_wake.get());
            const auto target = head ? request_target(*head) : std::nullopt;
            if (!target) {
                // A bad request does not end the listener; it goes back to accepting.
                send_all(client.get(), bad_request);
                continue;
            }
            send_all(client.get(), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                   "Content-Length: " +
                                       std::to_string(done_page.size()) +
                                       "\r\nConnection: close\r\n\r\n" + std::string(done_page));
            // One request only: later connections are refused rather than left waiting.
            m_socket.reset();
            // The handler runs on the listener thread with the socket already closed; the thread
            // stays joinable until the Listener is destroyed.
            on_redirect(*target);
            return;
        }
    }

    Fd m_socket;
    Fd m_wake;
    std::thread m_thread;
};

// Defined here, where Listener is complete, as destroying the unique_ptrs in the map needs its
// full type.
OAuthPlugin::OAuthPlugin() = default;
OAuthPlugin::~OAuthPlugin() = default;

void OAuthPlugin::on_exit(App& /*app*/) {
    // Destroying each Listener wakes and joins its thread before the app goes on.
    m_listeners.clear();
}

Result<std::uint16_t> OAuthPlugin::start(RedirectHandler on_redirect, std::uint16_t port) {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return unexpected("cannot open a socket: " + util::os_error_text(errno));
    }
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections linger; its result
    // is not checked.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t length = sizeof address;
    // getsockname writes the bound address back into `address`, so a requested port 0 yields the
    // port the system picked.
    if (::bind(socket.get(), generic, length) != 0 || ::listen(socket.get(), 4) != 0 ||
        ::getsockname(socket.get(), generic, &length) != 0) {
        return unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                          util::os_error_text(errno));
    }
    Fd wake(::eventfd(0, EFD_CLOEXEC));
    if (wake.get() < 0) {
        return unexpected("cannot make an event file: " + util::os_error_text(errno));
    }
    const std::uint16_t bound = ntohs(address.sin_port);
    // Assigning over an existing entry for the same port destroys the earlier Listener, joining
    // its thread.
    m_listeners[bound] =
        std::make_unique<Listener>(std::move(socket), std::move(wake), std::move(on_redirect));
    return bound;
}

Result<void> OAuthPlugin::cancel(std::uint16_t port) {
    // Erasing destroys the Listener, so its handler cannot run once this returns.
    if (m_listeners.erase(port) == 0) {
        return unexpected("no sign-in listener on port " + std::to_string(port));
    }
    return {};
}

} // namespace tolvex::shell
