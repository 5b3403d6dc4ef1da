// Plug-ins extend the shell with behaviour tied to its life cycle (window state, sign-in
// redirects).
#pragma once

#include "shell/window/window_event.hpp"

#include <string_view>

namespace tolvex::shell {

class App;
class Window;

/// Hooks the shell calls on the main thread, in the order of registration.
class Plugin {
public:
    virtual ~Plugin() = default;
    /// The plug-in's name; its commands are "plugin:<name>|<command>" and are not open to pages.
    [[nodiscard]] virtual std::string_view name() const = 0;
    /// Once, when the application is built, before the setup step.
    virtual void on_start(App& /*app*/) {}
    /// When a window has been built, before the setup step shows it.
    virtual void on_window_created(App& /*app*/, Window& /*window*/) {}
    /// For every window event, before the program's window-event handler.
    virtual void on_window_event(App& /*app*/, const WindowEvent& /*event*/) {}
    /// When the event loop has ended in the ordinary way (no window left).
    virtual void on_exit(App& /*app*/) {}
    /// When the display is gone and the process ends at once: keep what can be kept without
    /// touching any window.
    virtual void on_display_lost(App& /*app*/) {}
};

} // namespace tolvex::shell
