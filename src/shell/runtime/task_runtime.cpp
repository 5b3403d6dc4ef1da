// The worker threads that run command tasks, and the detached frames they resume.
#include "shell/runtime/task_runtime.hpp"

#include "shell/runtime/process_singleton.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex::shell {
namespace {

// Posts after stop() are dropped: the process is exiting and those tasks never resume.
class WorkerPool {
public:
    WorkerPool() {
        for (unsigned i = 0; i < worker_count(); ++i) {
            m_workers.emplace_back([this] { run(); });
        }
    }

    void post(std::coroutine_handle<> job) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_jobs.push_back(job);
        }
        m_ready.notify_one();
    }

    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (auto& worker : m_workers) {
            worker.join();
        }
    }

private:
    void run() {
        for (;;) {
            std::coroutine_handle<> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping) {
                    return;
                }
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            job.resume();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::coroutine_handle<>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

WorkerPool& pool() {
    return process_singleton<WorkerPool>();
}

// Owns a spawned task's frame: it starts suspended, is resumed by a worker and frees itself at its
// end.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept {
            return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
    std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Task<void> task) {
    co_await task;
}

} // namespace

void spawn(Task<void> task) {
    pool().post(run_detached(std::move(task)).handle);
}

void resume_on_worker(std::coroutine_handle<> suspended) {
    pool().post(suspended);
}

unsigned worker_count() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp(hardware / 2, 2u, 4u);
}

} // namespace tolvex::shell
