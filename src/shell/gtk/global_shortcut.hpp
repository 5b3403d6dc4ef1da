// The global activation shortcut (seam: the key grab is not built yet).
#pragma once

#include "shell/builder.hpp"
#include "util/result.hpp"

#include <string_view>

namespace tolvex::shell::gtk {

/// Main thread: grabs `accelerator` (written as users write it, "Ctrl+Shift+K") for the whole
/// desktop and calls `handler` on the main thread at each press. Fails with a description when the
/// text does not parse or the system refuses the combination.
[[nodiscard]] Result<void> register_global_shortcut(std::string_view accelerator,
                                                    ShortcutHandler handler);

} // namespace tolvex::shell::gtk
