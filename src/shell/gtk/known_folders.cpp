// The user's folders, as GLib reads them from the XDG settings.
#include "shell/known_folders.hpp"

#include "util/os_error.hpp"

#include <cerrno>
#include <glib.h>

namespace tolvex::shell {

Result<std::string> roaming_app_data_dir() {
    const char* configured = g_get_user_data_dir();
    std::string dir = configured != nullptr ? configured : "";
    // The desktop's rules say a relative XDG_DATA_HOME is ignored; GLib takes it as it stands.
    if (!g_path_is_absolute(dir.c_str())) {
        const char* home = g_get_home_dir();
        if (home == nullptr || !g_path_is_absolute(home)) {
            return unexpected(std::string("no user data folder"));
        }
        dir = std::string(home) + "/.local/share";
    }
    // A fresh account may not have it yet; the desktop's rules say it is made on first use, 0700.
    // When it cannot be made, creating the program's own folder inside it reports the failure.
    g_mkdir_with_parents(dir.c_str(), 0700);
    return dir;
}

Result<std::string> runtime_dir() {
    const char* dir = g_get_user_runtime_dir();
    if (dir == nullptr || !g_path_is_absolute(dir)) {
        return unexpected(std::string("no user runtime folder"));
    }
    // GLib's fallback, the cache folder, may not exist yet on a fresh account.
    if (g_mkdir_with_parents(dir, 0700) != 0) {
        return unexpected(std::string("cannot create ") + dir + ": " + util::os_error_text(errno));
    }
    return std::string(dir);
}

Result<std::string> download_dir() {
    // GLib reads user-dirs.dirs once; a missing entry means the user never chose a download folder.
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string dir = configured != nullptr && *configured != '\0'
                          ? std::string(configured)
                          : std::string(g_get_home_dir()) + "/Downloads";
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
        return unexpected(util::os_error_text(errno));
    }
    return dir;
}

} // namespace tolvex::shell
