// The running application on GTK: windows, handlers, plug-ins, the main-thread queue and the
// fatal-failure stash that carries failures out of GTK callbacks.
#pragma once

#include "shell/builder.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/window_registry.hpp"
#include "shell/runtime/main_thread_queue.hpp"
#include "util/fatal.hpp"

#include <array>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class GlobalShortcut;
class LaterStartListener;
class TrayIcon;
class WebWindow;

/// Main thread only, from `run` until it returns; handles derived from it (queue, registry) may
/// outlive it and then refuse work.
class Application final : public App {
public:
    Application(Context context, Builder::Parts parts);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// Starts the plug-ins and the tray, runs the setup step, then the event loop until no window
    /// is left. Rethrows a FatalFailure raised in the setup step or in any handler.
    [[nodiscard]] Result<void> run();

    [[nodiscard]] const Context& context() const override { return m_context; }
    [[nodiscard]] std::shared_ptr<AppHandle> handle() override { return m_registry; }
    [[nodiscard]] Result<std::shared_ptr<Window>> build_window(WindowSpec spec) override;
    [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) override;
    [[nodiscard]] Result<void> register_shortcut(std::string_view accelerator,
                                                 ShortcutHandler handler) override;
    [[noreturn]] void exit(int status) override;
    [[nodiscard]] std::unique_ptr<Timer> make_timer(std::function<void()> fire) override;

    /// Runs `step` where a C callback entered C++: a failure is stashed and the loop asked to end
    /// instead of unwinding through GTK. Once a failure is stashed no further step runs. Any other
    /// exception is reported at `where`, the callback that let it in.
    template <typename Step>
    void guard(Step&& step, std::source_location where = std::source_location::current()) noexcept {
        if (m_failure || m_finished) {
            return;
        }
        try {
            step();
        } catch (const FatalFailure& failure) {
            stash(failure);
        } catch (const std::exception& error) {
            stash(FatalFailure{std::string("unexpected exception: ") + error.what(), where});
        } catch (...) {
            stash(FatalFailure{"unexpected exception", where});
        }
    }

    /// Hands `event` to the plug-ins, then to the program's handlers.
    void dispatch(const WindowEvent& event);
    /// Called when a window's GTK window is gone; ends the loop when it was the last one.
    void forget(WebWindow& window);

    [[nodiscard]] const std::shared_ptr<MainThreadQueue>& queue() const { return m_queue; }
    [[nodiscard]] CommandHandler command_handler() const { return m_parts.command_handler; }
    /// The display is gone and the process ends now (status 1): the plug-ins keep what they can
    /// and the tray's temporary folder goes; no GTK object is touched.
    [[noreturn]] void display_lost() noexcept;
    [[nodiscard]] PageFileHandler page_file_handler() const { return m_parts.page_file_handler; }
    [[nodiscard]] const std::shared_ptr<WindowRegistry>& registry() const { return m_registry; }

protected:
    [[nodiscard]] std::vector<Plugin*> plugins() override;

private:
    void stash(FatalFailure failure) noexcept;
    /// Later starts are turned to the lock from now on: this program no longer shows its window.
    void stop_listening() noexcept;
    /// Destroys the windows and the web context, then waits (bounded) for the network process to
    /// store its data and end. Handlers run no more afterwards.
    void end_web_engine() noexcept;
    static gboolean on_drain(gpointer self) noexcept;
    static gboolean on_end_signal(gpointer watch) noexcept;
    void watch_end_signals();
    [[nodiscard]] Result<WebKitWebContext*> web_context(const std::optional<std::string>& data_dir);

    Context m_context;
    Builder::Parts m_parts;
    std::shared_ptr<MainThreadQueue> m_queue;
    std::shared_ptr<WindowRegistry> m_registry = std::make_shared<WindowRegistry>();
    GObjectPtr<WebKitWebContext> m_web_context;
    std::optional<std::string> m_data_dir;
    std::optional<FatalFailure> m_failure;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<LaterStartListener> m_later_starts;
    std::vector<std::unique_ptr<GlobalShortcut>> m_shortcuts;
    /// SIGTERM, SIGINT and SIGHUP: each ends the event loop the ordinary way.
    struct SignalWatch {
        Application* app;
        int number;
        guint source;
    };
    std::array<SignalWatch, 3> m_signal_watches{};
    bool m_end_requested = false; ///< a signal came before the event loop ran
    bool m_loop_running = false;
    bool m_finished = false; ///< torn down: windows go without events
};

} // namespace tolvex::shell::gtk
