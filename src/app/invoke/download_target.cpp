// Where a download goes: the download folder and the page's name placed in it.
#include "app/invoke/download_target.hpp"

#include "shell/known_folders.hpp"
#include "util/download/free_name.hpp"

namespace tolvex::app::invoke {

Result<DownloadTarget> locate_download(std::string_view filename) {
    auto folder = shell::download_dir();
    if (!folder) {
        return unexpected(std::move(folder).error());
    }
    auto placed = util::place_download_name(*folder, filename);
    if (!placed) {
        return unexpected(std::move(placed).error());
    }
    return DownloadTarget{std::move(*folder), std::move(*placed)};
}

} // namespace tolvex::app::invoke
