// The application address: the embedded assets served under a scheme of the shell's own.
#pragma once

#include "shell/context.hpp"
#include "util/result.hpp"

#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

/// The address that relative window addresses resolve against.
inline constexpr std::string_view app_address = "tolvex://localhost/";

/// `url` unchanged when it has a scheme, else resolved against the application address. Fails with
/// a description when it cannot be resolved. Any thread.
[[nodiscard]] Result<std::string> resolve_app_address(std::string_view url);

/// Main thread, before any view of `web_context` loads: serves `assets` (which must outlive the
/// context) by path, to GET requests only, and marks the scheme secure.
void register_asset_scheme(WebKitWebContext* web_context, const decltype(Context::assets)& assets);

} // namespace tolvex::shell::gtk
