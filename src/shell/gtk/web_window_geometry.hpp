// The window-state plug-in's view of a GTK window: its size, place and state as GTK and GDK see
// them.
#pragma once

#include "shell/window/window_geometry.hpp"

#include <gtk/gtk.h>

namespace tolvex::shell::gtk {

class WebWindow;

/// Moves the frame's top-left corner of `window` to (x, y), in logical pixels, as a place that the
/// user chose: window managers keep such a place also where the window reaches past a screen edge,
/// where they push a place of the program's own back onto the screen. Main thread.
void move_as_users_choice(GtkWindow* window, int x, int y);

/// WindowGeometry of one WebWindow. Main thread only, and only while the window's GTK window exists
/// (WebWindow::geometry() hands it out only then).
class WebWindowGeometry final : public WindowGeometry {
public:
    explicit WebWindowGeometry(WebWindow& window) : m_window(window) {}

    [[nodiscard]] LogicalSize inner_size() const override;
    [[nodiscard]] bool has_positions() const override;
    [[nodiscard]] std::optional<PhysicalPosition> outer_position() const override;
    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] bool is_maximized() const override;
    [[nodiscard]] bool is_visible() const override;
    [[nodiscard]] bool is_decorated() const override;
    [[nodiscard]] bool is_fullscreen() const override;
    [[nodiscard]] std::vector<PhysicalRect> monitors() const override;

    void set_inner_size(LogicalSize size) override;
    void set_outer_position(PhysicalPosition position) override;
    void maximize() override;
    void set_fullscreen(Fullscreen fullscreen) override;
    void set_decorations(Decorations decorations) override;
    void show_and_focus() override;

private:
    [[nodiscard]] GtkWindow* native() const;
    [[nodiscard]] int scale() const;

    WebWindow& m_window;
    /// Where the frame was while the window was last on the screen; a hidden window has no frame.
    mutable std::optional<PhysicalPosition> m_last_position;
};

} // namespace tolvex::shell::gtk
