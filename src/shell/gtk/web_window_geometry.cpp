// Reads and changes a GTK window for the window-state plug-in. GTK measures in logical pixels; the
// plug-in keeps positions and monitor areas in physical ones, so those are scaled here.
#include "shell/gtk/web_window_geometry.hpp"

#include "shell/gtk/web_window.hpp"

#include <algorithm>
#include <cmath>
#include <gdk/gdkwayland.h>

namespace tolvex::shell::gtk {
namespace {

int to_logical(int physical, int scale) {
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

} // namespace

void move_as_users_choice(GtkWindow* window, int x, int y) {
    // USPosition in X11 terms; GTK itself marks a moved window's place as the program's only.
    GdkGeometry unused{};
    gtk_window_set_geometry_hints(window, nullptr, &unused, GDK_HINT_USER_POS);
    gtk_window_move(window, x, y);
}

GtkWindow* WebWindowGeometry::native() const {
    return m_window.native();
}

int WebWindowGeometry::scale() const {
    return std::max(gtk_widget_get_scale_factor(GTK_WIDGET(native())), 1);
}

LogicalSize WebWindowGeometry::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(native(), &width, &height);
    return {static_cast<double>(width), static_cast<double>(height)};
}

bool WebWindowGeometry::has_positions() const {
    // A Wayland compositor tells a client nothing of where its windows are and places them itself.
    return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(native())));
}

std::optional<PhysicalPosition> WebWindowGeometry::outer_position() const {
    if (!has_positions()) {
        return std::nullopt;
    }
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(native()));
    // Unmapped, the window has left its frame and GTK forgets its place; the last one seen stands.
    if (window == nullptr || gtk_widget_get_mapped(GTK_WIDGET(native())) == FALSE) {
        return m_last_position;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    const int factor = scale();
    m_last_position = PhysicalPosition{frame.x * factor, frame.y * factor};
    return m_last_position;
}

double WebWindowGeometry::scale_factor() const {
    return scale();
}

bool WebWindowGeometry::is_maximized() const {
    return gtk_window_is_maximized(native()) != FALSE;
}

bool WebWindowGeometry::is_visible() const {
    // Minimized counts as visible, as for Window::is_visible.
    return gtk_widget_get_visible(GTK_WIDGET(native())) != FALSE;
}

bool WebWindowGeometry::is_decorated() const {
    return gtk_window_get_decorated(native()) != FALSE;
}

bool WebWindowGeometry::is_fullscreen() const {
    return m_window.is_fullscreen();
}

std::vector<PhysicalRect> WebWindowGeometry::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(native()));
    std::vector<PhysicalRect> areas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int factor = std::max(gdk_monitor_get_scale_factor(monitor), 1);
        areas.push_back(
            {area.x * factor, area.y * factor, area.width * factor, area.height * factor});
    }
    return areas;
}

void WebWindowGeometry::set_inner_size(LogicalSize size) {
    gtk_window_resize(native(), std::max(static_cast<int>(std::lround(size.width)), 1),
                      std::max(static_cast<int>(std::lround(size.height)), 1));
}

void WebWindowGeometry::set_outer_position(PhysicalPosition position) {
    if (!has_positions()) {
        return;
    }
    // With the default gravity GTK places the frame's top-left corner, which is what is saved.
    const int factor = scale();
    move_as_users_choice(native(), to_logical(position.x, factor), to_logical(position.y, factor));
    m_last_position = position;
}

void WebWindowGeometry::maximize() {
    gtk_window_maximize(native());
}

void WebWindowGeometry::set_fullscreen(Fullscreen fullscreen) {
    // Only a destroyed window refuses, and then no geometry is handed out.
    static_cast<void>(m_window.set_fullscreen(fullscreen == Fullscreen::on));
}

void WebWindowGeometry::set_decorations(Decorations decorations) {
    gtk_window_set_decorated(native(), decorations == Decorations::shown ? TRUE : FALSE);
}

void WebWindowGeometry::show_and_focus() {
    gtk_widget_show(GTK_WIDGET(native()));
    gtk_window_present(native());
}

} // namespace tolvex::shell::gtk
