// Tray icon: to be served by libayatana-appindicator3; until then no tray is claimed.
#include "shell/gtk/tray_icon.hpp"

namespace tolvex::shell::gtk {

Result<void> show_tray(Application& /*app*/, const Tray& /*tray*/, TrayEventHandler /*handler*/) {
    return unexpected(std::string("the tray icon is not available yet"));
}

} // namespace tolvex::shell::gtk
