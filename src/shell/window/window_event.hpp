// Events that the shell reports for a window to the program's window-event handler.
#pragma once

#include <memory>

namespace tolvex::shell {

class Window;

enum class WindowEventKind {
    resized,
    moved,
    state_changed, ///< maximized, minimized or full screen, as the window manager reports it
    close_requested,
    destroyed,
    focus_changed,
    scale_factor_changed,
    file_drop,
    theme_changed,
};

/// Lets the handler of a close request tell the shell to do nothing more about it.
class CloseRequest {
public:
    virtual ~CloseRequest() = default;
    virtual void cancel() = 0;
};

/// One event of one window. `close_request` is set only for `close_requested`.
struct WindowEvent {
    std::shared_ptr<Window> window;
    WindowEventKind kind;
    CloseRequest* close_request = nullptr;
};

/// The program's window-event handler; main thread, captures nothing.
using WindowEventHandler = void (*)(WindowEvent event);

} // namespace tolvex::shell
