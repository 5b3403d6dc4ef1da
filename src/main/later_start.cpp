// A second click on the program's launcher brings the running program's window up.
#include "main/later_start.hpp"

#include "app/window/build_main_window.hpp"
#include "util/fatal.hpp"

namespace tolvex {

void on_later_start(shell::App& app, const shell::LaterStart& start) {
    const auto window = app.window(app::main_window_label);
    if (!window) {
        return;
    }
    if (auto shown = window->activate(start.activation_token); !shown) {
        raise_fatal(shown.error());
    }
}

} // namespace tolvex
