// A timeout source that is replaced, not added to, when the timer is started again.
#include "shell/gtk/main_loop_timer.hpp"

namespace tolvex::shell::gtk {

MainLoopTimer::~MainLoopTimer() {
    if (m_source != 0) {
        g_source_remove(m_source);
    }
}

void MainLoopTimer::start(std::chrono::milliseconds delay) {
    if (m_source != 0) {
        g_source_remove(m_source);
    }
    m_source = g_timeout_add(static_cast<guint>(delay.count()), &MainLoopTimer::on_timeout, this);
}

gboolean MainLoopTimer::on_timeout(gpointer self) noexcept {
    auto& timer = *static_cast<MainLoopTimer*>(self);
    timer.m_source = 0;
    timer.m_fire();
    return G_SOURCE_REMOVE;
}

} // namespace tolvex::shell::gtk
