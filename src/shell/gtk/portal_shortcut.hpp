// The activation shortcut in a Wayland session: bound by the desktop portal's GlobalShortcuts
// interface on the session bus.
#pragma once

#include "shell/gtk/global_shortcut.hpp"

#include <memory>
#include <string_view>

namespace tolvex::shell::gtk {

/// Asks the desktop portal to bind `accelerator` (a text `to_xdg_trigger` reads) as the program's
/// one global shortcut and waits for its answer; `handler` then runs on the main thread at each
/// activation, with the portal's activation token handed to GDK for the focus it may ask for.
/// Fails with a description when the session has no such portal, or the user or the portal
/// refuses the binding. Main thread.
[[nodiscard]] Result<std::unique_ptr<GlobalShortcut>>
bind_portal_shortcut(std::string_view accelerator, ShortcutHandler handler);

} // namespace tolvex::shell::gtk
