// A one-shot call on the shell's event loop, for work that waits until things have settled.
#pragma once

#include <chrono>

namespace tolvex::shell {

/// Calls what it was made with once, on the main thread, when the time it was started with has
/// passed. Destroying it disarms it. Main thread only.
class Timer {
public:
    virtual ~Timer() = default;
    /// Arms the timer to fire `delay` from now; an earlier arming that has not fired is dropped.
    virtual void start(std::chrono::milliseconds delay) = 0;
};

} // namespace tolvex::shell
