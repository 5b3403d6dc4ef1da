// Origins read with GLib's URI parser, with default ports normalised away.
#include "shell/gtk/site_origin.hpp"

#include <glib.h>

namespace tolvex::shell::gtk {

std::optional<SiteOrigin> site_origin_of(std::string_view address) {
    // The view is copied because g_uri_parse needs a NUL-terminated string, which a string_view
    // need not be.
    const std::string text(address);
    // SCHEME_NORMALIZE drops default ports (":443" on https), so equal origins compare equal.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    std::optional<SiteOrigin> origin;
    const std::string_view scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if ((scheme == "http" || scheme == "https") && host != nullptr && *host != '\0') {
        char* lower_host = g_ascii_strdown(host, -1);
        origin = SiteOrigin{std::string(scheme), lower_host, g_uri_get_port(uri)};
        g_free(lower_host);
    }
    g_uri_unref(uri);
    return origin;
}

bool SiteOrigin::matches(std::string_view address) const {
    const auto other = site_origin_of(address);
    return other && other->scheme == scheme && other->host == host && other->port == port;
}

std::string SiteOrigin::allow_pattern() const {
    return scheme + "://" + host + "/*";
}

std::string SiteOrigin::serialized() const {
    // GLib returns an IPv6 host without its brackets, so a colon in the host marks an IPv6
    // literal.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string text = scheme + "://" + (ipv6 ? "[" + host + "]" : host);
    if (port != -1) {
        text += ":" + std::to_string(port);
    }
    return text;
}

} // namespace tolvex::shell::gtk
