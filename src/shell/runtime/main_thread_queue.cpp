// The ordered task queue from any thread to the main thread.
#include "shell/runtime/main_thread_queue.hpp"

#include <utility>

namespace tolvex::shell {

MainThreadQueue::MainThreadQueue(Wake wake)
    : m_owner(std::this_thread::get_id()), m_wake(std::move(wake)) {
}

Result<void> MainThreadQueue::post(Task task) {
    const std::lock_guard lock(m_mutex);
    if (m_closed) {
        return unexpected(std::string("the event loop has ended"));
    }
    m_tasks.push_back(std::move(task));
    if (!m_drain_pending) {
        // Woken under the lock, so that the wake-ups and the tasks they stand for cannot cross.
        m_drain_pending = true;
        m_wake();
    }
    return {};
}

bool MainThreadQueue::drain() {
    std::size_t budget = 0;
    {
        const std::lock_guard lock(m_mutex);
        budget = m_tasks.size();
    }
    for (; budget > 0; --budget) {
        Task task;
        {
            const std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                break; // closed by one of the tasks
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
    const std::lock_guard lock(m_mutex);
    m_drain_pending = !m_tasks.empty();
    return m_drain_pending;
}

void MainThreadQueue::close() {
    std::deque<Task> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    // Destroyed outside the lock: a dropped task's captures may try to post, and must then fail.
}

} // namespace tolvex::shell
