// The application's life on GTK: start, setup step, event loop, ordinary end or carried failure.
#include "shell/gtk/application.hpp"

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/display_loss.hpp"
#include "shell/gtk/engine_processes.hpp"
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/later_starts.hpp"
#include "shell/gtk/main_loop_timer.hpp"
#include "shell/gtk/page_file_scheme.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/web_downloads.hpp"
#include "shell/gtk/web_window.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <unistd.h>
#include <vector>

namespace tolvex::shell::gtk {
namespace {

/// How long the end of the program waits for the web engine to store its data.
constexpr std::chrono::seconds network_process_grace{3};

/// Stands in until the program sets its handler.
void refuse_every_command(CommandCall call) {
    call.reply->reject("command " + call.name + " not found");
}

/// Hands GTK the changes of size and state that the display has sent and GTK has not yet handled.
/// An end that comes by a signal or over D-Bus can overtake them, and the window state saved at the
/// end would then mix the place (read from the server) with an earlier size. Other events go back
/// to the queue in their order.
void take_in_queued_window_changes() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return;
    }
    gdk_display_sync(display);
    std::vector<GdkEvent*> others;
    while (GdkEvent* event = gdk_display_get_event(display)) {
        if (event->type == GDK_CONFIGURE || event->type == GDK_WINDOW_STATE) {
            gtk_main_do_event(event);
            gdk_event_free(event);
        } else {
            others.push_back(event);
        }
    }
    for (GdkEvent* event : others) {
        gdk_event_put(event);
        gdk_event_free(event);
    }
}

} // namespace

Application::Application(Context context, Builder::Parts parts)
    : m_context(std::move(context)), m_parts(std::move(parts)),
      m_queue(std::make_shared<MainThreadQueue>([this] {
          // The only idle source of the queue: one priority, so drains keep the order of posting.
          g_idle_add_full(G_PRIORITY_DEFAULT, &Application::on_drain, this, nullptr);
      })) {
    if (m_parts.command_handler == nullptr) {
        m_parts.command_handler = &refuse_every_command;
    }
}

Application::~Application() {
    on_display_loss_call(nullptr);
    stop_listening();
    m_queue->close();
    m_loop_running = false;
    end_web_engine();
    while (g_idle_remove_by_data(this) != FALSE) {
    }
    // Watched to the last, so that a second signal during the web engine's end changes nothing.
    for (const SignalWatch& watch : m_signal_watches) {
        if (watch.source != 0) {
            g_source_remove(watch.source);
        }
    }
}

void Application::watch_end_signals() {
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    for (std::size_t i = 0; i < m_signal_watches.size(); ++i) {
        SignalWatch& watch = m_signal_watches.at(i);
        watch = {this, numbers[i], 0};
        watch.source = g_unix_signal_add(watch.number, &Application::on_end_signal, &watch);
    }
}

gboolean Application::on_end_signal(gpointer watch) noexcept {
    const auto& [app, number, source] = *static_cast<SignalWatch*>(watch);
    if (app->m_finished || app->m_end_requested) {
        return G_SOURCE_CONTINUE;
    }
    std::fprintf(stderr, "tolvex: SIG%s received; ending\n", sigabbrev_np(number));
    app->m_end_requested = true;
    if (app->m_loop_running) {
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

void Application::display_lost() noexcept {
    std::fprintf(stderr, "tolvex: the connection to the display is lost; ending\n");
    for (const auto& plugin : m_parts.plugins) {
        try {
            plugin->on_display_lost(*this);
        } catch (...) { // NOLINT(bugprone-empty-catch): ending anyway, nothing left to tell
        }
    }
    if (m_tray) {
        m_tray->remove_own_folder();
    }
    cut_off_unfinished_downloads();
    if (m_parts.claim) {
        m_parts.claim->stop_listening();
    }
    std::fflush(nullptr);
    ::_exit(1);
}

Result<void> Application::run() {
    watch_end_signals();
    on_display_loss_call(this);
    for (const auto& plugin : m_parts.plugins) {
        plugin->on_start(*this);
    }
    if (m_parts.tray) {
        // A tray that was asked for and cannot be made ends the run like any failed registration
        // (no host to show it is no failure: the indicator waits for one).
        auto tray = TrayIcon::create(*this, *m_parts.tray, m_parts.tray_handler);
        if (!tray) {
            return unexpected("cannot make the tray icon: " + tray.error());
        }
        m_tray = std::move(*tray);
    }
    if (m_parts.setup) {
        m_parts.setup(*this);
    }
    if (!m_failure && !m_end_requested && !m_registry->empty()) {
        // Later starts that came during the setup waited in the socket's queue; from here they
        // find the main window built.
        if (m_parts.claim && m_parts.claim->listener() >= 0 && m_parts.later_start_handler) {
            m_later_starts = std::make_unique<LaterStartListener>(*this, m_parts.claim->listener(),
                                                                  m_parts.later_start_handler);
        }
        m_loop_running = true;
        gtk_main();
        m_loop_running = false;
        take_in_queued_window_changes();
    }
    stop_listening();
    m_queue->close();
    if (m_failure) {
        throw FatalFailure(std::move(*m_failure));
    }
    for (const auto& plugin : m_parts.plugins) {
        plugin->on_exit(*this);
    }
    return {};
}

Result<std::shared_ptr<Window>> Application::build_window(WindowSpec spec) {
    if (m_registry->find(spec.label)) {
        return unexpected("a window labelled \"" + spec.label + "\" exists already");
    }
    auto address = resolve_app_address(spec.url);
    if (!address) {
        return unexpected(std::move(address).error());
    }
    auto web_context = this->web_context(spec.data_directory);
    if (!web_context) {
        return unexpected(std::move(web_context).error());
    }
    const bool visible = spec.visible;
    auto window =
        WebWindow::create(*this, std::move(spec), std::move(address).value(), *web_context);
    if (!window) {
        return unexpected(std::move(window).error());
    }
    m_registry->add(*window);
    for (const auto& plugin : m_parts.plugins) {
        plugin->on_window_created(*this, **window);
    }
    if (visible) {
        static_cast<void>((*window)->show()); // a window just built cannot be closed yet
    }
    return std::shared_ptr<Window>(std::move(window).value());
}

std::unique_ptr<Timer> Application::make_timer(std::function<void()> fire) {
    return std::make_unique<MainLoopTimer>([this, fire = std::move(fire)] { guard(fire); });
}

std::shared_ptr<Window> Application::window(std::string_view label) {
    return m_registry->find(label);
}

Result<void> Application::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
    auto shortcut =
        GlobalShortcut::grab(accelerator, [this, handler = std::move(handler)] { guard(handler); });
    if (!shortcut) {
        return unexpected(std::move(shortcut).error());
    }
    m_shortcuts.push_back(std::move(*shortcut));
    return {};
}

void Application::exit(int status) {
    stop_listening();
    m_queue->close();
    end_web_engine();
    if (m_tray) {
        m_tray->remove_own_folder();
    }
    std::fflush(nullptr);
    // At once: no destructor, no plug-in's end, nothing of the program runs after this.
    std::_Exit(status);
}

void Application::end_web_engine() noexcept {
    // The network process keeps cookies and local storage and is killed when this process ends,
    // so it is let go first: with no view and no context left it writes what it holds and ends.
    const auto network = running_network_processes();
    m_finished = true;
    cut_off_unfinished_downloads();
    for (const auto& window : m_registry->take_all()) {
        if (window->native() != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(window->native()));
        }
    }
    m_web_context.reset();
    if (!wait_for_end(network, network_process_grace)) {
        std::fprintf(stderr, "tolvex: the web engine's network process did not end in time\n");
    }
}

void Application::dispatch(const WindowEvent& event) {
    for (const auto& plugin : m_parts.plugins) {
        plugin->on_window_event(*this, event);
    }
    for (const WindowEventHandler handler : m_parts.window_event_handlers) {
        handler(event);
    }
}

void Application::forget(WebWindow& window) {
    if (m_finished) {
        return;
    }
    const bool windows_left = m_registry->remove(window);
    guard([&] { dispatch(WindowEvent{window.shared_from_this(), WindowEventKind::destroyed}); });
    if (!windows_left && m_loop_running) {
        gtk_main_quit();
    }
}

std::vector<Plugin*> Application::plugins() {
    std::vector<Plugin*> plugins;
    plugins.reserve(m_parts.plugins.size());
    for (const auto& plugin : m_parts.plugins) {
        plugins.push_back(plugin.get());
    }
    return plugins;
}

void Application::stash(FatalFailure failure) noexcept {
    if (!m_failure) {
        m_failure = std::move(failure);
    }
    if (m_loop_running) {
        gtk_main_quit();
    }
}

void Application::stop_listening() noexcept {
    m_later_starts.reset();
    if (m_parts.claim) {
        m_parts.claim->stop_listening();
    }
}

gboolean Application::on_drain(gpointer self) noexcept {
    auto& app = *static_cast<Application*>(self);
    bool more = false;
    app.guard([&] { more = app.m_queue->drain(); });
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Result<WebKitWebContext*> Application::web_context(const std::optional<std::string>& data_dir) {
    if (m_web_context) {
        if (data_dir != m_data_dir) {
            return unexpected(std::string("all windows share one web view data folder"));
        }
        return m_web_context.get();
    }
    WebKitWebsiteDataManager* manager =
        data_dir
            ? webkit_website_data_manager_new("base-data-directory", data_dir->c_str(),
                                              "base-cache-directory", data_dir->c_str(), nullptr)
            : webkit_website_data_manager_new(nullptr);
    if (data_dir) {
        // Without this WebKit keeps cookies for the session only.
        const std::string cookies = *data_dir + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    m_web_context = GObjectPtr(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    register_asset_scheme(m_web_context.get(), m_context.assets);
    receive_page_files(m_web_context.get(), *this);
    keep_downloads_on_free_names(m_web_context.get());
    m_data_dir = data_dir;
    return m_web_context.get();
}

} // namespace tolvex::shell::gtk
