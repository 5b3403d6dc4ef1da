// Later starts on the main loop: no read may block it, so each connection is read as its bytes
// come, with a time limit.
#include "shell/gtk/later_starts.hpp"

#include "shell/gtk/application.hpp"

#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>

namespace tolvex::shell::gtk {
namespace {

/// How long a connection may take to send its request.
constexpr guint request_seconds = 5;
/// More connections than this at once are not served: later starts come one click at a time.
constexpr std::size_t max_connections = 16;

} // namespace

LaterStartListener::LaterStartListener(Application& app, int listener, LaterStartHandler handler)
    : m_app(app), m_handler(handler),
      m_watch(g_unix_fd_add(listener, G_IO_IN, &LaterStartListener::on_incoming, this)) {
}

LaterStartListener::~LaterStartListener() {
    g_source_remove(m_watch);
    while (!m_connections.empty()) {
        close(m_connections.front());
    }
}

gboolean LaterStartListener::on_incoming(gint fd, GIOCondition /*condition*/,
                                         gpointer self) noexcept {
    auto& listener = *static_cast<LaterStartListener*>(self);
    for (;;) {
        util::UniqueFd accepted(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted.valid()) {
            return G_SOURCE_CONTINUE; // none waiting (EAGAIN), or one that went away meanwhile
        }
        if (listener.m_connections.size() >= max_connections) {
            continue;
        }
        Connection& connection =
            listener.m_connections.emplace_back(Connection{&listener, std::move(accepted), {}});
        connection.watch =
            g_unix_fd_add(connection.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                          &LaterStartListener::on_readable, &connection);
        connection.timeout =
            g_timeout_add_seconds(request_seconds, &LaterStartListener::on_timeout, &connection);
    }
}

gboolean LaterStartListener::on_readable(gint fd, GIOCondition /*condition*/,
                                         gpointer data) noexcept {
    auto& connection = *static_cast<Connection*>(data);
    LaterStartListener& listener = *connection.owner;
    char chunk[512];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return G_SOURCE_CONTINUE;
    }
    if (got > 0) {
        connection.received.append(chunk, static_cast<std::size_t>(got));
        const bool whole = connection.received.ends_with('\n');
        if (!whole && connection.received.size() < max_later_start_request) {
            return G_SOURCE_CONTINUE;
        }
    }
    if (const auto start = read_later_start_request(connection.received)) {
        listener.m_app.guard([&] { listener.m_handler(listener.m_app, *start); });
        // The asker waits for this to end; a reader that has gone meanwhile changes nothing.
        static_cast<void>(::send(fd, later_start_answer.data(), later_start_answer.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    connection.watch = 0; // removed by the return below
    listener.close(connection);
    return G_SOURCE_REMOVE;
}

gboolean LaterStartListener::on_timeout(gpointer data) noexcept {
    auto& connection = *static_cast<Connection*>(data);
    connection.timeout = 0;
    connection.owner->close(connection);
    return G_SOURCE_REMOVE;
}

void LaterStartListener::close(Connection& connection) {
    if (connection.watch != 0) {
        g_source_remove(connection.watch);
    }
    if (connection.timeout != 0) {
        g_source_remove(connection.timeout);
    }
    m_connections.remove_if([&](const Connection& each) { return &each == &connection; });
}

} // namespace tolvex::shell::gtk
