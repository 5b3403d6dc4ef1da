// Command tasks: a small coroutine type and the worker threads that run them.
//
// A command body is a coroutine. A Task starts only when it is awaited (or spawned) and resumes its
// awaiter when it ends. Where a body waits (for the network) it suspends, and whoever ends the wait
// hands it back to a worker with resume_on_worker, so a waiting task holds no thread at all.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace tolvex::shell {

template <typename T> class Task;

namespace detail {

struct TaskPromiseBase {
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> ending) noexcept {
            const std::coroutine_handle<> next = ending.promise().m_continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { m_exception = std::current_exception(); }
    void rethrow_if_failed() {
        if (m_exception) {
            std::rethrow_exception(m_exception);
        }
    }

    std::coroutine_handle<> m_continuation;
    std::exception_ptr m_exception;
};

template <typename T> struct TaskPromise : TaskPromiseBase {
    Task<T> get_return_object() noexcept;
    template <typename U> void return_value(U&& value) { m_value.emplace(std::forward<U>(value)); }
    T take() {
        rethrow_if_failed();
        return std::move(*m_value);
    }
    std::optional<T> m_value;
};

template <> struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() { rethrow_if_failed(); }
};

} // namespace detail

/// A lazily started coroutine that ends with a T. Move-only; awaiting it runs it on the awaiting
/// thread until its first suspension.
template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (m_handle) {
            m_handle.destroy();
        }
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        m_handle.promise().m_continuation = awaiting;
        return m_handle;
    }
    T await_resume() { return m_handle.promise().take(); }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
template <typename T> Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
} // namespace detail

/// Starts `task` on a worker thread, never on the caller's, and lets it run detached: nobody waits
/// for it. An exception that escapes it ends that task only. Any thread. The workers are created at
/// the first call and stopped at process exit; tasks still queued or suspended then never resume.
void spawn(Task<void> task);

/// Resumes a suspended coroutine on a worker thread. Any thread.
void resume_on_worker(std::coroutine_handle<> suspended);

/// The number of worker threads: max(2, hardware threads / 2), at most 4. Any thread.
[[nodiscard]] unsigned worker_count();

} // namespace tolvex::shell
