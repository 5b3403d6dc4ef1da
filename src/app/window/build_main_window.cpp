// The main window: one window, from the first entry; every page gets welkConfig before anything
// else.
#include "app/window/build_main_window.hpp"

#include "app/window/this_system.hpp"
#include "app/window/toggle_main_window.hpp"
#include "page_scripts/page_scripts.hpp"
#include "util/fatal.hpp"

#include <memory>
#include <utility>

namespace tolvex::app {
namespace {

// Checks the first entry and turns the configuration into the window's settings; nothing reads the
// configuration after this, so it is released when this returns.
shell::WindowSpec main_window_spec(config::WelkConfig config, std::string data_dir,
                                   std::string title) {
    if (config.windows.empty()) {
        raise_fatal("At least one window configuration is required");
    }
    config::WindowConfig& entry = config.windows.front();
    // Both kinds load the address as written; only the check tells them apart.
    if (entry.url_type != "web" && entry.url_type != "local") {
        raise_fatal("url type can only be web or local");
    }

    std::string config_script = "window.welkConfig = " + config::write_window_config_json(entry);

    shell::WindowSpec spec;
    spec.label = main_window_label;
    spec.url = std::move(entry.url);
    spec.visible = false;
    spec.user_agent = for_this_system(config.user_agent);
    spec.fullscreen = entry.fullscreen;
    spec.resizable = entry.resizable;
    spec.inner_width = entry.width;
    spec.inner_height = entry.height;
    spec.always_on_top = entry.always_on_top;
    spec.init_scripts = {std::move(config_script), std::string(page_scripts::toast),
                         std::string(page_scripts::events), std::string(page_scripts::style)};
    spec.data_directory = std::move(data_dir);
    spec.title = std::move(title);
    return spec;
}

} // namespace

void build_main_window(shell::App& app, SetupEnvironment env) {
    shell::WindowSpec spec = main_window_spec(std::move(env.config), std::move(env.data_dir),
                                              app.context().product_name);
    auto built = app.build_window(std::move(spec));
    if (!built) {
        raise_fatal("Failed to build window", built.error());
    }
    std::shared_ptr<shell::Window> window = std::move(*built);

    if (auto shown = window->show(); !shown) {
        raise_fatal(shown.error());
    }

    if (env.activation_shortcut.empty()) {
        return;
    }
    auto registered = app.register_shortcut(
        env.activation_shortcut, [window = std::move(window)] { toggle_main_window(*window); });
    if (!registered) {
        raise_fatal("Error registering global evoke shortcuts!", registered.error());
    }
}

} // namespace tolvex::app
