// The tray-event handler.
#include "app/menu/tray_menu_event.hpp"

#include "app/window/build_main_window.hpp"
#include "shell/plugins/window_state.hpp"
#include "util/fatal.hpp"

#include <memory>

namespace tolvex::app {
namespace {

std::shared_ptr<shell::Window> main_window(shell::App& app) {
    auto window = app.window(main_window_label);
    if (!window) {
        raise_fatal("no window labelled welk");
    }
    return window;
}

void carry_out(const Result<void>& done) {
    if (!done) {
        raise_fatal(done.error());
    }
}

} // namespace

// The event is taken by value: the shell hands each one over to its handler.
void on_tray_menu_event(shell::App& app,
                        shell::TrayEvent event) { // NOLINT(performance-unnecessary-value-param)
    if (event.kind != shell::TrayEventKind::menu_item_click) {
        return;
    }
    if (event.item_id == "quit") {
        if (auto* window_state = app.plugin<shell::WindowStatePlugin>()) {
            // Quitting must not depend on the disk: a state that cannot be written is given up.
            static_cast<void>(window_state->save(app, shell::StateFlags::all));
        }
        app.exit(0);
    }
    if (event.item_id == "hide_app") {
        carry_out(main_window(app)->minimize());
    } else if (event.item_id == "show_app") {
        carry_out(main_window(app)->show());
    }
}

} // namespace tolvex::app
