// The user's folders that the program relies on, as the desktop names them.
#pragma once

#include "util/result.hpp"

#include <string>

namespace tolvex::shell {

/// The per-user folder for application data ($XDG_DATA_HOME, by default ~/.local/share). Any
/// thread.
[[nodiscard]] Result<std::string> roaming_app_data_dir();

/// The per-user folder for sockets and other files of the session ($XDG_RUNTIME_DIR; where that is
/// not set, the user's cache folder, as GLib chooses), made when missing. Any thread.
[[nodiscard]] Result<std::string> runtime_dir();

/// The user's download folder: the XDG download folder, or ~/Downloads when none is configured;
/// created (with its parents) when missing. Any thread.
[[nodiscard]] Result<std::string> download_dir();

} // namespace tolvex::shell
