// The tray-event handler: Show, Hide and Quit from the tray menu.
#pragma once

#include "shell/builder.hpp"
#include "shell/tray.hpp"

namespace tolvex::app {

/// Carries out a tray menu choice on the main window: "show_app" shows it on the screen, out of the
/// minimized state too, without asking for the focus, "hide_app" minimizes it, "quit" saves every
/// kind of window state (ignoring a failed save) and ends the process with status 0. Other ids and
/// clicks on the icon do nothing.
/// Main thread; a missing main window or a failed window operation is a fatal failure.
void on_tray_menu_event(shell::App& app, shell::TrayEvent event);

} // namespace tolvex::app
