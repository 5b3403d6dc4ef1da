// The HTTP client port: one GET whose body streams into a sink, awaited by a command task without
// holding a thread. The client is served by libcurl in shell/http/curl.
#pragma once

#include "shell/runtime/task_runtime.hpp"
#include "util/result.hpp"

#include <coroutine>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::shell {

/// Takes a response body piece by piece, on the transfer thread.
class BodySink {
public:
    virtual ~BodySink() = default;
    /// Returns false to stop the transfer (the sink keeps its own reason).
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

/// A cookie of the web view's store, as the client's cookie engine takes it.
struct HttpCookie {
    std::string domain; ///< "example.com" for a host-only cookie, ".example.com" for a domain one
    std::string path;
    std::string name;
    std::string value;
    std::int64_t expires = 0; ///< Unix time in seconds; 0 for a session cookie
    bool secure = false;
    bool http_only = false;
};

/// One GET and what goes with it, as a browser's top-level GET of the address would carry it.
struct HttpRequest {
    std::string url;
    /// The cookies that may go with the request. The client's cookie engine gives each request of
    /// a redirect chain only those whose domain, path, Secure flag and expiry match its address,
    /// so no cookie reaches a host it was not set for.
    std::vector<HttpCookie> cookies;
    std::string user_agent; ///< the User-Agent value; empty for none
    std::string saved_as;   ///< the name the body is saved under (a gzip file keeps its coding)
};

/// Why a GET brought no complete body.
struct HttpError {
    enum class Kind {
        transfer, ///< the client's failure: address, connection, TLS, redirects, time-out, sink
        status,   ///< the server's answer holds no whole document: see start_http_get
    };
    Kind kind;
    /// transfer: the client's description; status: e.g. "404 Not Found", or for an answer of
    /// 2xx or 3xx that holds no document also why, e.g. "204 No Content (the answer holds no file)"
    std::string text;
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

/// Starts a GET of `request.url` with its cookies and user agent, and otherwise the client's
/// defaults (http and https only, also on redirects, at most 9 redirects, the system's proxy
/// settings and CA store, a 30 s connection time-out, aborted after 120 s without a byte). Cookies
/// that responses set along a redirect chain go with its later requests, as in a browser; none is
/// kept afterwards. Content codings are asked for and undone, so the sink gets the document's own
/// bytes (a gzip file saved as such keeps its gzip coding: is_gzip_file), and a body cut inside
/// its coding fails the GET. An answer that holds no whole document fails it with a status error:
/// a status of 400 or more, 204, 304, and 206 (no range is ever asked for). `sink` and
/// `completion` must outlive the transfer. Any thread; once the process is exiting the transfer is
/// dropped and `completion` never runs.
void start_http_get(HttpRequest request, BodySink& sink, HttpCompletion& completion);

/// `co_await http_get(request, sink)`: the GET of start_http_get; the awaiting coroutine is
/// suspended while the transfer runs and resumes on a worker thread.
class [[nodiscard]] HttpGet final : HttpCompletion {
public:
    HttpGet(HttpRequest request, BodySink& sink) : m_request(std::move(request)), m_sink(sink) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        m_awaiting = awaiting;
        start_http_get(std::move(m_request), m_sink, *this); // may resume before this returns
    }
    HttpOutcome await_resume() { return std::move(*m_outcome); }

private:
    void complete(HttpOutcome outcome) noexcept override {
        m_outcome.emplace(std::move(outcome));
        resume_on_worker(m_awaiting);
    }

    HttpRequest m_request;
    BodySink& m_sink;
    std::coroutine_handle<> m_awaiting;
    std::optional<HttpOutcome> m_outcome;
};

inline HttpGet http_get(HttpRequest request, BodySink& sink) {
    return HttpGet(std::move(request), sink);
}

} // namespace tolvex::shell
