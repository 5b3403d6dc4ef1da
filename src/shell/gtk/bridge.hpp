// The command bridge of one window: the script-message handler, its admission checks and the
// shell's own page API operations.
#pragma once

#include "shell/context.hpp"
#include "shell/gtk/site_origin.hpp"

#include <optional>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class WebWindow;

/// The origin of `address` when the context grants the window labelled `label` the page API for
/// that host, else nothing. Any thread.
[[nodiscard]] std::optional<SiteOrigin>
granted_origin(const Context& context, std::string_view label, std::string_view address);

/// Main thread, before the view is created: registers the handler on `content_manager` and, when
/// the window grants an origin, the top-frame script that gives that origin's pages the page API.
void attach_bridge(WebWindow& window, WebKitUserContentManager* content_manager);

} // namespace tolvex::shell::gtk
