// What the window-state plug-in reads and changes of a window, kept apart from GTK.
#pragma once

#include <optional>
#include <vector>

namespace tolvex::shell {

/// A size in logical pixels (physical pixels divided by the scale factor).
struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

/// A point in physical pixels of the screen.
struct PhysicalPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

/// A rectangle in physical pixels of the screen.
struct PhysicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class Fullscreen { off, on };
enum class Decorations { hidden, shown };

/// A window's size, place and state as the window-state plug-in sees them. Main thread only; the
/// changes are requests to the window manager and may take effect later.
class WindowGeometry {
public:
    virtual ~WindowGeometry() = default;

    /// The size of the window's content, without frame.
    [[nodiscard]] virtual LogicalSize inner_size() const = 0;
    /// Whether the display lets a program know and choose where its windows are (Wayland does not).
    [[nodiscard]] virtual bool has_positions() const = 0;
    /// The top-left corner of the window's frame, or nothing while it is unknown (the window was
    /// never on the screen, or the display keeps positions to itself).
    [[nodiscard]] virtual std::optional<PhysicalPosition> outer_position() const = 0;
    /// Physical pixels per logical pixel on the window's monitor.
    [[nodiscard]] virtual double scale_factor() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    /// Shown on the screen, minimized included (the rule of Window::is_visible).
    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_decorated() const = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    /// The areas of the monitors present.
    [[nodiscard]] virtual std::vector<PhysicalRect> monitors() const = 0;

    virtual void set_inner_size(LogicalSize size) = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual void maximize() = 0;
    virtual void set_fullscreen(Fullscreen fullscreen) = 0;
    virtual void set_decorations(Decorations decorations) = 0;
    /// Shows the window and gives it the focus.
    virtual void show_and_focus() = 0;
};

} // namespace tolvex::shell
