// The tray icon with the program's menu (seam: the indicator is not built yet).
#pragma once

#include "shell/tray.hpp"
#include "util/result.hpp"

namespace tolvex::shell::gtk {

class Application;

/// Main thread, before the setup step: shows the context's icon in the tray with `tray`'s menu and
/// reports the user's clicks to `handler`. Fails with a description when no tray can be shown.
[[nodiscard]] Result<void> show_tray(Application& app, const Tray& tray, TrayEventHandler handler);

} // namespace tolvex::shell::gtk
