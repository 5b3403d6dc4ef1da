// Picks the per-system value that applies to the system this program is built for.
#pragma once

#include "util/config/welk_config.hpp"

namespace tolvex::app {

/// The `linux` member on Linux, `windows` on Windows, `macos` on macOS. Any thread.
template <typename T> const T& for_this_system(const config::PlatformSpecific<T>& values) {
#if defined(__APPLE__)
    return values.macos;
#elif defined(_WIN32)
    return values.windows;
#else
    return values.linux;
#endif
}

} // namespace tolvex::app
