// The system browser, reached through GIO's default handlers; the page chooses the address, so it
// is checked before anything is launched.
#include "shell/gtk/browser.hpp"

#include "shell/bridge/bridge_protocol.hpp"

#include <algorithm>
#include <gio/gio.h>
#include <string>

namespace tolvex::shell::gtk {
namespace {

bool has_blank_or_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

bool acceptable(GUri* uri) {
    const std::string_view scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme == "http" || scheme == "https") {
        return host != nullptr && *host != '\0';
    }
    return scheme == "mailto" && *g_uri_get_path(uri) != '\0';
}

} // namespace

Result<void> open_in_browser(std::string_view address) {
    // Refused before anything is copied or parsed: the system could not launch it anyway.
    if (address.size() > max_open_address_bytes) {
        return unexpected(open_too_long_text());
    }
    const std::string text(address);
    const std::string refused = "only http, https and mailto addresses can be opened: " + text;
    // GLib's parser lets a blank inside the host through, so such bytes are refused first.
    if (has_blank_or_control(text)) {
        return unexpected(refused);
    }
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr || !acceptable(uri)) {
        if (uri != nullptr) {
            g_uri_unref(uri);
        }
        return unexpected(refused);
    }
    gchar* clean = g_uri_to_string(uri);
    g_uri_unref(uri);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(clean, nullptr, &error);
    g_free(clean);
    if (launched == FALSE) {
        std::string description = error != nullptr ? error->message : "no handler";
        g_clear_error(&error);
        return unexpected("cannot open " + text + ": " + description);
    }
    return {};
}

} // namespace tolvex::shell::gtk
