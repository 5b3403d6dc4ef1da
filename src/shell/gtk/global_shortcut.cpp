// Global shortcuts: the accelerator text checked once, then grabbed on the X11 root window by
// keybinder, or handed to the desktop portal in a Wayland session.
#include "shell/gtk/global_shortcut.hpp"

#include "shell/accelerator.hpp"
#include "shell/gtk/portal_shortcut.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <string>

namespace tolvex::shell::gtk {
namespace {

bool g_in_handler = false; // main thread only, like every keybinder callback

void start_keybinder() {
    static const bool started = [] {
        keybinder_init();
        // Cooked accelerators make Shift combinations grab fine and then never fire.
        keybinder_set_use_cooked_accelerators(FALSE);
        return true;
    }();
    static_cast<void>(started);
}

class KeybinderShortcut final : public GlobalShortcut {
public:
    KeybinderShortcut(std::string keystring, ShortcutHandler handler)
        : m_keystring(std::move(keystring)), m_handler(std::move(handler)) {}
    ~KeybinderShortcut() override {
        keybinder_unbind(m_keystring.c_str(), &KeybinderShortcut::on_press);
    }
    KeybinderShortcut(const KeybinderShortcut&) = delete;
    KeybinderShortcut& operator=(const KeybinderShortcut&) = delete;

    static Result<std::unique_ptr<GlobalShortcut>> grab(std::string keystring,
                                                        ShortcutHandler handler) {
        start_keybinder();
        if (keybinder_supported() == FALSE) {
            return unexpected(std::string("global shortcuts need an X11 display"));
        }
        auto shortcut =
            std::make_unique<KeybinderShortcut>(std::move(keystring), std::move(handler));
        if (keybinder_bind(shortcut->m_keystring.c_str(), &KeybinderShortcut::on_press,
                           shortcut.get()) == FALSE) {
            return unexpected("the key combination " + shortcut->m_keystring +
                              " cannot be grabbed; another program may hold it");
        }
        return std::unique_ptr<GlobalShortcut>(std::move(shortcut));
    }

private:
    static void on_press(const char* /*keystring*/, void* self) noexcept {
        g_in_handler = true;
        static_cast<KeybinderShortcut*>(self)->m_handler();
        g_in_handler = false;
    }

    std::string m_keystring;
    ShortcutHandler m_handler;
};

} // namespace

Result<std::unique_ptr<GlobalShortcut>> GlobalShortcut::grab(std::string_view accelerator,
                                                             ShortcutHandler handler) {
    auto keystring = to_gtk_accelerator(accelerator);
    if (!keystring) {
        return unexpected(std::move(keystring).error());
    }
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(keystring->c_str(), &key, &modifiers);
    if (key == 0) {
        return unexpected("GTK knows no key combination " + *keystring + " (from \"" +
                          std::string(accelerator) + "\")");
    }
    // A Wayland client can grab no keys: there the compositor binds them, through the portal.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
        return bind_portal_shortcut(accelerator, std::move(handler));
    }
    return KeybinderShortcut::grab(std::move(*keystring), std::move(handler));
}

guint32 user_event_time() {
    return g_in_handler ? keybinder_get_current_event_time() : gtk_get_current_event_time();
}

} // namespace tolvex::shell::gtk
