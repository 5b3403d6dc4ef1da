// The web engine's helper processes, as far as ending the program needs them.
#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace tolvex::shell::gtk {

/// The WebKit network processes that this process started and that still run. They keep the web
/// view's stored data and are killed when this process ends, so the program waits for them. Any
/// thread.
[[nodiscard]] std::vector<pid_t> running_network_processes();

/// Waits until every one of `processes` (children of this process) has ended, or `limit` has
/// passed; returns whether all ended. Main thread: it runs the default main context meanwhile,
/// since the engine lets its processes go from there.
bool wait_for_end(const std::vector<pid_t>& processes, std::chrono::milliseconds limit);

} // namespace tolvex::shell::gtk
