// Global shortcut: to be served by keybinder-3.0; until then every registration fails.
#include "shell/gtk/global_shortcut.hpp"

namespace tolvex::shell::gtk {

Result<void> register_global_shortcut(std::string_view /*accelerator*/,
                                      ShortcutHandler /*handler*/) {
    return unexpected(std::string("global shortcuts are not available yet"));
}

} // namespace tolvex::shell::gtk
