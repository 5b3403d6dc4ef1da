// A window of the application as the program sees it; the GTK side lives in shell/gtk.
#pragma once

#include "shell/app.hpp"
#include "shell/window/window_geometry.hpp"
#include "util/result.hpp"

namespace tolvex::shell {

/// Window operations. `eval` and `label` may be used on any thread (WindowHandle); everything else
/// belongs to the main thread and is carried out at once, except `close`, which is queued.
class Window : public WindowHandle {
public:
    /// Puts the window on the screen without asking for the focus, also out of the minimized state
    /// where the display tells the program of it (X11).
    [[nodiscard]] virtual Result<void> show() = 0;
    [[nodiscard]] virtual Result<void> hide() = 0;
    [[nodiscard]] virtual Result<void> minimize() = 0;
    [[nodiscard]] virtual Result<void> set_focus() = 0;
    /// Shows the window and gives it the focus for a start of the program from a launcher, naming
    /// the launcher's `activation_token` to the system when there is one (may be empty).
    [[nodiscard]] virtual Result<void> activate(std::string_view activation_token) = 0;
    /// Shown on the screen in the system's sense: minimized and covered windows count as visible.
    [[nodiscard]] virtual Result<bool> is_visible() = 0;
    /// Queues the close to the event loop; it is carried out after the running handler returns.
    [[nodiscard]] virtual Result<void> close() = 0;
    /// The window's size, place and state for the window-state plug-in, or null when this window
    /// offers none (the plug-in then leaves it alone). Main thread only.
    [[nodiscard]] virtual WindowGeometry* geometry() { return nullptr; }
};

} // namespace tolvex::shell
