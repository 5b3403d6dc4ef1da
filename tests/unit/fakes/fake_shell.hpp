// A hand-written stand-in for the shell's application and windows on the main thread, for the setup
// step, the handlers and the plug-ins that must run without a display: it records every operation
// in order, fails the ones named in its failure switches and holds real plug-ins.
#pragma once

#include "fakes/labelled_windows.hpp"
#include "shell/builder.hpp"
#include "shell/window/window_geometry.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::testing {

/// What the fake application does instead of ending the process.
struct ExitRequested {
    int status;
};

/// A window's geometry held in plain fields; every change is written to the call log.
class FakeGeometry final : public shell::WindowGeometry {
public:
    explicit FakeGeometry(std::vector<std::string>& log) : m_log(log) {}

    shell::LogicalSize size{800, 600};
    std::optional<shell::PhysicalPosition> position{shell::PhysicalPosition{100, 50}};
    bool positions = true; ///< false: a display that keeps positions to itself (Wayland)
    double scale = 1.0;
    bool maximized = false;
    bool visible = false; ///< also what the window's `is_visible` reports
    bool decorated = true;
    bool fullscreen = false;
    std::vector<shell::PhysicalRect> monitor_areas{{0, 0, 1920, 1080}};

    shell::LogicalSize inner_size() const override { return size; }
    bool has_positions() const override { return positions; }
    std::optional<shell::PhysicalPosition> outer_position() const override {
        return positions ? position : std::nullopt;
    }
    double scale_factor() const override { return scale; }
    bool is_maximized() const override { return maximized; }
    bool is_visible() const override { return visible; }
    bool is_decorated() const override { return decorated; }
    bool is_fullscreen() const override { return fullscreen; }
    std::vector<shell::PhysicalRect> monitors() const override { return monitor_areas; }

    void set_inner_size(shell::LogicalSize to) override;
    void set_outer_position(shell::PhysicalPosition to) override;
    void maximize() override;
    void set_fullscreen(shell::Fullscreen to) override;
    void set_decorations(shell::Decorations to) override;
    void show_and_focus() override;

private:
    std::vector<std::string>& m_log;
};

/// A window that writes each operation's name to the call log, then fails it with the text that
/// `failures` holds for that name, if any.
class FakeWindow final : public shell::Window {
public:
    FakeWindow(std::string label, std::vector<std::string>& log)
        : m_label(std::move(label)), m_log(log), m_geometry(log) {}

    /// Operation name ("show", "is_visible", ...) to the error it fails with.
    std::map<std::string, std::string, std::less<>> failures;
    bool offers_geometry = true;

    FakeGeometry& fake_geometry() { return m_geometry; }

    const std::string& label() const override { return m_label; }
    Result<void> eval(std::string /*script*/) override { return logged("eval"); }
    /// Completes at once with no cookie and no user agent.
    Result<void> read_session(shell::RequestSessionCompletion& completion) override;
    Result<void> show() override { return logged("show"); }
    Result<void> hide() override { return logged("hide"); }
    Result<void> minimize() override { return logged("minimize"); }
    Result<void> set_focus() override { return logged("set_focus"); }
    /// Logged as "activate" and the token, if any; fails as "activate".
    Result<void> activate(std::string_view activation_token) override;
    Result<bool> is_visible() override;
    Result<void> close() override { return logged("close"); }
    shell::WindowGeometry* geometry() override { return offers_geometry ? &m_geometry : nullptr; }

private:
    Result<void> logged(std::string operation);

    std::string m_label;
    std::vector<std::string>& m_log;
    FakeGeometry m_geometry;
};

/// A timer that fires only when the test says so; the application keeps it after its owner has let
/// go of it (it is then disarmed for good).
class FakeTimer {
public:
    explicit FakeTimer(std::function<void()> fire) : m_fire(std::move(fire)) {}
    /// Fires it when it is armed, as the event loop would once its time has come.
    void fire_if_armed() {
        if (std::exchange(armed, std::nullopt) && !released) {
            m_fire();
        }
    }
    std::optional<std::chrono::milliseconds> armed; ///< the delay it was last started with
    bool released = false;

private:
    std::function<void()> m_fire;
};

/// An application holding fake windows and real plug-ins. It records the window it was asked to
/// build and the shortcut registered, fails those two with `build_failure` / `shortcut_failure`,
/// and its `exit` throws ExitRequested.
class FakeApp final : public shell::App {
public:
    FakeApp();

    /// Every application and window operation and geometry change, in order.
    std::vector<std::string> log;
    std::optional<std::string> build_failure;
    std::optional<std::string> shortcut_failure;

    std::optional<shell::WindowSpec> built_spec;
    std::optional<std::string> registered_accelerator;
    shell::ShortcutHandler shortcut_handler;

    /// Adds a window; `build_window` gives out the one added under the WindowSpec's label, if any.
    FakeWindow& add_window(const std::string& label);
    void remove_window(const std::string& label) { m_windows.remove(label); }
    std::shared_ptr<FakeWindow> fake_window(const std::string& label) const {
        return m_windows.find(label);
    }
    template <typename P> P& add_plugin(std::unique_ptr<P> plugin) {
        P& added = *plugin;
        m_plugins.push_back(std::move(plugin));
        return added;
    }

    const shell::Context& context() const override { return m_context; }
    /// None: the code under test posts nothing from other threads.
    std::shared_ptr<shell::AppHandle> handle() override { return nullptr; }
    Result<std::shared_ptr<shell::Window>> build_window(shell::WindowSpec spec) override;
    std::shared_ptr<shell::Window> window(std::string_view label) override {
        return m_windows.find(label);
    }
    Result<void> register_shortcut(std::string_view accelerator,
                                   shell::ShortcutHandler handler) override;
    [[noreturn]] void exit(int status) override { throw ExitRequested{status}; }
    std::unique_ptr<shell::Timer> make_timer(std::function<void()> fire) override;
    /// Every timer made, in order.
    std::vector<std::shared_ptr<FakeTimer>> timers;

protected:
    std::vector<shell::Plugin*> plugins() override;

private:
    shell::Context m_context;
    LabelledWindows<FakeWindow> m_windows;
    std::vector<std::unique_ptr<shell::Plugin>> m_plugins;
};

} // namespace tolvex::testing
