// The bodies of the main-thread fake of the shell.
#include "fakes/fake_shell.hpp"

#include "shell/request_session.hpp"

namespace tolvex::testing {

// The log shows whole numbers while the exact size is stored: 800.7 by 600.2 logs "set_inner_size
// 800x600".
void FakeGeometry::set_inner_size(shell::LogicalSize to) {
    m_log.push_back("set_inner_size " + std::to_string(static_cast<int>(to.width)) + "x" +
                    std::to_string(static_cast<int>(to.height)));
    size = to;
}

void FakeGeometry::set_outer_position(shell::PhysicalPosition to) {
    m_log.push_back("set_outer_position " + std::to_string(to.x) + "," + std::to_string(to.y));
    position = to;
}

void FakeGeometry::maximize() {
    m_log.emplace_back("maximize");
    maximized = true;
}

void FakeGeometry::set_fullscreen(shell::Fullscreen to) {
    m_log.emplace_back(to == shell::Fullscreen::on ? "set_fullscreen on" : "set_fullscreen off");
    fullscreen = to == shell::Fullscreen::on;
}

void FakeGeometry::set_decorations(shell::Decorations to) {
    m_log.emplace_back(to == shell::Decorations::shown ? "set_decorations shown"
                                                       : "set_decorations hidden");
    decorated = to == shell::Decorations::shown;
}

// Also makes `FakeWindow::is_visible` report true afterwards, since both read the same field.
void FakeGeometry::show_and_focus() {
    m_log.emplace_back("show_and_focus");
    visible = true;
}

// The query is logged even when it fails, and a failure returns before the geometry is read.
Result<bool> FakeWindow::is_visible() {
    if (auto failed = logged("is_visible"); !failed) {
        return unexpected(failed.error());
    }
    return m_geometry.visible;
}

// The completion runs only when the read is not failing; otherwise the caller gets the failure and
// the completion is never called.
Result<void> FakeWindow::read_session(shell::RequestSessionCompletion& completion) {
    auto logged_read = logged("read_session");
    if (logged_read) {
        completion.complete(shell::RequestSession{});
    }
    return logged_read;
}

// The failure lookup uses the bare name "activate", and the token is appended afterwards, giving
// for example "activate tok". An empty token leaves plain "activate".
Result<void> FakeWindow::activate(std::string_view activation_token) {
    auto done = logged("activate");
    if (!activation_token.empty()) {
        m_log.back() += " " + std::string(activation_token);
    }
    return done;
}

Result<void> FakeWindow::logged(std::string operation) {
    // The lookup must come before the name is moved into the log, because moving it first would
    // leave `operation` empty.
    const auto failure = failures.find(operation);
    m_log.push_back(std::move(operation));
    if (failure != failures.end()) {
        return unexpected(failure->second);
    }
    return {};
}

FakeApp::FakeApp() {
    m_context.product_name = "Tolvex";
    m_context.identifier = "com.welk.9fa948";
}

// The FakeTimer is shared between `timers` and the handle. When the owner drops the handle, its
// destructor disarms the timer and marks it released, so `fire_if_armed` never fires it again;
// each `start` overwrites the delay.
std::unique_ptr<shell::Timer> FakeApp::make_timer(std::function<void()> fire) {
    class Handle final : public shell::Timer {
    public:
        explicit Handle(std::shared_ptr<FakeTimer> timer) : m_timer(std::move(timer)) {}
        ~Handle() override {
            m_timer->armed.reset();
            m_timer->released = true;
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        void start(std::chrono::milliseconds delay) override { m_timer->armed = delay; }

    private:
        std::shared_ptr<FakeTimer> m_timer;
    };
    timers.push_back(std::make_shared<FakeTimer>(std::move(fire)));
    return std::make_unique<Handle>(timers.back());
}

FakeWindow& FakeApp::add_window(const std::string& label) {
    // The window writes into the application's log, so window and application operations
    // interleave in one ordered record.
    return *m_windows.add(std::make_shared<FakeWindow>(label, log));
}

// The spec is recorded before the failure check, so tests can inspect it even when building fails.
// A window pre-added under the spec's label is reused, letting failures be armed beforehand;
// otherwise a new one is added so `fake_window` finds it later.
Result<std::shared_ptr<shell::Window>> FakeApp::build_window(shell::WindowSpec spec) {
    log.emplace_back("build_window");
    built_spec = std::move(spec);
    if (build_failure) {
        return unexpected(*build_failure);
    }
    auto window = m_windows.find(built_spec->label);
    if (!window) {
        window = m_windows.add(std::make_shared<FakeWindow>(built_spec->label, log));
    }
    return std::shared_ptr<shell::Window>(std::move(window));
}

Result<void> FakeApp::register_shortcut(std::string_view accelerator,
                                        shell::ShortcutHandler handler) {
    // The call is logged even when refused, and on refusal neither the accelerator nor the handler
    // is stored.
    log.emplace_back("register_shortcut");
    if (shortcut_failure) {
        return unexpected(*shortcut_failure);
    }
    registered_accelerator = std::string(accelerator);
    shortcut_handler = std::move(handler);
    return {};
}

// The pointers do not own their plug-ins; `m_plugins` keeps them alive as long as the FakeApp
// lives.
std::vector<shell::Plugin*> FakeApp::plugins() {
    std::vector<shell::Plugin*> all;
    for (const auto& plugin : m_plugins) {
        all.push_back(plugin.get());
    }
    return all;
}

} // namespace tolvex::testing
