// shell::Timer on the GLib main loop.
#pragma once

#include "shell/runtime/timer.hpp"

#include <functional>
#include <glib.h>

namespace tolvex::shell::gtk {

/// One GLib timeout source at a time; `fire` must not throw (the application wraps it in its
/// guard). Main thread only.
class MainLoopTimer final : public Timer {
public:
    explicit MainLoopTimer(std::function<void()> fire) : m_fire(std::move(fire)) {}
    ~MainLoopTimer() override;
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    void start(std::chrono::milliseconds delay) override;

private:
    static gboolean on_timeout(gpointer self) noexcept;

    std::function<void()> m_fire;
    guint m_source = 0;
};

} // namespace tolvex::shell::gtk
