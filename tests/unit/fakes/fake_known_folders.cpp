// The download folder for unit tests, which link no GLib: the folder the test sets.
#include "fakes/fake_known_folders.hpp"

#include "shell/known_folders.hpp"

#include <mutex>

namespace tolvex {
namespace {

std::mutex folder_mutex;
std::optional<std::string> download_folder;

} // namespace

void testing::set_download_dir(std::optional<std::string> folder) {
    const std::lock_guard lock(folder_mutex);
    download_folder = std::move(folder);
}

Result<std::string> shell::download_dir() {
    const std::lock_guard lock(folder_mutex);
    if (!download_folder) {
        return unexpected(std::string("no download folder"));
    }
    return *download_folder;
}

} // namespace tolvex
