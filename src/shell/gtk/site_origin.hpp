// The origin (scheme, host, port) that a window grants the bridge, and its test against an address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::shell::gtk {

struct SiteOrigin {
    std::string scheme; ///< lower case
    std::string host;   ///< lower case
    int port = -1;      ///< -1 for the scheme's default port

    /// Whether `address` (an absolute URI) has exactly this origin. Any thread.
    [[nodiscard]] bool matches(std::string_view address) const;

    /// The user-script allow-list pattern "scheme://host/*". WebKit ignores the port in patterns,
    /// so the scripts test the whole origin themselves. Any thread.
    [[nodiscard]] std::string allow_pattern() const;

    /// The origin as a page's location.origin writes it: "scheme://host" and ":port" unless the
    /// port is the scheme's default, an IPv6 host in brackets. Any thread.
    [[nodiscard]] std::string serialized() const;
};

/// The origin of an absolute http or https address, or nothing for any other address. Any thread.
[[nodiscard]] std::optional<SiteOrigin> site_origin_of(std::string_view address);

} // namespace tolvex::shell::gtk
