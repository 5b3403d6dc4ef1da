// The tray: the indicator takes an icon only by name or path, so the compiled-in image is written
// as a PNG into a folder that no other user can change.
#include "shell/gtk/tray_icon.hpp"

#include "shell/gtk/application.hpp"
#include "util/private_folder.hpp"

#include <cstdlib>
#include <cstring>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

namespace tolvex::shell::gtk {
namespace {

// Key under which each menu item keeps its own copy of the entry's id, freed with the item.
constexpr const char* item_id_key = "tolvex-tray-item-id";
// Not a path: the indicator looks this name up in the theme path set in create, which makes it
// resolve to "<folder>/tray-icon.png".
constexpr const char* icon_name = "tray-icon";

// $XDG_RUNTIME_DIR/<identifier>, made private; empty when it cannot be.
std::string runtime_folder(const std::string& identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty identifier would put the icon straight into the runtime folder itself, so it falls
    // back to a temporary folder instead.
    if (runtime == nullptr || *runtime == '\0' || identifier.empty()) {
        return {};
    }
    std::string folder = std::string(runtime) + "/" + identifier;
    if (!util::make_private_folder(folder)) {
        return {};
    }
    return folder;
}

Result<std::string> temporary_folder(const std::string& identifier) {
    GError* error = nullptr;
    // g_dir_make_tmp creates the folder in the system temporary folder with owner-only
    // permissions, replacing the X's with random characters.
    gchar* made = g_dir_make_tmp((identifier + "-XXXXXX").c_str(), &error);
    if (made == nullptr) {
        // g_dir_make_tmp always sets the error when it returns null, so the message can be read
        // without a check.
        std::string text = error->message;
        g_error_free(error);
        return unexpected("cannot make a folder for the tray icon: " + text);
    }
    std::string folder = made;
    g_free(made);
    return folder;
}

Result<void> write_png(const IconImage& icon, const std::string& file) {
    if (icon.rgba.empty()) {
        return unexpected(std::string("the application has no icon image"));
    }
    // The pixbuf borrows the RGBA bytes without copying them (no destroy function), with a row
    // stride of four bytes per pixel.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gchar* png = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // g_file_set_contents replaces the file whole, so another instance never reads half an icon.
    const bool written = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr) &&
                         g_file_set_contents(file.c_str(), png, static_cast<gssize>(size), &error);
    // Released whether or not saving worked; png stays null if the encoding failed, and g_free
    // accepts null.
    g_object_unref(pixbuf);
    g_free(png);
    if (!written) {
        std::string text = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return unexpected("cannot write the tray icon " + file + ": " + text);
    }
    return {};
}

} // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(Application& app, const Tray& tray,
                                                   TrayEventHandler handler) {
    const Context& context = app.context();
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<TrayIcon> self(new TrayIcon(app, handler));
    // A runtime folder is shared with later runs and is never removed. Only the temporary fallback
    // is recorded in m_own_folder, so destruction removes only a folder this icon made.
    std::string folder = runtime_folder(context.identifier);
    if (folder.empty()) {
        auto made = temporary_folder(context.identifier);
        if (!made) {
            return unexpected(std::move(made).error());
        }
        folder = self->m_own_folder = std::move(*made);
    }
    self->m_icon_file = folder + "/" + icon_name + ".png";
    if (auto written = write_png(context.icon, self->m_icon_file); !written) {
        return unexpected(std::move(written).error());
    }

    GtkWidget* menu = gtk_menu_new();
    // The sink takes the floating reference, so m_menu owns the menu even after it is handed to
    // the indicator.
    self->m_menu = GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(menu)));
    for (const TrayMenuItem& entry : tray.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.title.c_str());
        g_object_set_data_full(G_OBJECT(item), item_id_key, g_strdup(entry.id.c_str()), g_free);
        // The raw pointer stays valid because the destructor destroys the menu, and with it these
        // handlers, before the object goes.
        g_signal_connect(item, "activate", G_CALLBACK(&TrayIcon::on_activate), self.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // Only shown items are exported to the tray.
    gtk_widget_show_all(menu);

    AppIndicator* indicator = app_indicator_new(context.identifier.c_str(), icon_name,
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    self->m_indicator = GObjectPtr<GObject>(G_OBJECT(indicator));
    app_indicator_set_icon_theme_path(indicator, folder.c_str());
    app_indicator_set_title(indicator, context.product_name.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return self;
}

TrayIcon::~TrayIcon() {
    // The indicator is dropped before the menu it displays is destroyed.
    m_indicator.reset();
    if (m_menu) {
        // Destroying the menu, and not only dropping our reference, removes its items and their
        // activate handlers, which point at this object.
        gtk_widget_destroy(m_menu.get());
    }
    m_menu.reset();
    remove_own_folder();
}

void TrayIcon::remove_own_folder() noexcept {
    if (!m_own_folder.empty()) {
        // The file goes first, because g_rmdir removes only an empty folder.
        g_remove(m_icon_file.c_str());
        g_rmdir(m_own_folder.c_str());
        m_own_folder.clear();
    }
}

void TrayIcon::on_activate(GtkMenuItem* item, gpointer self) noexcept {
    auto& tray = *static_cast<TrayIcon*>(self);
    // Without a handler, clicks are ignored.
    if (tray.m_handler == nullptr) {
        return;
    }
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    // The guard keeps a failure in the handler from escaping this noexcept GTK callback.
    tray.m_app.guard([&] {
        tray.m_handler(tray.m_app, TrayEvent{TrayEventKind::menu_item_click, id});
    });
}

} // namespace tolvex::shell::gtk
