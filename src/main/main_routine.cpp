// The main routine: reads the compiled-in documents, prepares the data directory, takes it for this
// process (or hands this start to the program that has it), fills the shell's builder and runs it.
// Nothing here touches the display before the shell's run, so a broken configuration is reported
// the same way with or without an X server.
#include "main/main_routine.hpp"

#include "app/invoke/download_file_by_binary.hpp"
#include "app/menu/tray_menu_event.hpp"
#include "app/window/build_main_window.hpp"
#include "app/window/this_system.hpp"
#include "main/command_router.hpp"
#include "main/embedded_config.hpp"
#include "main/later_start.hpp"
#include "main/shell_config.hpp"
#include "main/shell_context.hpp"
#include "main/tray_menu.hpp"
#include "main/window_events.hpp"
#include "shell/builder.hpp"
#include "shell/known_folders.hpp"
#include "shell/plugins/oauth_plugin.hpp"
#include "shell/plugins/window_state.hpp"
#include "shell/runtime/data_folder_claim.hpp"
#include "util/config/welk_config.hpp"
#include "util/data_dir.hpp"
#include "util/fatal.hpp"
#include "util/open_file_limit.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {
namespace {

std::string read_product_name_or_fail(std::string_view document) {
    auto read = read_product_name(document);
    if (!read) {
        raise_fatal("Failed to parse shell config", json::format_error(read.error()));
    }
    if (!read->has_value()) {
        // Compiled-in documents always name the product; no message of our own is owed here.
        raise_fatal(std::bad_optional_access().what());
    }
    return std::move(**read);
}

/// How long a later start waits for the running program to answer, or to let go of the data folder
/// when it is on its way out.
constexpr std::chrono::seconds later_start_patience{10};

// The data folder for this process, or nothing when the program that holds it has shown its window
// for this start, which then has nothing left to do.
std::optional<shell::DataFolderClaim> claim_or_hand_over(const std::string& data_dir) {
    auto socket_folder = shell::runtime_dir();
    if (socket_folder) {
        *socket_folder += "/" + std::string(application_identifier);
    }
    auto claim = shell::claim_data_folder(data_dir, socket_folder, shell::this_start(),
                                          later_start_patience);
    if (!claim) {
        raise_fatal("The program runs already on the data folder " + data_dir +
                        " and cannot be reached",
                    claim.error());
    }
    if (!*claim) {
        std::fprintf(stderr,
                     "tolvex: the program runs already on the data folder %s; its window "
                     "is shown\n",
                     data_dir.c_str());
    }
    return std::move(*claim);
}

} // namespace

void main_routine() {
    util::raise_open_file_limit();
    auto config = config::welk_config_from_json(embedded::program_config_document);
    if (!config) {
        raise_fatal("Failed to parse welk config", json::format_error(config.error()));
    }
    const std::string product_name = read_product_name_or_fail(embedded::shell_config_document);
    std::string data_dir = util::prepare_data_dir(shell::roaming_app_data_dir(), product_name);
    // Before any engine: two programs on one store lose what both wrote.
    auto claim = claim_or_hand_over(data_dir);
    if (!claim) {
        return;
    }

    shell::Builder builder;
    shell::Tray tray = build_tray();
    if (app::for_this_system(config->system_tray)) {
        builder = std::move(builder).tray(std::move(tray)).on_tray_event(&app::on_tray_menu_event);
    }
    std::string shortcut =
        config->windows.empty() ? std::string() : config->windows.front().activation_shortcut;
    builder = std::move(builder)
                  .plugin(std::make_unique<shell::WindowStatePlugin>(&shell::roaming_app_data_dir))
                  .plugin(std::make_unique<shell::OAuthPlugin>())
                  .later_starts(std::move(*claim), &on_later_start)
                  .command_handler(&dispatch_page_command)
                  .page_file_handler(&app::invoke::receive_page_file);

    app::SetupEnvironment env{std::move(*config), std::move(data_dir), std::move(shortcut)};
    builder = std::move(builder)
                  .setup([env = std::move(env)](shell::App& app) mutable {
                      app::build_main_window(app, std::move(env));
                  })
                  .on_window_event(&on_window_close_requested);

    const ShellIdentity identity{embedded::context_product_name, embedded::context_version,
                                 embedded::site_host};
    if (auto ran = std::move(builder).run(build_shell_context(identity)); !ran) {
        raise_fatal("Error while running shell application", ran.error());
    }
}

} // namespace tolvex
