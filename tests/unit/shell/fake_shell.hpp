// A hand-written stand-in for the shell's application and windows, with failure switches, for
// handlers and plug-ins that must run without a display.
#pragma once

#include "shell/builder.hpp"
#include "shell/window_geometry.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::shell::testing {

/// What the fake application does instead of ending the process.
struct ExitRequested {
    // The status given to exit(), kept for the test to check.
    int status;
};

/// A window's geometry held in plain fields; every change is written to the call log.
class FakeGeometry final : public WindowGeometry {
public:
    // The geometry writes into the same log as its window, so both kinds of entry fall in one
    // order.
    explicit FakeGeometry(std::vector<std::string>& log) : m_log(log) {}

    // Defaults: 800×600 at 100,50, scale 1, not visible or maximized, decorated, not fullscreen,
    // and one 1920×1080 monitor at the origin.
    LogicalSize size{800, 600};
    PhysicalPosition position{100, 50};
    double scale = 1.0;
    bool maximized = false;
    bool visible = false;
    bool decorated = true;
    bool fullscreen = false;
    std::vector<PhysicalRect> monitor_areas{{0, 0, 1920, 1080}};

    // Reads return the fields directly and never log; only the setters below write log entries.
    LogicalSize inner_size() const override { return size; }
    PhysicalPosition outer_position() const override { return position; }
    double scale_factor() const override { return scale; }
    bool is_maximized() const override { return maximized; }
    bool is_visible() const override { return visible; }
    bool is_decorated() const override { return decorated; }
    bool is_fullscreen() const override { return fullscreen; }
    std::vector<PhysicalRect> monitors() const override { return monitor_areas; }

    void set_inner_size(LogicalSize to) override {
        // Width and height are cast to int for the log text, so a fractional size logs with its
        // fraction cut off, for example 800.7 as "800".
        m_log.push_back("set_inner_size " + std::to_string(static_cast<int>(to.width)) + "x" +
                        std::to_string(static_cast<int>(to.height)));
        size = to;
    }
    void set_outer_position(PhysicalPosition to) override {
        m_log.push_back("set_outer_position " + std::to_string(to.x) + "," + std::to_string(to.y));
        position = to;
    }
    void maximize() override {
        m_log.emplace_back("maximize");
        maximized = true;
    }
    void set_fullscreen(Fullscreen to) override {
        m_log.emplace_back(to == Fullscreen::on ? "set_fullscreen on" : "set_fullscreen off");
        fullscreen = to == Fullscreen::on;
    }
    void set_decorations(Decorations to) override {
        m_log.emplace_back(to == Decorations::shown ? "set_decorations shown"
                                                    : "set_decorations hidden");
        decorated = to == Decorations::shown;
    }
    // Sets visible, so FakeWindow::is_visible reports true afterwards.
    void show_and_focus() override {
        m_log.emplace_back("show_and_focus");
        visible = true;
    }

private:
    // The log is owned by the caller and must outlive this object.
    std::vector<std::string>& m_log;
};

/// A window that logs each operation; `failure`, when set, makes every operation fail with it.
class FakeWindow final : public Window {
public:
    // The geometry is built on the same log, so window operations and geometry changes interleave
    // in one sequence.
    FakeWindow(std::string label, std::vector<std::string>& log)
        : m_label(std::move(label)), m_log(log), m_geometry(log) {}

    // When set, every operation that goes through logged() returns this text as its error and
    // writes nothing. label, is_visible and geometry ignore it.
    std::optional<std::string> failure;
    // Setting this to false makes geometry() return null.
    bool offers_geometry = true;

    FakeGeometry& fake_geometry() { return m_geometry; }

    const std::string& label() const override { return m_label; }
    Result<void> eval(std::string /*script*/) override { return logged("eval"); }
    Result<void> show() override { return logged("show"); }
    Result<void> hide() override { return logged("hide"); }
    Result<void> minimize() override { return logged("minimize"); }
    Result<void> set_focus() override { return logged("set_focus"); }
    // Reports the geometry's visible field; it does not log and does not check failure.
    Result<bool> is_visible() override { return m_geometry.visible; }
    Result<void> close() override { return logged("close"); }
    WindowGeometry* geometry() override { return offers_geometry ? &m_geometry : nullptr; }

private:
    // The failure check comes before the push, so a failed operation leaves no log entry.
    Result<void> logged(std::string operation) {
        if (failure) {
            return unexpected(*failure);
        }
        m_log.push_back(std::move(operation));
        return {};
    }

    std::string m_label;
    std::vector<std::string>& m_log;
    FakeGeometry m_geometry;
};

/// An application holding fake windows and real plug-ins; `exit` throws ExitRequested.
class FakeApp final : public App {
public:
    // A fixed identifier, so context() always returns the same Context.
    FakeApp() { m_context.identifier = "com.welk.9fa948"; }

    /// Every window operation and geometry change, in order.
    std::vector<std::string> log;

    // The window shares the application's log; adding a label that is already present replaces the
    // window stored under it.
    FakeWindow& add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(label, log);
        m_windows[label] = window;
        return *window;
    }
    // After this, window() and fake_window() return null for that label.
    void remove_window(const std::string& label) { m_windows.erase(label); }
    // Null for a label that was never added or has been removed.
    std::shared_ptr<FakeWindow> fake_window(const std::string& label) {
        const auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second;
    }
    // The application keeps ownership, and the returned reference stays valid while the
    // application lives. P must convert to Plugin to be stored.
    template <typename P> P& add_plugin(std::unique_ptr<P> plugin) {
        P& added = *plugin;
        m_plugins.push_back(std::move(plugin));
        return added;
    }

    const Context& context() const override { return m_context; }
    // No handle: callers get null.
    std::shared_ptr<AppHandle> handle() override { return nullptr; }
    // build_window and register_shortcut always fail with a fixed text.
    Result<std::shared_ptr<Window>> build_window(WindowSpec /*spec*/) override {
        return unexpected(std::string("the fake builds no windows"));
    }
    std::shared_ptr<Window> window(std::string_view label) override {
        return fake_window(std::string(label));
    }
    Result<void> register_shortcut(std::string_view /*accelerator*/,
                                   ShortcutHandler /*handler*/) override {
        return unexpected(std::string("the fake registers no shortcuts"));
    }
    // Throwing lets a test catch ExitRequested and read the status instead of the process ending.
    [[noreturn]] void exit(int status) override { throw ExitRequested{status}; }

protected:
    // Raw pointers in the order the plug-ins were added; m_plugins still owns each one.
    std::vector<Plugin*> plugins() override {
        std::vector<Plugin*> all;
        for (const auto& plugin : m_plugins) {
            all.push_back(plugin.get());
        }
        return all;
    }

private:
    Context m_context;
    // Kept in label order by std::map; shared so that a window outlives its removal while a test
    // still holds it.
    std::map<std::string, std::shared_ptr<FakeWindow>> m_windows;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

} // namespace tolvex::shell::testing
