// The program's identity as the shell sees it; the product name and version are those of the shell
// configuration document (taken at build time), as in the desktop entry.
#include "main/shell_context.hpp"

#include "app/window/build_main_window.hpp"
#include "assets/assets.hpp"
#include "main/semantic_version.hpp"
#include "util/fatal.hpp"

#include <cstdint>
#include <span>

namespace tolvex {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view embedded) {
    return {reinterpret_cast<const std::uint8_t*>(embedded.data()), embedded.size()};
}

} // namespace

shell::Context build_shell_context(const ShellIdentity& identity) {
    auto version = parse_semantic_version(identity.version);
    if (!version) {
        raise_fatal("Invalid version of the shell context", version.error());
    }
    shell::Context context;
    context.identifier = application_identifier;
    context.product_name = identity.product_name;
    context.version = std::move(*version);
    context.icon = {bytes_of(assets::icon_rgba), assets::icon_size, assets::icon_size};
    context.remote_domains.push_back({std::string(identity.site_host),
                                      {std::string(app::main_window_label)},
                                      /*enable_shell_api=*/true});
    context.assets = {{"/dev.js", bytes_of(assets::dev_js)},
                      {"/cli.js", bytes_of(assets::cli_js)},
                      {"/dev.js.map", bytes_of(assets::dev_js_map)}};
    return context;
}

} // namespace tolvex
