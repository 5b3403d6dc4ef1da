// The global activation shortcut on X11, through keybinder.
#pragma once

#include "shell/builder.hpp"
#include "util/result.hpp"

#include <glib.h>
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::shell::gtk {

/// One key combination grabbed for the whole desktop; the grab ends with the object. Main thread.
class GlobalShortcut {
public:
    /// Grabs `accelerator` (written as users write it, "Ctrl+Shift+K") and calls `handler` on the
    /// main thread at each press; `handler` must not throw. Fails with a description when the text
    /// does not parse, there is no X11 display or another client holds the combination.
    [[nodiscard]] static Result<std::unique_ptr<GlobalShortcut>> grab(std::string_view accelerator,
                                                                      ShortcutHandler handler);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

private:
    GlobalShortcut(std::string keystring, ShortcutHandler handler);
    static void on_press(const char* keystring, void* self) noexcept;

    std::string m_keystring;
    ShortcutHandler m_handler;
};

/// Main thread: the time of the user's input being handled, for focus requests that the window
/// manager must not refuse: the key press while a shortcut handler runs, otherwise GTK's current
/// event time.
[[nodiscard]] guint32 user_event_time();

} // namespace tolvex::shell::gtk
