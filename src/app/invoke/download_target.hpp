// Where a download goes: the page's file name placed in the user's download folder.
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::app::invoke {

struct DownloadTarget {
    std::string folder;      ///< the download folder, where the file is staged
    std::string placed_path; ///< the page's name in that folder, before the search for a free name
};

/// Finds the download folder and places `filename` in it; fails with the folder's or the
/// placement's text. Any thread.
[[nodiscard]] Result<DownloadTarget> locate_download(std::string_view filename);

} // namespace tolvex::app::invoke
