// The global activation shortcut: keybinder's grab on X11, the desktop portal in a Wayland session.
#pragma once

#include "shell/builder.hpp"
#include "util/result.hpp"

#include <glib.h>
#include <memory>
#include <string_view>

namespace tolvex::shell::gtk {

/// One key combination registered for the whole desktop; the registration ends with the object.
/// Main thread.
class GlobalShortcut {
public:
    /// Registers `accelerator` (written as users write it, "Ctrl+Shift+K") and calls `handler` on
    /// the main thread at each press; `handler` must not throw. In a Wayland session the desktop
    /// portal binds it, elsewhere keybinder grabs it on the X11 display. Fails with a description
    /// when the text does not parse, or the system has no way to bind it or refuses it.
    [[nodiscard]] static Result<std::unique_ptr<GlobalShortcut>> grab(std::string_view accelerator,
                                                                      ShortcutHandler handler);
    virtual ~GlobalShortcut() = default;
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

protected:
    GlobalShortcut() = default;
};

/// Main thread: the time of the user's input being handled, for focus requests that the window
/// manager must not refuse: the key press while a keybinder handler runs, otherwise GTK's current
/// event time.
[[nodiscard]] guint32 user_event_time();

} // namespace tolvex::shell::gtk
