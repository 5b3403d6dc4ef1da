// The compiled-in shell context: identity, icon, embedded assets and the pages' permissions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tolvex::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

/// An RGBA image, 8 bits per channel, rows top to bottom.
struct IconImage {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

/// Which pages may use the command bridge and the page API.
struct RemoteDomainAccess {
    std::string domain;               ///< host of the site
    std::vector<std::string> windows; ///< window labels, e.g. {"welk"}
    bool enable_shell_api = false;    ///< the page API object is given to these pages
};

struct Context {
    std::string identifier;   ///< e.g. "com.welk.9fa948"; names the per-application folder
    std::string product_name; ///< window title
    SemanticVersion version;
    IconImage icon; ///< window icon and tray icon
    std::vector<RemoteDomainAccess> remote_domains;
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets; ///< served by path
};

} // namespace tolvex::shell
