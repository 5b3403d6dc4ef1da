// Bridge answers carried to the main thread and gathered by message; WebKit objects are touched
// only there.
#include "shell/gtk/script_reply.hpp"

#include "shell/bridge/bridge_protocol.hpp"

#include <optional>
#include <utility>

namespace tolvex::shell::gtk {

CallBatch::CallBatch(std::size_t calls, std::uint64_t ticket, std::weak_ptr<CallBatches> owner)
    : m_answers(calls), m_open(calls), m_ticket(ticket), m_owner(std::move(owner)) {
}

CallBatch::~CallBatch() {
    if (m_held != nullptr) {
        webkit_script_message_reply_unref(m_held);
    }
}

void CallBatch::settle(std::size_t index, std::string answer) {
    --m_open;
    if (!answer.empty()) {
        m_answers[index] = std::move(answer);
        ++m_unsent;
    }
    if (m_held != nullptr && (m_unsent > 0 || m_open == 0)) {
        send();
    }
}

void CallBatch::hold(WebKitScriptMessageReply* reply) {
    if (m_held != nullptr) {
        webkit_script_message_reply_unref(m_held);
    }
    m_held = webkit_script_message_reply_ref(reply);
    if (m_unsent > 0 || m_open == 0) {
        send();
    }
}

void CallBatch::send() {
    const bool last = m_open == 0;
    // Every answer travels as the error message, which WebKit carries back a good deal faster than
    // a value (10,000 calls: about 300 ms against 430 ms); the bridge's world reads it. The answers
    // are valid UTF-8 without NUL or line feed (the failure text's are escapes).
    const std::string reply =
        batch_reply(last ? std::nullopt : std::optional<std::uint64_t>(m_ticket), m_answers);
    webkit_script_message_reply_return_error_message(m_held, reply.c_str());
    webkit_script_message_reply_unref(m_held);
    m_held = nullptr;
    m_unsent = 0;
    for (std::string& answer : m_answers) {
        answer = std::string();
    }
    if (last) {
        if (const auto owner = m_owner.lock()) {
            owner->close(m_ticket);
        }
    }
}

std::shared_ptr<CallBatch> CallBatches::open(std::size_t calls) {
    const std::uint64_t ticket = m_next_ticket++;
    auto batch = std::make_shared<CallBatch>(calls, ticket, weak_from_this());
    m_open.emplace(ticket, batch);
    return batch;
}

void CallBatches::wait(std::uint64_t ticket, WebKitScriptMessageReply* reply) {
    // Held here: the batch may close itself (and leave the map) while it answers.
    const auto found = m_open.find(ticket);
    if (found == m_open.end()) {
        webkit_script_message_reply_return_error_message(reply, "#");
        return;
    }
    const std::shared_ptr<CallBatch> batch = found->second;
    batch->hold(reply);
}

ScriptReply::ScriptReply(std::shared_ptr<MainThreadQueue> queue, std::shared_ptr<CallBatch> batch,
                         std::size_t index)
    : m_queue(std::move(queue)), m_batch(std::move(batch)), m_index(index) {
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
        m_batch->settle(m_index, std::move(answer));
        return;
    }
    auto posted =
        m_queue->post([batch = m_batch, index = m_index, answer = std::move(answer)]() mutable {
            batch->settle(index, std::move(answer));
        });
    if (!posted) {
        // The loop has ended: WebKit may not be touched from this thread, so the batch is left to
        // the ending process.
        new std::shared_ptr<CallBatch>(std::move(m_batch));
    }
}

} // namespace tolvex::shell::gtk
