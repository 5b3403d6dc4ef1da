// The system's text for an error number, as the program reports failed system calls.
#pragma once

#include <string>

namespace tolvex::util {

/// "<the system's message> (os error <code>)", e.g. "Permission denied (os error 13)". Any thread.
[[nodiscard]] std::string os_error_text(int code);

} // namespace tolvex::util
