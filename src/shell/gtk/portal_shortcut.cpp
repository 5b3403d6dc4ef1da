// A small client of the desktop portal's GlobalShortcuts interface: one session, one shortcut, and
// its Activated signal.
#include "shell/gtk/portal_shortcut.hpp"

#include "shell/accelerator.hpp"

#include <gdk/gdkwayland.h>
#include <gio/gio.h>
#include <map>
#include <optional>
#include <string>

namespace tolvex::shell::gtk {
namespace {

// Binds one global shortcut through the desktop portal and runs a handler when it fires.
// bind_portal_shortcut first reads the interface's version property to see that the portal is
// there. It then uses a short-lived Requests object to create a session and bind the shortcut,
// waiting for each request's Response signal on a private main context. On failure it closes any
// session it made and releases the bus. On success the bus and session pass to PortalShortcut,
// which listens for Activated on the main context and closes the session when destroyed.
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
// The same id is sent in BindShortcuts, searched for in its results and required of each Activated
// signal.
constexpr const char* shortcut_id = "toggle-main-window";

/// The portal's answer to one request: the Response code and its results.
struct Answer {
    // Zero means the portal granted the request; refusal spells out 1 as a cancellation by the
    // user.
    guint32 code = 0;
    GVariant* results = nullptr; // a{sv}, owned
};

void unref_variant(GVariant* value) {
    if (value != nullptr) {
        g_variant_unref(value);
    }
}

// Takes ownership of a non-null error and frees it after copying its text.
std::string take_message(GError* error) {
    std::string message = error->message;
    g_error_free(error);
    return message;
}

/// Calls portal methods and waits for their Response on a private main context, so that the wait
/// runs no GTK event and no handler of the program. Lives on the main thread for one binding.
class Requests {
public:
    // The context is pushed before the subscriptions because GDBus delivers a subscription's
    // signals in the thread-default context current when it subscribes. Both handlers therefore
    // run only while call iterates m_context. A Requests must be destroyed on the thread that made
    // it, after any Requests made later on that thread.
    explicit Requests(GDBusConnection* bus) : m_bus(bus), m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context);
        // Any request path: a portal may answer on another path than the one derived from the
        // token, and the answer can come before the call returns.
        m_response = g_dbus_connection_signal_subscribe(
            m_bus, portal_name, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Requests::on_response, this, nullptr);
        // The portal name is matched as the signal's first argument, so only changes of the
        // portal's owner arrive here.
        m_owner = g_dbus_connection_signal_subscribe(
            m_bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", portal_name, G_DBUS_SIGNAL_FLAGS_NONE,
            &Requests::on_owner_changed, this, nullptr);
    }
    ~Requests() {
        g_dbus_connection_signal_unsubscribe(m_bus, m_response);
        g_dbus_connection_signal_unsubscribe(m_bus, m_owner);
        // Dispatches whatever is still pending on the private context before it stops being the
        // thread default and is released.
        while (g_main_context_iteration(m_context, FALSE) != FALSE) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        // The map keeps ownership of every results variant; the Answers that call returns only
        // borrow them.
        for (auto& [path, answer] : m_answers) {
            unref_variant(answer.results);
        }
    }
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    /// Calls `method` (its arguments end with an options vardict that this adds a handle token to)
    /// and returns the portal's answer; fails when the call fails or the portal leaves the bus.
    Result<Answer> call(const char* method, GVariant* arguments) {
        GError* error = nullptr;
        // The reply carries the request's object path. Because the subscription covers every path
        // and queues on m_context, a Response that is sent before this returns is kept until the
        // loop below runs.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, portal_name, portal_path, shortcuts_interface, method, arguments,
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            return unexpected(std::string(method) + " failed: " + take_message(error));
        }
        const char* request = nullptr;
        g_variant_get(reply, "(&o)", &request);
        const std::string path = request;
        g_variant_unref(reply);
        // There is no time limit: only an answer for this path or the portal leaving the bus ends
        // the wait.
        while (!m_answers.contains(path) && !m_portal_gone) {
            g_main_context_iteration(m_context, TRUE);
        }
        if (!m_answers.contains(path)) {
            return unexpected("the desktop portal left the session bus before it answered " +
                              std::string(method));
        }
        // The copy shares the results pointer, which stays valid only as long as this Requests
        // lives.
        return m_answers.at(path);
    }

private:
    static void on_response(GDBusConnection* /*bus*/, const char* /*sender*/, const char* path,
                            const char* /*interface*/, const char* /*signal*/, GVariant* parameters,
                            gpointer self) noexcept {
        // A Response of another shape is dropped and the wait goes on.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            return;
        }
        Answer answer;
        g_variant_get(parameters, "(u@a{sv})", &answer.code, &answer.results);
        auto& answers = static_cast<Requests*>(self)->m_answers;
        // When a second Response arrives for the same path, the first is kept and the duplicate's
        // results are released.
        if (!answers.emplace(path, answer).second) {
            unref_variant(answer.results);
        }
    }
    static void on_owner_changed(GDBusConnection* /*bus*/, const char* /*sender*/,
                                 const char* /*path*/, const char* /*interface*/,
                                 const char* /*signal*/, GVariant* parameters,
                                 gpointer self) noexcept {
        // NameOwnerChanged carries (name, old owner, new owner); an empty new owner means the
        // portal has left the bus.
        const char* new_owner = "";
        g_variant_get_child(parameters, 2, "&s", &new_owner);
        if (*new_owner == '\0') {
            static_cast<Requests*>(self)->m_portal_gone = true;
        }
    }

    GDBusConnection* m_bus;
    GMainContext* m_context;
    guint m_response = 0;
    guint m_owner = 0;
    std::map<std::string, Answer> m_answers;
    bool m_portal_gone = false;
};

/// The options of a request: a fresh handle token for each, as the portal asks, and the session's
/// token when one is given.
GVariant* options_with_token(const char* session_token = nullptr) {
    // The counter is process-wide, so each request gets a distinct token: the first is "tolvex1",
    // the next "tolvex2".
    static unsigned requests = 0;
    const std::string token = "tolvex" + std::to_string(++requests);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (session_token != nullptr) {
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token));
    }
    return g_variant_builder_end(&options);
}

// For example, code 1 gives "(cancelled by the user)" and code 2 gives "(response 2)".
std::string refusal(const std::string& what, guint32 code) {
    return "the desktop portal refused " + what +
           (code == 1 ? " (cancelled by the user)" : " (response " + std::to_string(code) + ")");
}

// Only whether the property can be read matters; the version value itself is discarded.
Result<void> check_portal(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* version = g_dbus_connection_call_sync(
        bus, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (version == nullptr) {
        return unexpected("the session has no desktop portal for global shortcuts (" +
                          std::string(shortcuts_interface) + "): " + take_message(error));
    }
    g_variant_unref(version);
    return {};
}

Result<std::string> create_session(Requests& requests) {
    auto answer =
        requests.call("CreateSession", g_variant_new("(@a{sv})", options_with_token("tolvex")));
    if (!answer) {
        return unexpected(std::move(answer).error());
    }
    if (answer->code != 0) {
        return unexpected(refusal("a shortcut session", answer->code));
    }
    // Portals have sent it both as a string and as an object path.
    GVariant* handle = g_variant_lookup_value(answer->results, "session_handle", nullptr);
    std::optional<std::string> session;
    if (handle != nullptr && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
        const char* text = g_variant_get_string(handle, nullptr);
        // The text must also be a valid object path, because it is later passed as an "o" argument
        // to BindShortcuts and used as the object path of Session.Close.
        if (g_variant_is_object_path(text)) {
            session = text;
        }
    }
    unref_variant(handle);
    if (!session) {
        return unexpected(std::string("the desktop portal made a session without a handle"));
    }
    return *session;
}

// Returns false when "shortcuts" is missing, has another type, or does not contain shortcut_id.
bool lists_our_shortcut(GVariant* results) {
    GVariant* bound = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (bound == nullptr) {
        return false;
    }
    bool found = false;
    GVariantIter shortcuts;
    g_variant_iter_init(&shortcuts, bound);
    const char* id = nullptr;
    // Iteration stops at the first match; the properties of each entry are skipped by passing
    // null.
    while (!found && g_variant_iter_next(&shortcuts, "(&s@a{sv})", &id, nullptr)) {
        found = std::string_view(id) == shortcut_id;
    }
    g_variant_unref(bound);
    return found;
}

Result<void> bind_shortcut(Requests& requests, const std::string& session,
                           const std::string& trigger) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string("Show or hide the window"));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_id, &properties);
    auto answer =
        requests.call("BindShortcuts", g_variant_new("(oa(sa{sv})s@a{sv})", session.c_str(),
                                                     &shortcuts, "", options_with_token()));
    if (!answer) {
        return unexpected(std::move(answer).error());
    }
    if (answer->code != 0) {
        return unexpected(refusal("the shortcut " + trigger, answer->code));
    }
    // A Response code of zero is not enough: the portal must also list the shortcut as bound.
    if (!lists_our_shortcut(answer->results)) {
        return unexpected("the desktop portal did not bind the shortcut " + trigger);
    }
    return {};
}

class PortalShortcut final : public GlobalShortcut {
public:
    // Takes over the bus reference from g_bus_get_sync. No private context is pushed at this
    // point, so Activated is delivered on the main context.
    PortalShortcut(GDBusConnection* bus, std::string session, ShortcutHandler handler)
        : m_bus(bus), m_session(std::move(session)), m_handler(std::move(handler)) {
        // On the main context: activations run beside GTK's events.
        m_activated = g_dbus_connection_signal_subscribe(
            m_bus, portal_name, shortcuts_interface, "Activated", portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcut::on_activated, this, nullptr);
    }
    ~PortalShortcut() override {
        g_dbus_connection_signal_unsubscribe(m_bus, m_activated);
        // Close is sent without waiting for a reply. NO_AUTO_START keeps the call from starting a
        // portal that is no longer running.
        g_dbus_connection_call(m_bus, portal_name, m_session.c_str(),
                               "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

private:
    // One press gives Activated, then Deactivated when the keys are released: only the first acts.
    static void on_activated(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                             const char* /*interface*/, const char* /*signal*/,
                             GVariant* parameters, gpointer data) noexcept {
        auto& self = *static_cast<PortalShortcut*>(data);
        // Activated signals of another shape are ignored.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
            return;
        }
        const char* session = nullptr;
        const char* id = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, &options);
        const char* token = nullptr;
        // Only our session's own shortcut acts; other sessions and ids on the bus pass through.
        const bool ours = self.m_session == session && std::string_view(id) == shortcut_id;
        if (ours) {
            // The token stays null when the options lack it, and GDK is then handed no token.
            g_variant_lookup(options, "activation_token", "&s", &token);
            // GDK hands the token to the compositor with the next focus request, so that the
            // window shown may take the focus; a toggle that hides leaves it unused, and it goes.
            GdkDisplay* display = gdk_display_get_default();
            gdk_wayland_display_set_startup_notification_id(display, token);
            self.m_handler();
            // Clearing the token after the handler keeps a later, unrelated focus request from
            // reusing it.
            gdk_wayland_display_set_startup_notification_id(display, nullptr);
        }
        g_variant_unref(options);
    }

    GDBusConnection* m_bus; // owned
    std::string m_session;
    ShortcutHandler m_handler;
    guint m_activated = 0;
};

} // namespace

Result<std::unique_ptr<GlobalShortcut>> bind_portal_shortcut(std::string_view accelerator,
                                                             ShortcutHandler handler) {
    // A text that cannot become an XDG trigger fails here, before the bus is touched.
    auto trigger = to_xdg_trigger(accelerator);
    if (!trigger) {
        return unexpected(std::move(trigger).error());
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return unexpected("global shortcuts need the session bus: " + take_message(error));
    }
    std::optional<std::string> session;
    // All failure paths lead out of this lambda to the single cleanup below. Requests is destroyed
    // when the lambda ends, so its private context is popped before PortalShortcut subscribes on
    // the main context.
    auto bound = [&]() -> Result<void> {
        if (auto portal = check_portal(bus); !portal) {
            return portal;
        }
        Requests requests(bus);
        auto created = create_session(requests);
        if (!created) {
            return unexpected(std::move(created).error());
        }
        session = std::move(*created);
        return bind_shortcut(requests, *session, *trigger);
    }();
    if (!bound) {
        // session is set only once CreateSession succeeded, so Close goes out only for a session
        // the portal actually made.
        if (session) {
            g_dbus_connection_call(bus, portal_name, session->c_str(),
                                   "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        }
        g_object_unref(bus);
        return unexpected(std::move(bound).error());
    }
    // The bus reference and the session handle now belong to the PortalShortcut.
    return std::unique_ptr<GlobalShortcut>(
        std::make_unique<PortalShortcut>(bus, std::move(*session), std::move(handler)));
}

} // namespace tolvex::shell::gtk
