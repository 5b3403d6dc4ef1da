// Closing the main window ends the program, also when a tray icon exists.
#include "main/window_events.hpp"

#include "shell/window/window.hpp"
#include "util/fatal.hpp"

namespace tolvex {

void on_window_close_requested(shell::WindowEvent event) {
    if (event.kind != shell::WindowEventKind::close_requested) {
        return;
    }
    if (auto closed = event.window->close(); !closed) {
        raise_fatal(closed.error());
    }
    // The queued close destroys the window; the request itself must not do anything more.
    event.close_request->cancel();
}

} // namespace tolvex
