// The compiled-in shell context that the main routine hands to the shell's run.
#pragma once

#include "shell/context.hpp"

#include <string_view>

namespace tolvex {

/// The application identifier; the shell keeps per-application files in the roaming folder joined
/// with it (the window state).
inline constexpr std::string_view application_identifier = "com.welk.9fa948";

/// What the build took from the shell configuration document and the start address.
struct ShellIdentity {
    std::string_view product_name; ///< the document's `package.productName`
    std::string_view version;      ///< the document's `package.version`, a semantic version
    std::string_view site_host;    ///< the host of the start address
};

/// Builds the context: identifier, product name and version of `identity`, the 192x192 icon, the
/// embedded assets by path, and bridge access for pages of the site's host in the main window only.
/// Main thread. Raises FatalFailure if the version text does not read.
[[nodiscard]] shell::Context build_shell_context(const ShellIdentity& identity);

} // namespace tolvex
