// The setup step: builds the main window from the first window entry and registers the shortcut.
#pragma once

#include "shell/builder.hpp"
#include "util/config/welk_config.hpp"

#include <string>
#include <string_view>

namespace tolvex::app {

/// The label under which the shell, the tray handler and the commands know the main window.
inline constexpr std::string_view main_window_label = "welk";

/// What the main routine hands over to the setup step; moved, never copied.
struct SetupEnvironment {
    config::WelkConfig config;
    std::string data_dir;
    std::string activation_shortcut; ///< the first entry's, copied by the main routine; "" for none
};

/// Builds the hidden main window from the first entry of `env.config.windows` (its address, size
/// and options, this system's user agent, the data directory, the product name as title, the
/// config script and the three page scripts), shows it, and registers the activation shortcut with
/// `toggle_main_window` unless the shortcut text is empty. Main thread, inside the shell's run.
/// Raises FatalFailure on every failure: no window entry, an unknown `url_type`, a window the shell
/// cannot build or show, a shortcut it cannot register (after the window is shown).
void build_main_window(shell::App& app, SetupEnvironment env);

} // namespace tolvex::app
