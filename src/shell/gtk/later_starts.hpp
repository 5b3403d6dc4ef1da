// The running program's side of a later start: the requests that reach its socket, carried out on
// the main loop.
#pragma once

#include "shell/runtime/data_folder_claim.hpp"
#include "util/unique_fd.hpp"

#include <glib.h>
#include <list>
#include <string>

namespace tolvex::shell::gtk {

class Application;

/// Accepts connections on a listening socket while it exists, reads one request from each and
/// hands it to the program's handler, then answers. A connection that sends no request in time or
/// sends something else is closed unanswered. Main thread only.
class LaterStartListener {
public:
    LaterStartListener(Application& app, int listener, LaterStartHandler handler);
    ~LaterStartListener();
    LaterStartListener(const LaterStartListener&) = delete;
    LaterStartListener& operator=(const LaterStartListener&) = delete;

private:
    struct Connection {
        LaterStartListener* owner;
        util::UniqueFd fd;
        std::string received;
        guint watch = 0;
        guint timeout = 0;
    };

    static gboolean on_incoming(gint fd, GIOCondition condition, gpointer self) noexcept;
    static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection) noexcept;
    static gboolean on_timeout(gpointer connection) noexcept;
    void close(Connection& connection);

    Application& m_app;
    LaterStartHandler m_handler;
    guint m_watch = 0;
    std::list<Connection> m_connections;
};

} // namespace tolvex::shell::gtk
