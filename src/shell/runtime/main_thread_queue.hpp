// The one ordered road from any thread to the main thread: a FIFO of tasks drained by the event
// loop.
#pragma once

#include "util/result.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvex::shell {

/// Tasks posted from any thread run on the owning (main) thread in the order of posting. The queue
/// knows nothing of the event loop: `wake` is called, under the queue's lock, whenever the queue
/// gets work while no drain is pending, and the loop answers by calling `drain` on the main thread
/// until it reports that nothing is left. Once `close` has run, posts fail and queued tasks are
/// dropped.
class MainThreadQueue {
public:
    using Task = std::function<void()>;
    using Wake = std::function<void()>;

    /// The calling thread becomes the owner, the only thread that may call `drain` and `close`.
    explicit MainThreadQueue(Wake wake);

    /// Any thread: appends `task`. Fails with "the event loop has ended" after `close`.
    [[nodiscard]] Result<void> post(Task task);

    /// Owner: runs the tasks that were queued when it was called, oldest first (tasks that they
    /// post wait for the next drain, so that a busy poster cannot starve the loop). Returns true
    /// while tasks are left, false once the queue is empty and the next post will wake the loop
    /// again.
    bool drain();

    /// Owner: makes every later post fail and drops what is still queued.
    void close();

    /// Whether the calling thread is the owner.
    [[nodiscard]] bool on_owner_thread() const { return std::this_thread::get_id() == m_owner; }

private:
    const std::thread::id m_owner;
    const Wake m_wake;
    std::mutex m_mutex;
    std::deque<Task> m_tasks;
    bool m_drain_pending = false;
    bool m_closed = false;
};

} // namespace tolvex::shell
