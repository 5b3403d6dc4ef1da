// The HTTP client port on libcurl: one transfer thread drives every GET through a multi handle.
#include "shell/http/content_decoding.hpp"
#include "shell/http/http.hpp"
#include "shell/runtime/process_singleton.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <curl/curl.h>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tolvex::shell {
namespace {

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

constexpr long max_redirects = 9;
constexpr long connect_timeout_seconds = 30;
constexpr long stall_timeout_seconds = 120;
constexpr long receive_buffer_bytes = 100L * 1024; // as the curl tool: fewer, larger writes

// "HTTP/1.1 404 Not Found\r\n" gives "Not Found"; HTTP/2 status lines have none.
std::string_view reason_phrase(std::string_view status_line) {
    const std::size_t code = status_line.find(' ');
    const std::size_t reason =
        code == std::string_view::npos ? code : status_line.find(' ', code + 1);
    if (reason == std::string_view::npos) {
        return {};
    }
    std::string_view text = status_line.substr(reason + 1);
    const std::size_t end = text.find_last_not_of("\r\n ");
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// "HTTP/1.1 206 Partial Content\r\n" gives 206.
long status_code(std::string_view status_line) {
    long code = 0;
    const std::size_t space = status_line.find(' ');
    if (space != std::string_view::npos) {
        std::from_chars(status_line.data() + space + 1, status_line.data() + status_line.size(),
                        code);
    }
    return code;
}

// Parses an absolute URL; the error is the parser's code. A NUL would end the C text early.
Result<CurlUrl, CURLUcode> parse_url(const std::string& url) {
    CurlUrl parsed(curl_url());
    if (!parsed) {
        return unexpected(CURLUE_OUT_OF_MEMORY);
    }
    const CURLUcode code = url.find('\0') != std::string::npos
                               ? CURLUE_MALFORMED_INPUT
                               : curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) {
        return unexpected(code);
    }
    return parsed;
}

// The parser stops at a scheme that curl does not know (data:, javascript:, blob:…) before it looks
// at the rest, so the address is absolute; like ftp: or file:, it is refused by the client, in the
// client's words for those.
std::string refused_scheme_text(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "Protocol \"" + scheme + "\" not supported or disabled in libcurl";
}

// The cookie as a line of the Netscape cookie file, which the cookie engine takes with its
// HttpOnly mark and whether it is a domain cookie; nothing for a cookie that such a line cannot
// carry (its fields are separated by tabs, and an empty name or path would lose its place).
std::optional<std::string> netscape_line(const HttpCookie& cookie) {
    const auto fits = [](const std::string& field) {
        return field.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string::npos;
    };
    if (cookie.domain.empty() || cookie.path.empty() || cookie.name.empty() ||
        !fits(cookie.domain) || !fits(cookie.path) || !fits(cookie.name) || !fits(cookie.value)) {
        return std::nullopt;
    }
    const auto flag = [](bool on) {
        return on ? "TRUE" : "FALSE";
    };
    std::string line = cookie.http_only ? "#HttpOnly_" : "";
    line.append(cookie.domain).append("\t").append(flag(cookie.domain.starts_with('.')));
    line.append("\t").append(cookie.path).append("\t").append(flag(cookie.secure));
    line.append("\t").append(std::to_string(cookie.expires));
    line.append("\t").append(cookie.name).append("\t").append(cookie.value);
    return line;
}

// A status whose answer is no whole document, though below 400: why, or nothing.
std::optional<std::string_view> no_document_reason(long status) {
    switch (status) {
    case 204:
    case 304:
        return "the answer holds no file";
    case 206: // no range is ever asked for
        return "the answer holds only part of the file";
    default:
        return std::nullopt;
    }
}

// The value of a header line with this lower-case name and its colon, untrimmed.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    if (line.size() < name.size() ||
        !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    return line.substr(name.size());
}

// One GET, from its start to its completion; owned by the transfer thread while it runs.
class Transfer {
public:
    Transfer(CurlUrl url, HttpRequest request, BodySink& sink, HttpCompletion& completion)
        : m_url(std::move(url)), m_request(std::move(request)), m_easy(curl_easy_init()),
          m_sink(sink), m_completion(completion) {}

    // The client's defaults plus the limits that keep a download bounded, and the session as a
    // browser's request carries it: the user agent, and the cookies given to the client's cookie
    // engine, which sends each request of a redirect chain only the cookies of its own address
    // (a fixed Cookie field would follow the chain to any host). Content codings are asked for and
    // undone as a browser does, so that the file is the document itself also when a server sends
    // it coded unasked; they are undone here rather than by libcurl, which takes a coded stream
    // cut short for a whole one when nothing else tells the body's length.
    bool configure() {
        CURL* easy = m_easy.get();
        return easy != nullptr && curl_easy_setopt(easy, CURLOPT_CURLU, m_url.get()) == CURLE_OK &&
               configure_session(easy) &&
               curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, decodable_codings) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds) ==
                   CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall_timeout_seconds) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_bytes) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_buffer.data()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket) ==
                   CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK;
    }

    CURL* easy() const { return m_easy.get(); }

    void finish(CURLcode code) noexcept { m_completion.complete(outcome(code)); }

    void fail_to_start() noexcept {
        m_completion.complete(unexpected(
            HttpError{HttpError::Kind::transfer, "the HTTP client could not be set up"}));
    }

private:
    // The user agent and the cookie engine, fed with the cookies that may go with the request.
    bool configure_session(CURL* easy) {
        if (!m_request.user_agent.empty() &&
            curl_easy_setopt(easy, CURLOPT_USERAGENT, m_request.user_agent.c_str()) != CURLE_OK) {
            return false;
        }
        if (curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "") != CURLE_OK) { // the engine, no file
            return false;
        }
        for (const HttpCookie& cookie : m_request.cookies) {
            const auto line = netscape_line(cookie);
            if (line && curl_easy_setopt(easy, CURLOPT_COOKIELIST, line->c_str()) != CURLE_OK) {
                return false;
            }
        }
        return true;
    }

    HttpOutcome outcome(CURLcode code) {
        // Checked first: its body, if any, was refused at its first byte.
        if (const auto reason = no_document_reason(m_status)) {
            return unexpected(HttpError{HttpError::Kind::status,
                                        status_text() + " (" + std::string(*reason) + ")"});
        }
        if (code == CURLE_OK) {
            auto decoded = body().finish();
            if (!decoded) {
                return unexpected(HttpError{HttpError::Kind::transfer, std::move(decoded).error()});
            }
            return {};
        }
        if (m_body && m_body->error()) {
            return unexpected(HttpError{HttpError::Kind::transfer, *m_body->error()});
        }
        if (code == CURLE_HTTP_RETURNED_ERROR) {
            return unexpected(HttpError{HttpError::Kind::status, status_text()});
        }
        std::string text =
            m_error_buffer[0] != '\0' ? m_error_buffer.data() : curl_easy_strerror(code);
        // curl calls a socket it could not open a failed connection; the cause is ours.
        if (m_socket_error == EMFILE || m_socket_error == ENFILE) {
            text = "no connection could be opened: the program has run out of file descriptors (" +
                   std::string(std::strerror(m_socket_error)) + ")";
        }
        return unexpected(HttpError{HttpError::Kind::transfer, std::move(text)});
    }

    // "404 Not Found", or "404" where the status line has no reason phrase (HTTP/2).
    std::string status_text() const {
        std::string text = std::to_string(m_status);
        if (!m_reason.empty()) {
            text += ' ' + m_reason;
        }
        return text;
    }

    static curl_socket_t on_open_socket(void* self, curlsocktype /*purpose*/,
                                        curl_sockaddr* address) {
        // As curl would open it, and not handed on to programs started meanwhile.
        const curl_socket_t socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket == CURL_SOCKET_BAD) {
            static_cast<Transfer*>(self)->m_socket_error = errno;
        }
        return socket;
    }

    // Keeps the status, reason phrase, content codings and content type of the latest response;
    // each response of a redirect chain, and each interim one, starts with a status line.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            transfer.m_status = status_code(line);
            transfer.m_reason = std::string(reason_phrase(line));
            transfer.m_content_encoding.clear();
            transfer.m_content_type.clear();
        } else if (auto coding = header_value(line, "content-encoding:")) {
            transfer.m_content_encoding.append(",").append(*coding);
        } else if (auto type = header_value(line, "content-type:")) {
            transfer.m_content_type = *type;
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        if (no_document_reason(transfer.m_status)) {
            return 0;
        }
        const std::size_t length = size * count;
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(data), length);
        return transfer.body().write(bytes) ? length : 0;
    }

    // Made at the first byte of the body, once the headers of the response that carries it are in.
    DecodingSink& body() {
        if (!m_body) {
            m_body = std::make_unique<DecodingSink>(
                m_content_encoding, is_gzip_file(m_request.saved_as, m_content_type), m_sink);
        }
        return *m_body;
    }

    CurlUrl m_url;
    HttpRequest m_request;
    CurlEasy m_easy;
    BodySink& m_sink;
    HttpCompletion& m_completion;
    std::array<char, CURL_ERROR_SIZE> m_error_buffer{};
    long m_status = 0;
    std::string m_reason;
    int m_socket_error = 0;         ///< errno of the last socket that could not be opened
    std::string m_content_encoding; // the field's values, each after a comma
    std::string m_content_type;
    std::unique_ptr<DecodingSink> m_body;
};

// Transfers started after stop() are dropped; their completions never run.
class TransferThread {
public:
    // curl (and OpenSSL under it) is set up on the transfer thread, the only thread that uses it,
    // so that its per-thread state goes when that thread is joined.
    TransferThread() {
        std::latch ready(1);
        m_thread = std::thread([this, &ready] {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            m_multi = curl_multi_init();
            ready.count_down();
            run();
        });
        ready.wait();
    }

    void start(std::unique_ptr<Transfer> transfer) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_queue.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        curl_multi_cleanup(m_multi);
        curl_global_cleanup();
    }

private:
    void run() {
        std::vector<std::unique_ptr<Transfer>> running;
        while (!take_queued(running)) {
            int still_running = 0;
            curl_multi_perform(m_multi, &still_running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    finish(running, message->easy_handle, message->data.result);
                }
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        for (auto& transfer : running) {
            curl_multi_remove_handle(m_multi, transfer->easy());
        }
    }

    // Moves queued transfers into the multi handle; true once the thread is to stop.
    bool take_queued(std::vector<std::unique_ptr<Transfer>>& running) {
        std::vector<std::unique_ptr<Transfer>> queued;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return true;
            }
            queued.swap(m_queue);
        }
        for (auto& transfer : queued) {
            if (transfer->configure() &&
                curl_multi_add_handle(m_multi, transfer->easy()) == CURLM_OK) {
                running.push_back(std::move(transfer));
            } else {
                transfer->fail_to_start();
            }
        }
        return false;
    }

    void finish(std::vector<std::unique_ptr<Transfer>>& running, CURL* easy, CURLcode code) {
        curl_multi_remove_handle(m_multi, easy);
        const auto found =
            std::find_if(running.begin(), running.end(),
                         [easy](const auto& transfer) { return transfer->easy() == easy; });
        std::unique_ptr<Transfer> transfer = std::move(*found);
        running.erase(found);
        transfer->finish(code);
    }

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Transfer>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

// Stopped at exit before curl's and OpenSSL's own exit handlers, which were registered while it
// was made, so that no transfer runs while they tear down.
TransferThread& transfers() {
    return process_singleton<TransferThread>();
}

} // namespace

Result<void> check_absolute_url(const std::string& url) {
    auto parsed = parse_url(url);
    if (!parsed && parsed.error() != CURLUE_UNSUPPORTED_SCHEME) {
        return unexpected(std::string(curl_url_strerror(parsed.error())));
    }
    return {};
}

// By value: the awaiting coroutine may resume, and free the request it handed over, before this
// returns.
void start_http_get(HttpRequest request, BodySink& sink, HttpCompletion& completion) {
    auto parsed = parse_url(request.url);
    if (!parsed) {
        std::string text = parsed.error() == CURLUE_UNSUPPORTED_SCHEME
                               ? refused_scheme_text(request.url)
                               : curl_url_strerror(parsed.error());
        completion.complete(unexpected(HttpError{HttpError::Kind::transfer, std::move(text)}));
        return;
    }
    transfers().start(
        std::make_unique<Transfer>(std::move(*parsed), std::move(request), sink, completion));
}

} // namespace tolvex::shell
