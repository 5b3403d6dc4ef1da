// A folder of the user's own that no other user can read or change.
#pragma once

#include "util/result.hpp"

#include <string>

namespace tolvex::util {

/// Makes the one folder `path` (not its parents) with mode 0700, or checks that what is there is a
/// folder (not a link) that this user owns and sets it to 0700. Fails with a description. Any
/// thread.
[[nodiscard]] Result<void> make_private_folder(const std::string& path);

} // namespace tolvex::util
