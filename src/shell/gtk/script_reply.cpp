// Bridge answers carried to the main thread; WebKit and JSC objects are touched only there.
#include "shell/gtk/script_reply.hpp"

#include "shell/bridge_protocol.hpp"

#include <utility>

namespace tolvex::shell::gtk {

/// The WebKit side of one call; lives and dies on the main thread.
struct ScriptReply::Pending {
    WebKitScriptMessageReply* reply;

    explicit Pending(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        // Releasing an unanswered reply settles the page's call with undefined, which the page API
        // reads as "no answer".
        webkit_script_message_reply_unref(reply);
    }

    /// `answer` is the host's answer as the bridge's world reads it; empty for none.
    void settle(const std::string& answer) {
        if (answer.empty()) {
            return;
        }
        // Every answer travels as the error message, which WebKit carries back a good deal faster
        // than a value (10,000 calls: about 300 ms against 430 ms); the bridge's world reads it.
        // The answer is valid UTF-8 without NUL (the failure text's NULs are escapes), so the text
        // reaches the page exactly.
        webkit_script_message_reply_return_error_message(reply, answer.c_str());
    }
};

ScriptReply::ScriptReply(std::shared_ptr<MainThreadQueue> queue, WebKitScriptMessageReply* reply)
    : m_queue(std::move(queue)), m_pending(std::make_unique<Pending>(reply)) {
}

ScriptReply::~ScriptReply() {
    if (!m_answered.exchange(true)) {
        answer({});
    }
}

void ScriptReply::resolve_null() {
    if (!m_answered.exchange(true)) {
        answer(answer_null());
    }
}

void ScriptReply::resolve_flag(bool flag) {
    if (!m_answered.exchange(true)) {
        answer(answer_flag(flag));
    }
}

void ScriptReply::reject(std::string text) {
    if (!m_answered.exchange(true)) {
        answer(answer_failure(text));
    }
}

void ScriptReply::answer(std::string answer) {
    if (m_queue->on_owner_thread()) {
        m_pending->settle(answer);
        m_pending.reset();
        return;
    }
    std::shared_ptr<Pending> pending(std::move(m_pending));
    auto posted = m_queue->post([pending, answer = std::move(answer)] { pending->settle(answer); });
    if (!posted) {
        // The loop has ended: WebKit may not be touched from this thread, so the reference is left
        // to the ending process.
        new std::shared_ptr<Pending>(std::move(pending));
    }
}

} // namespace tolvex::shell::gtk
