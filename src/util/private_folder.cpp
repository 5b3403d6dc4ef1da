// The runtime folders of the tray icon and of the program's socket for later starts.
#include "util/private_folder.hpp"

#include "util/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::util {

Result<void> make_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return unexpected("cannot create " + path + ": " + os_error_text(errno));
    }
    // An existing entry must be our own folder, not a link or another user's.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return unexpected("cannot read " + path + ": " + os_error_text(errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return unexpected(path + " is not a folder of this user's own");
    }
    if (::chmod(path.c_str(), 0700) != 0) {
        return unexpected("cannot make " + path + " private: " + os_error_text(errno));
    }
    return {};
}

} // namespace tolvex::util
