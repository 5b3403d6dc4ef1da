// Opening an address in the user's default browser or mail program.
#pragma once

#include "util/result.hpp"

#include <string_view>

namespace tolvex::shell::gtk {

/// Hands `address` to the desktop's default handler when it is an http or https address with a
/// host, or a mailto address with a recipient, and holds no blank or control byte. Fails with a
/// description otherwise, at once for an address longer than the system can launch, or when no
/// handler takes it. Main thread.
[[nodiscard]] Result<void> open_in_browser(std::string_view address);

} // namespace tolvex::shell::gtk
