// The window-state plug-in: keeps each window's size, place and state between runs, in
// ".window-state".
#pragma once

#include "shell/plugins/plugin.hpp"
#include "shell/runtime/timer.hpp"
#include "shell/window/window_geometry.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tolvex::shell {

/// The kinds of window state, one bit each; combine them with `|`.
enum class StateFlags : unsigned {
    none = 0,
    size = 1U << 0U,
    position = 1U << 1U,
    maximized = 1U << 2U,
    visible = 1U << 3U,
    decorations = 1U << 4U,
    fullscreen = 1U << 5U,
    all = 63,
};

constexpr StateFlags operator|(StateFlags a, StateFlags b) {
    return static_cast<StateFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(StateFlags set, StateFlags kind) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(kind)) != 0;
}

/// The last known state of one window. The default value is what a window that was never saved has.
/// A size that no window can have (see is_window_size) stands for no saved size.
struct SavedWindowState {
    LogicalSize size;
    std::optional<PhysicalPosition> position; ///< nothing: never known (e.g. on Wayland)
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const SavedWindowState&) const = default;
};

/// Window states by window label.
using SavedWindowStates = std::map<std::string, SavedWindowState, std::less<>>;

/// Finds the user's roaming application-data folder (shell::roaming_app_data_dir in the program).
using RoamingFolder = std::function<Result<std::string>()>;

/// The file's name inside the roaming folder joined with the application identifier.
inline constexpr std::string_view window_state_file_name = ".window-state";

/// A file larger than this is not read: it holds no saved state.
inline constexpr std::size_t max_window_state_file_bytes = std::size_t{1} << 20U;
/// The largest side, in logical pixels, that a window can have (X11 keeps sizes in 16 bits).
inline constexpr double max_window_side = 32767;
/// How long after a window's last change its state is written.
inline constexpr std::chrono::milliseconds window_state_save_delay{1000};

/// True when both sides, rounded to whole logical pixels, lie between 1 and max_window_side.
[[nodiscard]] bool is_window_size(LogicalSize size);

/// Reads a window-state file's text; fails with a description when it is not one.
[[nodiscard]] Result<SavedWindowStates> parse_window_states(std::string_view text);
/// Writes `states` as a window-state file's text.
[[nodiscard]] std::string write_window_states(const SavedWindowStates& states);

/// Restores each window's saved state when the window is created, tracks it while it runs and saves
/// it on request, when the event loop ends and soon after each change (so that a killed or crashed
/// program keeps its last geometry). Its hooks and `save` run on the main thread.
class WindowStatePlugin final : public Plugin {
public:
    /// `roaming_folder` names the folder under which the application's folder holds the file;
    /// `flags` are the kinds saved at an ordinary end.
    explicit WindowStatePlugin(RoamingFolder roaming_folder, StateFlags flags = StateFlags::all);

    [[nodiscard]] std::string_view name() const override { return "window-state"; }
    void on_start(App& app) override;
    void on_window_created(App& app, Window& window) override;
    void on_window_event(App& app, const WindowEvent& event) override;
    void on_exit(App& app) override;
    /// Writes what was recorded last, reading no window.
    void on_display_lost(App& app) override;

    /// Brings the kinds in `flags` up to date for every tracked window that still exists, then
    /// writes the whole record atomically, creating the folder with its parents. When the record
    /// would not fit max_window_state_file_bytes only the tracked windows are written. Fails with a
    /// description when the folder cannot be found or made or the file cannot be written; the old
    /// file then stays.
    [[nodiscard]] Result<void> save(App& app, StateFlags flags);

private:
    [[nodiscard]] Result<std::string> state_folder(const App& app) const;
    [[nodiscard]] Result<void> write(const App& app) const;

    RoamingFolder m_roaming_folder;
    StateFlags m_flags;
    SavedWindowStates m_states;
    std::set<std::string, std::less<>> m_tracked;
    std::unique_ptr<Timer> m_save_timer;
};

} // namespace tolvex::shell
