// Bridge answers carried to the main thread; WebKit and JSC objects are touched only there.
#include "shell/gtk/script_reply.hpp"

#include <utility>

namespace tolvex::shell::gtk {

/// The WebKit side of one call; lives and dies on the main thread.
struct ScriptReply::Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    Pending(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        // Releasing an unanswered reply settles the page's call with undefined, which the page API
        // reads as "no answer".
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    void settle(const Answer& answer) {
        switch (answer.kind) {
        case Answer::Kind::null:
        case Answer::Kind::flag: {
            JSCValue* value = answer.kind == Answer::Kind::null
                                  ? jsc_value_new_null(context)
                                  : jsc_value_new_boolean(context, answer.flag ? TRUE : FALSE);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            break;
        }
        case Answer::Kind::failure:
            webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
            break;
        case Answer::Kind::none:
            break;
        }
    }
};

ScriptReply::ScriptReply(std::shared_ptr<MainThreadQueue> queue, WebKitScriptMessageReply* reply,
                         JSCContext* context)
    : m_queue(std::move(queue)), m_pending(std::make_unique<Pending>(reply, context)) {
}

ScriptReply::~ScriptReply() {
    if (!m_answered.exchange(true)) {
        answer(Answer{Answer::Kind::none, false, {}});
    }
}

void ScriptReply::resolve_null() {
    if (!m_answered.exchange(true)) {
        answer(Answer{Answer::Kind::null, false, {}});
    }
}

void ScriptReply::resolve_flag(bool flag) {
    if (!m_answered.exchange(true)) {
        answer(Answer{Answer::Kind::flag, flag, {}});
    }
}

void ScriptReply::reject(std::string text) {
    if (!m_answered.exchange(true)) {
        answer(Answer{Answer::Kind::failure, false, std::move(text)});
    }
}

void ScriptReply::answer(Answer answer) {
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
