// The unit tests' download folder: tests/unit links no GTK, so shell::download_dir is served here.
#pragma once

#include <optional>
#include <string>

namespace tolvex::testing {

/// What shell::download_dir returns from now on: this folder, or a failure for nullopt.
void set_download_dir(std::optional<std::string> folder);

} // namespace tolvex::testing
