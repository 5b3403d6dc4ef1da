// The GTK window and web view of one shell window, built in the order of WindowSpec.
#include "shell/gtk/web_window.hpp"

#include "shell/gtk/application.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/browser.hpp"
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/request_session.hpp"
#include "shell/gtk/web_downloads.hpp"
#include "shell/gtk/x11_requests.hpp"

#include <cmath>
#include <cstdio>
#include <gdk/gdkwayland.h>

namespace tolvex::shell::gtk {
namespace {

constexpr const char* closed_text = "the window is closed";

Result<void> check_icon(const IconImage& icon) {
    const auto expected =
        static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (!icon.rgba.empty() &&
        (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected)) {
        return unexpected("the icon image holds " + std::to_string(icon.rgba.size()) +
                          " bytes, not " + std::to_string(icon.width) + " by " +
                          std::to_string(icon.height) + " RGBA pixels");
    }
    return {};
}

void set_icon(GtkWindow* window, const IconImage& icon) {
    if (icon.rgba.empty()) {
        return;
    }
    // The pixels are compiled in and outlive the pixbuf, so it borrows them.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

void add_init_script(WebKitUserContentManager* content_manager, const std::string& source) {
    // Every frame: the scripts belong to every document the window loads. Frames without the page
    // API (other origins) simply find it missing.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer /*unused*/) noexcept {
    // Page-side failures (a function the page does not define yet) are the page's business.
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    g_clear_error(&error);
}

// Links that ask for a new window (target="_blank") go to the system browser: the program has one
// window. Pop-ups made by window.open reach WebKit's "create" instead, which opens nothing.
gboolean on_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                   WebKitPolicyDecisionType type, gpointer /*unused*/) noexcept {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    webkit_policy_decision_ignore(decision);
    if (address != nullptr) {
        if (auto opened = open_in_browser(address); !opened) {
            std::fprintf(stderr, "tolvex: %s not opened: %s\n", address, opened.error().c_str());
        }
    }
    return TRUE;
}

/// How long a window manager has to answer the quiet request to leave the minimized state.
constexpr std::chrono::milliseconds unminimize_answer_time{1000};

/// A web process that ends again this soon after the last time is not brought back by itself.
constexpr std::chrono::seconds page_crash_window{30};

std::string html_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Our own page in the window, made to work without scripts: its button is a plain link to the
// page, and Ctrl+R is taken by the window before the view sees it.
std::string crash_page(std::string_view address) {
    const std::string link = html_escaped(address);
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>The page stopped</title>"
           "<style>body{font:16px sans-serif;margin:0;display:flex;height:100vh;"
           "align-items:center;justify-content:center;background:#f4f4f4;color:#222}"
           "main{max-width:32em;text-align:center}"
           "a{display:inline-block;margin-top:1em;padding:.6em 1.6em;border-radius:4px;"
           "background:#2a6fdb;color:#fff;text-decoration:none}</style></head><body><main>"
           "<h1>The page stopped working</h1>"
           "<p>Its process ended twice in a short time, so it was not loaded again by itself.</p>"
           "<a id=\"reload\" href=\"" +
           link + "\">Reload</a><p><small>or press Ctrl+R</small></p></main></body></html>";
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended by the program";
    }
    return "ended";
}

int logical_pixels(double size) {
    return static_cast<int>(std::lround(size));
}

} // namespace

WebWindow::WebWindow(Application& app, std::string label)
    : m_app(app), m_label(std::move(label)), m_queue(app.queue()) {
}

WebWindow::~WebWindow() = default;

Result<std::shared_ptr<WebWindow>> WebWindow::create(Application& app, WindowSpec spec,
                                                     const std::string& address,
                                                     WebKitWebContext* web_context) {
    const Context& context = app.context();
    if (auto icon = check_icon(context.icon); !icon) {
        return unexpected(std::move(icon).error());
    }
    std::shared_ptr<WebWindow> self(new WebWindow(app, std::move(spec.label)));
    self->m_bridge_origin = granted_origin(context, self->m_label, address);

    // The scripts and the handler go into the content manager before the view exists, so that the
    // first document already has them.
    self->m_content_manager = GObjectPtr(webkit_user_content_manager_new());
    WebKitUserContentManager* content_manager = self->m_content_manager.get();
    attach_bridge(*self, content_manager);
    for (const std::string& source : spec.init_scripts) {
        add_init_script(content_manager, source);
    }

    // Created hidden: nothing shows it until the setup step asks.
    self->m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    self->m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content_manager, nullptr));
    if (spec.user_agent) {
        webkit_settings_set_user_agent(webkit_web_view_get_settings(self->m_view),
                                       spec.user_agent->c_str());
    }
    if (spec.fullscreen) {
        gtk_window_fullscreen(self->m_window);
    }
    gtk_window_set_resizable(self->m_window, spec.resizable ? TRUE : FALSE);
    // GTK sizes are logical pixels, and the default size of a toplevel is its content size.
    gtk_window_set_default_size(self->m_window, logical_pixels(spec.inner_width),
                                logical_pixels(spec.inner_height));
    gtk_window_set_keep_above(self->m_window, spec.always_on_top ? TRUE : FALSE);
    gtk_window_set_title(self->m_window, spec.title.c_str());
    set_icon(self->m_window, context.icon);

    gtk_container_add(GTK_CONTAINER(self->m_window), GTK_WIDGET(self->m_view));
    gtk_widget_show(GTK_WIDGET(self->m_view));
    self->connect_signals();
    webkit_web_view_load_uri(self->m_view, address.c_str());
    return self;
}

void WebWindow::connect_signals() {
    GtkWidget* window = GTK_WIDGET(m_window);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_policy), nullptr);
    hold_navigations_to_page_files(m_view);
}

Result<void> WebWindow::ready() const {
    if (m_window == nullptr) {
        return unexpected(std::string(closed_text));
    }
    return {};
}

Result<void> WebWindow::eval(std::string script) {
    if (m_queue->on_owner_thread()) {
        evaluate_now(std::move(script));
        return {};
    }
    return m_queue->post([weak = weak_from_this(), script = std::move(script)]() mutable {
        if (const auto self = weak.lock()) {
            self->evaluate_now(std::move(script));
        }
    });
}

Result<void> WebWindow::read_session(RequestSessionCompletion& completion) {
    return m_queue->post([weak = weak_from_this(), &completion] {
        const auto self = weak.lock();
        if (!self || self->m_view == nullptr) {
            completion.complete(unexpected(std::string(closed_text)));
            return;
        }
        read_request_session(self->m_view, completion);
    });
}

void WebWindow::evaluate_now(std::string script) {
    if (m_view == nullptr) {
        return; // the page is gone; so is the point of the script
    }
    if (!m_committed) {
        // Before the first commit an evaluation would run in the empty document and be lost.
        m_before_commit.push_back(std::move(script));
        return;
    }
    // WebKit refuses results it cannot convert (nodes, functions, promises), so none is returned.
    script += "\n;undefined";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_evaluated, nullptr);
}

Result<void> WebWindow::show() {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    GtkWidget* widget = GTK_WIDGET(m_window);
    if (const auto hidden = std::exchange(m_hidden, std::nullopt);
        hidden && gtk_widget_get_visible(widget) == FALSE) {
        // Asked for before the window is mapped, so that it comes back where it was rather than
        // where the window manager would place a new window.
        if (hidden->frame) {
            move_as_users_choice(m_window, hidden->frame->x, hidden->frame->y);
        }
        if (hidden->fullscreen) {
            gtk_window_fullscreen(m_window);
        }
    }
    const bool minimized = is_minimized();
    const bool mapped = gtk_widget_get_mapped(widget) != FALSE;
    if (minimized && !mapped) {
        // Off the screen this only makes GTK forget the state, which it would map again.
        gtk_window_deiconify(m_window);
    }
    gtk_widget_show(widget);
    if (minimized && mapped) {
        unminimize_quietly();
    }
    return {};
}

bool WebWindow::is_minimized() const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
    return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void WebWindow::unminimize_quietly() {
    if (!request_unminimize_without_focus(m_window)) {
        gtk_window_deiconify(m_window);
        return;
    }
    // The desktop's rules let a window manager ignore the request; GTK's deiconify then brings the
    // window back, focus and all.
    if (!m_unminimize_check) {
        m_unminimize_check = m_app.make_timer([this] {
            if (m_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(m_window)) != FALSE &&
                is_minimized()) {
                gtk_window_deiconify(m_window);
            }
        });
    }
    m_unminimize_check->start(unminimize_answer_time);
}

Result<void> WebWindow::hide() {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    if (gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE) {
        HiddenState hidden{std::nullopt, m_fullscreen};
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(m_window)) != FALSE &&
            m_state_geometry.has_positions()) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(window, &frame);
            hidden.frame = GdkPoint{frame.x, frame.y};
        }
        m_hidden = hidden;
    }
    gtk_widget_hide(GTK_WIDGET(m_window));
    return {};
}

Result<void> WebWindow::minimize() {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    gtk_window_iconify(m_window);
    return {};
}

Result<void> WebWindow::set_focus() {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    // Leaves a minimized state for good (GTK would map the window minimized again after a hide),
    // and names the user's input, or the window manager may refuse the focus.
    gtk_window_deiconify(m_window);
    gtk_window_present_with_time(m_window, user_event_time());
    return {};
}

Result<void> WebWindow::activate(std::string_view activation_token) {
    if (auto shown = show(); !shown) {
        return shown;
    }
    if (activation_token.empty()) {
        return set_focus();
    }
    const std::string token(activation_token);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    if (!GDK_IS_WAYLAND_DISPLAY(display)) {
        // X11: the launch's time for the focus, and the end of its startup notification.
        gtk_window_set_startup_id(m_window, token.c_str());
        return set_focus();
    }
    // Handed to the compositor with the focus request, and not kept for a later one.
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    auto focused = set_focus();
    gdk_wayland_display_set_startup_notification_id(display, nullptr);
    return focused;
}

Result<bool> WebWindow::is_visible() {
    if (auto ok = ready(); !ok) {
        return unexpected(std::move(ok).error());
    }
    // A minimized window stays visible in GTK's sense, as the shortcut's toggle expects.
    return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE;
}

Result<void> WebWindow::close() {
    return m_queue->post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && self->m_window != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(self->m_window));
        }
    });
}

Result<void> WebWindow::set_fullscreen(bool on) {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    if (on) {
        gtk_window_fullscreen(m_window);
    } else {
        gtk_window_unfullscreen(m_window);
    }
    return {};
}

Result<void> WebWindow::start_dragging() {
    if (auto ok = ready(); !ok) {
        return ok;
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(m_window)));
    int x = 0;
    int y = 0;
    GdkModifierType buttons{};
    gdk_window_get_device_position(root, pointer, &x, &y, &buttons);
    // A quick click has ended before its message arrives; dragging then would leave the window
    // glued to a pointer with no button held.
    if ((buttons & GDK_BUTTON1_MASK) == 0) {
        return unexpected(std::string("the primary button is not held"));
    }
    gtk_window_begin_move_drag(m_window, 1, x, y, m_last_press_time);
    return {};
}

void WebWindow::released() {
    m_window = nullptr;
    m_view = nullptr;
    m_before_commit.clear();
    g_signal_handlers_disconnect_by_data(m_content_manager.get(), this);
    m_content_manager.reset();
}

gboolean WebWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    class Request final : public CloseRequest {
    public:
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    } request;
    bool handled = false;
    window.m_app.guard([&] {
        window.m_app.dispatch(
            WindowEvent{window.shared_from_this(), WindowEventKind::close_requested, &request});
        handled = true;
    });
    // After a failure the window stays: the loop is ending and the failure is reported instead.
    return handled && !request.cancelled ? FALSE : TRUE;
}

void WebWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    const auto keep = window.shared_from_this(); // the registry lets go of it below
    window.released();
    window.m_app.forget(window);
}

gboolean WebWindow::on_state(GtkWidget* /*widget*/, GdkEventWindowState* event,
                             gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    window.m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    constexpr auto kept =
        GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED;
    if ((event->changed_mask & kept) != 0) {
        window.m_app.guard([&] {
            window.m_app.dispatch(
                WindowEvent{window.shared_from_this(), WindowEventKind::state_changed});
        });
    }
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* event,
                                 gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    const GdkRectangle now{event->x, event->y, event->width, event->height};
    const GdkRectangle before = std::exchange(window.m_geometry, now);
    window.m_app.guard([&] {
        if (now.x != before.x || now.y != before.y) {
            window.m_app.dispatch(WindowEvent{window.shared_from_this(), WindowEventKind::moved});
        }
        if (now.width != before.width || now.height != before.height) {
            window.m_app.dispatch(WindowEvent{window.shared_from_this(), WindowEventKind::resized});
        }
    });
    return FALSE;
}

gboolean WebWindow::on_focus(GtkWidget* /*widget*/, GdkEventFocus* /*event*/,
                             gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    window.m_app.guard([&] {
        window.m_app.dispatch(
            WindowEvent{window.shared_from_this(), WindowEventKind::focus_changed});
    });
    return FALSE;
}

gboolean WebWindow::on_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) noexcept {
    static_cast<WebWindow*>(self)->m_last_press_time = event->time;
    return FALSE; // the page gets the press as usual
}

void WebWindow::on_load(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        window.m_crash_page_shown = std::exchange(window.m_crash_page_loading, false);
    }
    if (event != WEBKIT_LOAD_COMMITTED || window.m_committed) {
        return;
    }
    window.m_committed = true;
    for (std::string& script : std::exchange(window.m_before_commit, {})) {
        window.evaluate_now(std::move(script));
    }
}

void WebWindow::on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    const char* shown = webkit_web_view_get_uri(view);
    // Our error page stands under the address of the page that failed.
    const std::string address = shown != nullptr ? shown : window.m_crashed_address;
    const auto now = std::chrono::steady_clock::now();
    const bool again =
        window.m_last_page_crash && now - *window.m_last_page_crash < page_crash_window;
    window.m_last_page_crash = now;
    window.m_crashed_address = address;
    if (!again) {
        std::fprintf(stderr, "tolvex: the web process of %s %s; loading it again\n",
                     address.c_str(), termination_text(reason));
        webkit_web_view_load_uri(view, address.c_str());
        return;
    }
    std::fprintf(stderr,
                 "tolvex: the web process of %s %s again within %lld s; showing an error page\n",
                 address.c_str(), termination_text(reason),
                 static_cast<long long>(page_crash_window.count()));
    window.m_crash_page_loading = true;
    webkit_web_view_load_alternate_html(view, crash_page(address).c_str(), address.c_str(),
                                        nullptr);
}

gboolean WebWindow::on_key(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) noexcept {
    auto& window = *static_cast<WebWindow*>(self);
    const bool reload = (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) &&
                        (event->state & GDK_CONTROL_MASK) != 0;
    if (!window.m_crash_page_shown || !reload || window.m_view == nullptr) {
        return FALSE;
    }
    window.m_crash_page_shown = false;
    webkit_web_view_load_uri(window.m_view, window.m_crashed_address.c_str());
    return TRUE;
}

} // namespace tolvex::shell::gtk
