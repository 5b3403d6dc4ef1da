// Handovers of page files. The main thread only admits requests, answers them and keeps the list of
// handovers; the bytes are read and written on worker threads, one job after the other per
// handover, so that a file of any size never holds the window's loop for long.
#include "shell/gtk/page_file_scheme.hpp"

#include "shell/gtk/application.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/runtime/task_runtime.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tolvex::shell::gtk {
namespace {

constexpr const char* scheme = "tolvex-page-file";
constexpr const char* data_key = "tolvex-page-files";
constexpr gint64 abandoned_after_us = 30'000'000;
constexpr guint sweep_seconds = 5;
constexpr gsize read_piece = 1 << 20;

constexpr const char* stopped_text = "the page stopped handing the file over";
constexpr const char* incomplete_text = "the page handed over fewer bytes than the file holds";
constexpr const char* unreadable_text = "the page could not read the file";

std::string new_session_id() {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        unsigned int bits = random();
        for (int k = 0; k < 8; ++k, bits >>= 4) {
            id += hex[bits & 0xF];
        }
    }
    return id;
}

// One request to answer later, from any thread, once; answered on the main thread.
class PendingAnswer {
public:
    PendingAnswer(std::shared_ptr<MainThreadQueue> queue, WebKitURISchemeRequest* request,
                  std::string origin)
        : m_queue(std::move(queue)), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          m_origin(std::move(origin)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    /// Answers with `status` and `text`; `then` runs on the main thread after the answer.
    void answer(guint status, std::string text, std::function<void()> then = {}) {
        if (m_request == nullptr) {
            return;
        }
        auto deliver = [request = m_request, origin = std::move(m_origin), status,
                        text = std::move(text), then = std::move(then)] {
            respond(request, origin, status, text);
            g_object_unref(request);
            if (then) {
                then();
            }
        };
        m_request = nullptr;
        if (m_queue->on_owner_thread()) {
            deliver();
        } else if (!m_queue->post(std::move(deliver))) {
            // The loop has ended: the request may not be touched off the main thread, so its
            // reference is left to the ending process.
        }
    }

    static void respond(WebKitURISchemeRequest* request, const std::string& origin, guint status,
                        const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
        webkit_uri_scheme_response_set_status(response, status, nullptr);
        webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Without it the engine hands the page no answer, only a failed load.
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

private:
    std::shared_ptr<MainThreadQueue> m_queue;
    WebKitURISchemeRequest* m_request;
    std::string m_origin;
};

// One handover. The main thread keeps it in the list; its jobs run on workers in the order in which
// they were posted, one at a time.
struct Session {
    using Job = std::function<void(Session&)>;

    // Main thread.
    const WebKitWebView* view = nullptr;
    std::string origin;
    std::string key; ///< the key of the page's address of the file
    gint64 last_seen = 0;

    // The jobs' own; `running` and `jobs` under the lock.
    std::mutex mutex;
    std::deque<Job> jobs;
    bool running = false;
    std::unique_ptr<PageFileReceiver> receiver;
    bool ended = false;
    std::uint64_t written = 0;
};

Task<void> run_jobs(std::shared_ptr<Session> session) {
    for (;;) {
        Session::Job job;
        {
            const std::lock_guard lock(session->mutex);
            if (session->jobs.empty()) {
                session->running = false;
                co_return;
            }
            job = std::move(session->jobs.front());
            session->jobs.pop_front();
        }
        job(*session);
    }
}

void post_job(const std::shared_ptr<Session>& session, Session::Job job) {
    bool start = false;
    {
        const std::lock_guard lock(session->mutex);
        session->jobs.push_back(std::move(job));
        start = !std::exchange(session->running, true);
    }
    if (start) {
        spawn(run_jobs(session));
    }
}

// Ends the handover with `handed_over` (at most once) and answers with its outcome.
using Answer = std::shared_ptr<PendingAnswer>;

void finish(Session& session, Result<void> handed_over, PendingAnswer& answer,
            std::function<void()> then) {
    if (session.ended || !session.receiver) {
        answer.answer(410, "the handover has ended", std::move(then));
        return;
    }
    session.ended = true;
    auto outcome = session.receiver->finish(std::move(handed_over));
    session.receiver.reset();
    if (!outcome) {
        answer.answer(503, "the program is closing", std::move(then));
    } else if (*outcome) {
        answer.answer(200, "saved", std::move(then));
    } else {
        answer.answer(500, outcome->error(), std::move(then));
    }
}

// Writes the whole body in pieces; fails with the receiver's text.
Result<void> write_body(Session& session, GInputStream* body) {
    std::vector<std::uint8_t> piece(read_piece);
    for (;;) {
        gsize read = 0;
        GError* error = nullptr;
        if (g_input_stream_read_all(body, piece.data(), piece.size(), &read, nullptr, &error) ==
            FALSE) {
            std::string text = error->message;
            g_error_free(error);
            return unexpected(std::move(text));
        }
        if (read == 0) {
            return {};
        }
        if (auto written = session.receiver->write({piece.data(), read}); !written) {
            return written;
        }
        session.written += read;
        if (read < piece.size()) {
            return {};
        }
    }
}

std::optional<std::uint64_t> number_of(std::optional<std::string_view> text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    guint64 value = 0;
    if (g_ascii_string_to_unsigned(std::string(*text).c_str(), 10, 0, G_MAXUINT64, &value,
                                   nullptr) == FALSE) {
        return std::nullopt;
    }
    return value;
}

// The body as text, when it holds at most `longest` bytes.
std::optional<std::string> body_text(WebKitURISchemeRequest* request, std::size_t longest) {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) {
        return std::string();
    }
    std::string text(longest + 1, '\0');
    gsize read = 0;
    const gboolean whole =
        g_input_stream_read_all(body, text.data(), text.size(), &read, nullptr, nullptr);
    g_object_unref(body);
    if (whole == FALSE || read > longest) {
        return std::nullopt;
    }
    text.resize(read);
    return text;
}

// The raw (still percent-encoded) value of `name` in a query of name=value pairs joined by "&".
std::optional<std::string_view> query_param(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        query = end == std::string_view::npos ? "" : query.substr(end + 1);
    }
    return std::nullopt;
}

class PageFiles {
public:
    explicit PageFiles(Application& app)
        : m_app(app), m_sweep(g_timeout_add_seconds(sweep_seconds, &PageFiles::on_sweep, this)) {}
    ~PageFiles() { g_source_remove(m_sweep); }
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;

    HandedOverAddresses& handed_over() { return m_handed_over; }

    static void on_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
        auto& files = *static_cast<PageFiles*>(self);
        files.m_app.guard([&] { files.serve(request); });
    }

private:
    // The origin of an admitted request; nothing for a request that must be refused.
    std::optional<std::string> admitted_origin(WebKitURISchemeRequest* request) {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* origin =
            headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        if (method == nullptr || std::string_view(method) != "POST" || origin == nullptr) {
            return std::nullopt;
        }
        const auto window =
            m_app.registry()->find_view(webkit_uri_scheme_request_get_web_view(request));
        if (!window || !window->bridge_origin() || !window->bridge_origin()->matches(origin)) {
            return std::nullopt;
        }
        return std::string(origin);
    }

    void serve(WebKitURISchemeRequest* request) {
        const auto origin = admitted_origin(request);
        if (!origin) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                                "this document may not hand files to the host");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        const auto question = uri.find('?');
        const std::string_view query =
            question != std::string_view::npos ? uri.substr(question + 1) : "";
        const auto param = [query](std::string_view name) {
            return query_param(query, name);
        };
        auto answer = std::make_shared<PendingAnswer>(m_app.queue(), request, *origin);
        const std::string_view action = path != nullptr ? path : "";
        const auto id = param("session");
        if (action == "/begin") {
            begin(request, *origin, param("name"), *answer);
        } else if (auto session = id ? find(request, *origin, *id) : nullptr; !session) {
            answer->answer(404, "no such handover");
        } else if (action == "/piece") {
            piece(request, session, std::string(*id), number_of(param("offset")),
                  std::move(answer));
        } else if (action == "/end") {
            const auto size = number_of(param("size"));
            end_with(session, std::string(*id), std::move(answer), [size](const Session& s) {
                return size && *size == s.written ? Result<void>{}
                                                  : unexpected(std::string(incomplete_text));
            });
        } else if (action == "/abort") {
            end_with(session, std::string(*id), std::move(answer), [](const Session&) {
                return Result<void>(unexpected(std::string(unreadable_text)));
            });
        } else {
            answer->answer(404, "no such request");
        }
    }

    void begin(WebKitURISchemeRequest* request, const std::string& origin,
               std::optional<std::string_view> name, PendingAnswer& answer) {
        const PageFileHandler handler = m_app.page_file_handler();
        if (handler == nullptr || !name) {
            answer.answer(400, "no file to receive");
            return;
        }
        auto key = body_text(request, HandedOverAddresses::longest_key);
        if (!key) {
            answer.answer(400, "the address's key is too long");
            return;
        }
        // The name as bytes, decoded once: a percent-encoded NUL stays in it, and the placement
        // refuses it with the failure message.
        GBytes* name_bytes = g_uri_unescape_bytes(std::string(*name).c_str(), -1, nullptr, nullptr);
        if (name_bytes == nullptr) {
            answer.answer(400, "the file name is not percent-encoded");
            return;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(name_bytes, &size));
        std::string filename(data != nullptr ? data : "", size);
        g_bytes_unref(name_bytes);

        auto session = std::make_shared<Session>();
        session->view = webkit_uri_scheme_request_get_web_view(request);
        session->origin = origin;
        session->last_seen = g_get_monotonic_time();
        std::string id = new_session_id();
        m_sessions.emplace(id, session);
        session->key = std::move(*key);
        m_handed_over.add(session->key);
        post_job(session, [handler, app = m_app.handle(),
                           filename = std::move(filename)](Session& s) mutable {
            s.receiver = handler(std::move(app), std::move(filename));
            s.ended = !s.receiver;
        });
        answer.answer(200, std::move(id));
    }

    std::shared_ptr<Session> find(WebKitURISchemeRequest* request, const std::string& origin,
                                  std::string_view id) {
        const auto found = m_sessions.find(std::string(id));
        // A handover belongs to the document's origin and view that began it.
        if (found == m_sessions.end() || found->second->origin != origin ||
            found->second->view != webkit_uri_scheme_request_get_web_view(request)) {
            return nullptr;
        }
        found->second->last_seen = g_get_monotonic_time();
        return found->second;
    }

    void piece(WebKitURISchemeRequest* request, const std::shared_ptr<Session>& session,
               std::string id, std::optional<std::uint64_t> offset, Answer answer) {
        // Read on a worker: the engine has the whole body in memory already.
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        post_job(session, [body, offset, answer = std::move(answer),
                           forget = forget_session(std::move(id))](Session& s) {
            const bool open = !s.ended && s.receiver;
            Result<void> written =
                !open || offset != s.written
                    ? Result<void>(unexpected(std::string("a piece came out of order")))
                    : (body != nullptr ? write_body(s, body) : Result<void>{});
            if (body != nullptr) {
                g_object_unref(body);
            }
            if (!open) {
                answer->answer(410, "the handover has ended");
            } else if (written) {
                answer->answer(200, "written");
            } else {
                finish(s, std::move(written), *answer, forget);
            }
        });
    }

    // Ends the handover after the jobs before it, with what `outcome` says of the bytes written.
    template <typename Outcome>
    void end_with(const std::shared_ptr<Session>& session, std::string id, Answer answer,
                  Outcome outcome) {
        post_job(session,
                 [outcome, answer = std::move(answer), forget = forget_session(std::move(id))](
                     Session& s) { finish(s, outcome(s), *answer, forget); });
    }

    // Main thread, after the answer: the handover leaves the list.
    std::function<void()> forget_session(std::string id) {
        return [weak = m_self, id = std::move(id)] {
            if (const auto self = weak.lock()) {
                (*self)->forget(id);
            }
        };
    }

    void forget(const std::string& id) {
        const auto found = m_sessions.find(id);
        if (found != m_sessions.end()) {
            m_handed_over.finished(found->second->key);
            m_sessions.erase(found);
        }
    }

    static gboolean on_sweep(gpointer self) noexcept {
        auto& files = *static_cast<PageFiles*>(self);
        const gint64 now = g_get_monotonic_time();
        for (auto entry = files.m_sessions.begin(); entry != files.m_sessions.end();) {
            if (now - entry->second->last_seen < abandoned_after_us) {
                ++entry;
                continue;
            }
            // The page went away mid-way: nothing is kept, and the user hears how it ended.
            post_job(entry->second, [](Session& s) {
                if (!s.ended && s.receiver) {
                    s.ended = true;
                    static_cast<void>(s.receiver->finish(unexpected(std::string(stopped_text))));
                    s.receiver.reset();
                }
            });
            files.m_handed_over.finished(entry->second->key);
            entry = files.m_sessions.erase(entry);
        }
        return G_SOURCE_CONTINUE;
    }

    Application& m_app;
    guint m_sweep;
    HandedOverAddresses m_handed_over;
    std::map<std::string, std::shared_ptr<Session>> m_sessions;
    // Jobs reach the list through this; it goes with the context.
    std::shared_ptr<PageFiles*> m_self_holder = std::make_shared<PageFiles*>(this);
    std::weak_ptr<PageFiles*> m_self = m_self_holder;
};

} // namespace

void receive_page_files(WebKitWebContext* context, Application& app) {
    auto* files = new PageFiles(app);
    g_object_set_data_full(G_OBJECT(context), data_key, files,
                           [](gpointer data) { delete static_cast<PageFiles*>(data); });
    webkit_web_context_register_uri_scheme(context, scheme, &PageFiles::on_request, files, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, or pages of https sites may not reach it; CORS-enabled so that fetch may.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

HandedOverAddresses* handed_over_addresses(WebKitWebContext* context) {
    auto* files = static_cast<PageFiles*>(g_object_get_data(G_OBJECT(context), data_key));
    return files != nullptr ? &files->handed_over() : nullptr;
}

} // namespace tolvex::shell::gtk
