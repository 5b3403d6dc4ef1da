// What a request that a page starts takes from the web view's session: the cookies of its store
// and its user agent, read when the request is made. The store is the web view's (shell/gtk).
#pragma once

#include "shell/app.hpp"
#include "shell/http/http.hpp"
#include "shell/runtime/task_runtime.hpp"
#include "util/result.hpp"

#include <coroutine>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::shell {

/// What a browser's top-level GET started from the window's current page would carry.
struct RequestSession {
    /// Every cookie of the store that such a request may carry to some host, HttpOnly ones
    /// included; SameSite=Strict cookies only where the cookie's site is the page's own. Which of
    /// them goes to which address is the HTTP client's matching (HttpRequest::cookies).
    std::vector<HttpCookie> cookies;
    std::string user_agent; ///< the web view's User-Agent text
};

/// Ends one read of a window's session; called once, on the main thread.
class RequestSessionCompletion {
public:
    /// The session, or why the store could not be read.
    virtual void complete(Result<RequestSession> session) noexcept = 0;

protected:
    ~RequestSessionCompletion() = default;
};

/// `co_await request_session(window)`: WindowHandle::read_session; the awaiting coroutine resumes
/// on a worker thread, also when the read could not be started (then with its error).
class [[nodiscard]] ReadRequestSession final : RequestSessionCompletion {
public:
    explicit ReadRequestSession(WindowHandle& window) : m_window(window) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
        m_awaiting = awaiting;
        auto started = m_window.read_session(*this); // may resume before this returns
        if (!started) {
            m_session.emplace(unexpected(std::move(started).error()));
            return false;
        }
        return true;
    }
    Result<RequestSession> await_resume() { return std::move(*m_session); }

private:
    void complete(Result<RequestSession> session) noexcept override {
        m_session.emplace(std::move(session));
        resume_on_worker(m_awaiting);
    }

    WindowHandle& m_window;
    std::coroutine_handle<> m_awaiting;
    std::optional<Result<RequestSession>> m_session;
};

inline ReadRequestSession request_session(WindowHandle& window) {
    return ReadRequestSession(window);
}

} // namespace tolvex::shell
