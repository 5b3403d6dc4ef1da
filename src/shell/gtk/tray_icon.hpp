// The tray icon with the program's menu, as a StatusNotifierItem through libayatana-appindicator.
#pragma once

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/tray.hpp"
#include "util/result.hpp"

#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace tolvex::shell::gtk {

class Application;

/// Shown from creation until destruction. Main thread only.
class TrayIcon {
public:
    /// Writes the context's icon as a PNG into a private runtime folder and shows it in the tray,
    /// titled with the product name, with `tray`'s menu in order; a chosen item is reported to
    /// `handler` under the application's failure guard. Without a StatusNotifierWatcher on the
    /// session bus the indicator falls back by itself. Fails with a description when the icon
    /// cannot be written.
    [[nodiscard]] static Result<std::unique_ptr<TrayIcon>>
    create(Application& app, const Tray& tray, TrayEventHandler handler);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    /// Removes the temporary folder of the icon, if the icon has one; touches no GTK object, so it
    /// may run when the display is gone.
    void remove_own_folder() noexcept;

private:
    TrayIcon(Application& app, TrayEventHandler handler) : m_app(app), m_handler(handler) {}
    static void on_activate(GtkMenuItem* item, gpointer self) noexcept;

    Application& m_app;
    TrayEventHandler m_handler;
    std::string m_own_folder; ///< a temporary folder of ours, removed with the icon
    std::string m_icon_file;
    GObjectPtr<GtkWidget> m_menu;
    GObjectPtr<GObject> m_indicator;
};

} // namespace tolvex::shell::gtk
