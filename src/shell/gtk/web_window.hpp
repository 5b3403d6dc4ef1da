// One GTK window holding one WebKit web view: the shell's Window, its events and the state the
// page API reads (full screen, the last button press for dragging).
#pragma once

#include "shell/builder.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/site_origin.hpp"
#include "shell/gtk/web_window_geometry.hpp"
#include "shell/runtime/main_thread_queue.hpp"
#include "shell/runtime/timer.hpp"

#include <chrono>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class Application;

/// GTK and WebKit objects are used on the main thread only and released there when the window is
/// destroyed; the C++ object may outlive them (command tasks hold handles) and then refuses work.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    /// Main thread: builds the window hidden, its view in `web_context`, and starts loading
    /// `address`. Fails with a description when the icon image does not match its size.
    [[nodiscard]] static Result<std::shared_ptr<WebWindow>> create(Application& app,
                                                                   WindowSpec spec,
                                                                   const std::string& address,
                                                                   WebKitWebContext* web_context);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    [[nodiscard]] const std::string& label() const override { return m_label; }
    [[nodiscard]] Result<void> eval(std::string script) override;
    [[nodiscard]] Result<void> read_session(RequestSessionCompletion& completion) override;
    [[nodiscard]] Result<void> show() override;
    [[nodiscard]] Result<void> hide() override;
    [[nodiscard]] Result<void> minimize() override;
    [[nodiscard]] Result<void> set_focus() override;
    [[nodiscard]] Result<void> activate(std::string_view activation_token) override;
    [[nodiscard]] Result<bool> is_visible() override;
    [[nodiscard]] Result<void> close() override;
    [[nodiscard]] WindowGeometry* geometry() override {
        return m_window != nullptr ? &m_state_geometry : nullptr;
    }

    /// Main thread: the GTK objects, or null once the window is destroyed.
    [[nodiscard]] GtkWindow* native() const { return m_window; }
    [[nodiscard]] WebKitWebView* view() const { return m_view; }
    [[nodiscard]] Application& app() const { return m_app; }

    /// The origin whose pages may call the host, or nothing when this window grants none.
    [[nodiscard]] const std::optional<SiteOrigin>& bridge_origin() const { return m_bridge_origin; }
    /// Main thread: as the window manager last reported it.
    [[nodiscard]] bool is_fullscreen() const { return m_fullscreen; }
    [[nodiscard]] Result<void> set_fullscreen(bool on);
    /// Main thread: moves the window with the pointer while the primary button is held on the page.
    [[nodiscard]] Result<void> start_dragging();

private:
    WebWindow(Application& app, std::string label);
    [[nodiscard]] Result<void> ready() const;
    [[nodiscard]] bool is_minimized() const;
    /// Out of the minimized state without the focus where the window manager allows it, and with
    /// GTK's own deiconify where it does not.
    void unminimize_quietly();
    void evaluate_now(std::string script);
    void connect_signals();
    void released();

    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;
    static void on_destroy(GtkWidget* widget, gpointer self) noexcept;
    static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) noexcept;
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event,
                                 gpointer self) noexcept;
    static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self) noexcept;
    static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self) noexcept;
    static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self) noexcept;
    static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self) noexcept;

    Application& m_app;
    const std::string m_label;
    const std::shared_ptr<MainThreadQueue> m_queue;
    std::optional<SiteOrigin> m_bridge_origin;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GObjectPtr<WebKitUserContentManager> m_content_manager;
    bool m_committed = false;
    std::vector<std::string> m_before_commit;
    bool m_fullscreen = false;
    /// Where the frame was and whether it was full screen when `hide` took the window off the
    /// screen: the window manager forgets both, and `show` hands them back.
    struct HiddenState {
        std::optional<GdkPoint> frame;
        bool fullscreen = false;
    };
    std::optional<HiddenState> m_hidden;
    GdkRectangle m_geometry{};
    guint32 m_last_press_time = GDK_CURRENT_TIME;
    /// When the page's web process last ended by itself, and the address it showed.
    std::optional<std::chrono::steady_clock::time_point> m_last_page_crash;
    std::string m_crashed_address;
    bool m_crash_page_loading = false;
    bool m_crash_page_shown = false; ///< the window shows our error page, not the site
    WebWindowGeometry m_state_geometry{*this};
    /// Gives GTK's deiconify a turn when the window manager ignored the quiet request.
    std::unique_ptr<Timer> m_unminimize_check;
};

} // namespace tolvex::shell::gtk
