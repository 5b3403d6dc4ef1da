// The compiled-in shell context that the main routine hands to the shell's run.
#pragma once

#include "shell/context.hpp"

#include <string_view>

namespace tolvex {

/// The application identifier; the shell keeps per-application files in the roaming folder joined
/// with it (the window state).
inline constexpr std::string_view application_identifier = "com.welk.9fa948";

/// Builds the context: identifier, product name "Tolvex", version 1.0.0, the 192x192 icon, the
/// embedded assets by path, and bridge access for pages of `site_host` in the main window only.
/// Main thread. Raises FatalFailure if the compiled-in version text does not read.
[[nodiscard]] shell::Context build_shell_context(std::string_view site_host);

} // namespace tolvex
