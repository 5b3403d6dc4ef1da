// The data directory: the folder in which the web view keeps the site's stored data.
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::util {

/// Joins `roaming_folder` (the user's application-data folder, as the system named it, or the
/// failure to name it) with `product_name` and makes sure a folder of that name exists, private to
/// its owner (0700), in which the web view can keep the site's data; creates the one missing folder
/// (not its parents). Returns the path. Raises FatalFailure with "Failed to get data dirname" when
/// there is no roaming folder, with "Can't create dir " + the path when the folder cannot be
/// created, and with "Can't use dir " + the path + ": " + the reason when the path is not valid
/// UTF-8, is not a folder or cannot be written. Main thread, before the shell runs.
[[nodiscard]] std::string prepare_data_dir(const Result<std::string>& roaming_folder,
                                           std::string_view product_name);

} // namespace tolvex::util
