// Global shortcuts: accelerator texts translated to GTK's form and grabbed on the root window by
// keybinder.
#include "shell/gtk/global_shortcut.hpp"

#include "shell/accelerator.hpp"

#include <gtk/gtk.h>
#include <keybinder.h>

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

} // namespace

GlobalShortcut::GlobalShortcut(std::string keystring, ShortcutHandler handler)
    : m_keystring(std::move(keystring)), m_handler(std::move(handler)) {
}

GlobalShortcut::~GlobalShortcut() {
    keybinder_unbind(m_keystring.c_str(), &GlobalShortcut::on_press);
}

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
    start_keybinder();
    if (keybinder_supported() == FALSE) {
        return unexpected(std::string("global shortcuts need an X11 display"));
    }
    std::unique_ptr<GlobalShortcut> shortcut(
        new GlobalShortcut(std::move(*keystring), std::move(handler)));
    if (keybinder_bind(shortcut->m_keystring.c_str(), &GlobalShortcut::on_press, shortcut.get()) ==
        FALSE) {
        return unexpected("the key combination " + shortcut->m_keystring +
                          " cannot be grabbed; another program may hold it");
    }
    return shortcut;
}

void GlobalShortcut::on_press(const char* /*keystring*/, void* self) noexcept {
    g_in_handler = true;
    static_cast<GlobalShortcut*>(self)->m_handler();
    g_in_handler = false;
}

guint32 user_event_time() {
    return g_in_handler ? keybinder_get_current_event_time() : gtk_get_current_event_time();
}

} // namespace tolvex::shell::gtk
