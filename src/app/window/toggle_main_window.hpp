// The activation shortcut's handler: puts the main window away or brings it back.
#pragma once

#include "shell/window/window.hpp"

namespace tolvex::app {

/// Hides `window` when it is visible (minimized or covered counts as visible); otherwise shows it
/// and gives it the focus. Main thread. Raises FatalFailure with the shell's error when a window
/// operation fails; the operations already done stay done.
void toggle_main_window(shell::Window& window);

} // namespace tolvex::app
