// The shell's builder: collects what the program hands the shell, then builds and runs the
// application.
#pragma once

#include "shell/bridge/command.hpp"
#include "shell/context.hpp"
#include "shell/page_file.hpp"
#include "shell/plugins/plugin.hpp"
#include "shell/runtime/data_folder_claim.hpp"
#include "shell/runtime/timer.hpp"
#include "shell/tray.hpp"
#include "shell/window/window.hpp"
#include "shell/window/window_event.hpp"
#include "util/result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::shell {

/// Settings of a window to build, in the order in which the builder applies them.
struct WindowSpec {
    std::string label;
    std::string url; ///< absolute address, or a path resolved against the application address
                     ///< (tolvex://localhost/, which serves Context::assets)
    bool visible = true;
    std::optional<std::string> user_agent;
    bool fullscreen = false;
    bool resizable = true;
    double inner_width = 800; ///< logical pixels
    double inner_height = 600;
    bool always_on_top = false;
    std::vector<std::string> init_scripts; ///< run in order at the start of every document
    std::optional<std::string> data_directory;
    std::string title;
};

/// Handler of the global activation shortcut; main thread.
using ShortcutHandler = std::function<void()>;

/// The application, as the setup step and the main-thread handlers see it. Main thread only.
class App {
public:
    virtual ~App() = default;
    [[nodiscard]] virtual const Context& context() const = 0;
    /// A handle that command tasks may keep and use on any thread.
    [[nodiscard]] virtual std::shared_ptr<AppHandle> handle() = 0;
    /// Builds a window; fails with a description (e.g. when the web view cannot be created).
    [[nodiscard]] virtual Result<std::shared_ptr<Window>> build_window(WindowSpec spec) = 0;
    /// The window with this label, or null.
    [[nodiscard]] virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    /// Registers a global shortcut written as users write it ("Ctrl+Shift+K"); fails with a
    /// description when the text does not parse or the system refuses the combination.
    [[nodiscard]] virtual Result<void> register_shortcut(std::string_view accelerator,
                                                         ShortcutHandler handler) = 0;
    /// A timer that calls `fire` on the main thread, guarded like every other handler.
    [[nodiscard]] virtual std::unique_ptr<Timer> make_timer(std::function<void()> fire) = 0;
    /// The registered plug-in of type P, or null.
    template <typename P> P* plugin() {
        for (auto* p : plugins()) {
            if (auto* typed = dynamic_cast<P*>(p)) {
                return typed;
            }
        }
        return nullptr;
    }
    /// Ends the process at once with `status`, after the web view's stored data is flushed.
    [[noreturn]] virtual void exit(int status) = 0;

protected:
    [[nodiscard]] virtual std::vector<Plugin*> plugins() = 0;
};

/// The setup step: runs once on the main thread while the application is built, before the event
/// loop. It raises FatalFailure on failure.
using SetupStep = std::function<void(App&)>;

/// Collects tray, plug-ins, handlers and the setup step; `run` builds the application and runs its
/// event loop on the calling (main) thread. Each setter takes the builder and gives it back
/// changed.
class Builder {
public:
    Builder() = default;
    Builder tray(Tray tray) &&;
    Builder on_tray_event(TrayEventHandler handler) &&;
    Builder plugin(std::unique_ptr<Plugin> plugin) &&;
    Builder command_handler(CommandHandler handler) &&;
    /// Receives the files that the page scripts hand over in pieces; without one they are refused.
    Builder page_file_handler(PageFileHandler handler) &&;
    Builder setup(SetupStep step) &&;
    Builder on_window_event(WindowEventHandler handler) &&;
    /// The program's hold on its data folder, kept until the run ends, and the handler of the
    /// later starts that reach it while the event loop runs.
    Builder later_starts(DataFolderClaim claim, LaterStartHandler handler) &&;
    /// Returns when the event loop has ended because no window is left; fails with a description
    /// when the application cannot be built or run. A FatalFailure raised by the setup step or a
    /// handler is carried out of the run.
    [[nodiscard]] Result<void> run(Context context) &&;

    struct Parts {
        std::optional<Tray> tray;
        TrayEventHandler tray_handler = nullptr;
        std::vector<std::unique_ptr<Plugin>> plugins;
        CommandHandler command_handler = nullptr;
        PageFileHandler page_file_handler = nullptr;
        SetupStep setup;
        std::vector<WindowEventHandler> window_event_handlers;
        std::optional<DataFolderClaim> claim;
        LaterStartHandler later_start_handler = nullptr;
    };

private:
    Parts m_parts;
};

} // namespace tolvex::shell
