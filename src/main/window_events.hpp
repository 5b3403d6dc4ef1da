// The program's window-event handler: a close request closes the window for good.
#pragma once

#include "shell/window/window_event.hpp"

namespace tolvex {

/// For a close request, queues the window's close and cancels the request, so the window is
/// destroyed (never hidden) and the program ends once no window is left; every other event is
/// ignored. Main thread. Raises FatalFailure with the shell's error when the close cannot be
/// queued.
void on_window_close_requested(shell::WindowEvent event);

} // namespace tolvex
