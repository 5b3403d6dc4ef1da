// The HTTP client port: one GET whose body streams into a sink, awaited by a command task without
// holding a thread. The client is served by libcurl in shell/curl.
#pragma once

#include "shell/task_runtime.hpp"
#include "util/result.hpp"

#include <coroutine>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvex::shell {

/// Takes a response body piece by piece, on the transfer thread.
class BodySink {
public:
    virtual ~BodySink() = default;
    /// Returns false to stop the transfer (the sink keeps its own reason).
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

/// Why a GET brought no complete body.
struct HttpError {
    enum class Kind {
        transfer, ///< the client's failure: address, connection, TLS, redirects, time-out, sink
        status,   ///< the server answered with a status of 400 or more
    };
    Kind kind;
    std::string text; ///< transfer: the client's description; status: e.g. "404 Not Found"
};

using HttpOutcome = Result<void, HttpError>;

/// Ends one GET; called once, on the transfer thread.
class HttpCompletion {
public:
    virtual void complete(HttpOutcome outcome) noexcept = 0;

protected:
    ~HttpCompletion() = default;
};

/// Checks that `url` parses as an absolute URL; the error is the URL parser's text. Any thread.
[[nodiscard]] Result<void> check_absolute_url(const std::string& url);

/// Starts a GET of `url` with the client's defaults (http and https only, also on redirects, at
/// most 9 redirects, no cookies, no user agent, the system's proxy settings and CA store, a 30 s
/// connection time-out, aborted after 120 s without a byte); content codings are asked for and
/// undone, so the sink gets the document's own bytes, and a body cut inside its coding fails
/// the GET. `sink` and `completion` must outlive the transfer. Any thread; once the process is
/// exiting the transfer is dropped and `completion` never runs.
void start_http_get(std::string url, BodySink& sink, HttpCompletion& completion);

/// `co_await http_get(url, sink)`: the GET of start_http_get; the awaiting coroutine is suspended
/// while the transfer runs and resumes on a worker thread.
class [[nodiscard]] HttpGet final : HttpCompletion {
public:
    HttpGet(std::string url, BodySink& sink) : m_url(std::move(url)), m_sink(sink) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        m_awaiting = awaiting;
        start_http_get(std::move(m_url), m_sink, *this); // may resume before this returns
    }
    HttpOutcome await_resume() { return std::move(*m_outcome); }

private:
    void complete(HttpOutcome outcome) noexcept override {
        m_outcome.emplace(std::move(outcome));
        resume_on_worker(m_awaiting);
    }

    std::string m_url;
    BodySink& m_sink;
    std::coroutine_handle<> m_awaiting;
    std::optional<HttpOutcome> m_outcome;
};

inline HttpGet http_get(std::string url, BodySink& sink) {
    return HttpGet(std::move(url), sink);
}

} // namespace tolvex::shell
