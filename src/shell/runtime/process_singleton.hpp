// One instance per process of a service that owns threads: created at first use, never destroyed,
// its threads stopped at process exit.
#pragma once

namespace tolvex::shell {

/// The process's T, made on first use. It is never destroyed, so that a thread that reaches it late
/// in the exit still finds it alive; at exit its `stop()` ends and joins its threads, before the
/// libraries that were set up while it was made are torn down. Any thread.
template <typename T> T& process_singleton() {
    static T* const instance = new T;
    static const struct StopAtExit {
        ~StopAtExit() { instance->stop(); }
    } guard;
    return *instance;
}

} // namespace tolvex::shell
