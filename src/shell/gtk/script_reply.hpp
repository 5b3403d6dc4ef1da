// The answer route of the bridge's calls: the calls of one message are answered together through
// WebKit script-message replies, and each may be answered from any thread.
#pragma once

#include "shell/bridge/command.hpp"
#include "shell/runtime/main_thread_queue.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class CallBatches;

/// The answers of one message of calls; main thread only. The message's own reply goes once its
/// calls have all been handed on, with every answer given by then (at once when there is one, else
/// with the first that comes). While answers are still to come the reply names the batch's ticket,
/// and the bridge's world sends a wait for it, whose reply carries the answers given since, and so
/// on to the last. A reply only ever reaches the document that sent its message.
class CallBatch {
public:
    CallBatch(std::size_t calls, std::uint64_t ticket, std::weak_ptr<CallBatches> owner);
    ~CallBatch();
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    /// Records the answer of call `index`: bridge_protocol's answer text, or empty for none (the
    /// call stays unsettled in the page).
    void settle(std::size_t index, std::string answer);
    /// Takes a reference of `reply`, which is answered with what has come in: at once when there
    /// is something, else with the next answer.
    void hold(WebKitScriptMessageReply* reply);

private:
    void send();

    std::vector<std::string> m_answers; ///< given and not yet sent, by call
    std::size_t m_open;                 ///< calls not yet answered
    std::size_t m_unsent = 0;
    WebKitScriptMessageReply* m_held = nullptr;
    const std::uint64_t m_ticket;
    const std::weak_ptr<CallBatches> m_owner;
};

/// The batches of one window that still have answers to give, by ticket; main thread only.
class CallBatches : public std::enable_shared_from_this<CallBatches> {
public:
    /// A batch for a message of `calls` calls, kept here until its last answer is sent.
    std::shared_ptr<CallBatch> open(std::size_t calls);
    /// A wait of the bridge's world for more answers of `ticket`'s batch; a ticket that is no
    /// longer open is answered with none.
    void wait(std::uint64_t ticket, WebKitScriptMessageReply* reply);
    void close(std::uint64_t ticket) { m_open.erase(ticket); }

private:
    std::unordered_map<std::uint64_t, std::shared_ptr<CallBatch>> m_open;
    std::uint64_t m_next_ticket = 1;
};

/// Settles one call of a batch once. Answers given on a worker thread hop to the main thread
/// through the ordered queue before they touch the batch; the first answer wins and later ones are
/// ignored. A reply dropped unanswered gives no answer, which leaves the page's promise unsettled.
/// When the event loop has ended, answers are dropped.
class ScriptReply final : public Reply {
public:
    /// Main thread.
    ScriptReply(std::shared_ptr<MainThreadQueue> queue, std::shared_ptr<CallBatch> batch,
                std::size_t index);
    ~ScriptReply() override;
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    void resolve_null() override;
    void reject(std::string text) override;
    /// Success with a flag (the shell's own full-screen query).
    void resolve_flag(bool flag);

private:
    void answer(std::string answer);

    std::shared_ptr<MainThreadQueue> m_queue;
    std::shared_ptr<CallBatch> m_batch;
    const std::size_t m_index;
    std::atomic<bool> m_answered = false;
};

} // namespace tolvex::shell::gtk
