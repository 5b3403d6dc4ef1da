// The tray with its menu: Show, Hide and Quit, in that order.
#pragma once

#include "shell/tray.hpp"

namespace tolvex {

/// The tray that the main routine hands the shell when the configuration asks for a tray icon. The
/// items' ids are what the tray-event handler compares. Any thread.
[[nodiscard]] inline shell::Tray build_tray() {
    return shell::Tray{.menu = {{.id = "show_app", .title = "Show"},
                                {.id = "hide_app", .title = "Hide"},
                                {.id = "quit", .title = "Quit"}}};
}

} // namespace tolvex
