// The answer route of one bridge call: a WebKit script-message reply that may be answered from any
// thread.
#pragma once

#include "shell/command.hpp"
#include "shell/main_thread_queue.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

/// Settles the page's promise once. Answers given on a worker thread hop to the main thread through
/// the ordered queue before they touch WebKit; the first answer wins and later ones are ignored. A
/// reply dropped unanswered is released without an answer, which the page API turns into a promise
/// that never settles. When the event loop has ended, answers are dropped.
class ScriptReply final : public Reply {
public:
    /// Main thread: takes a reference of `reply`.
    ScriptReply(std::shared_ptr<MainThreadQueue> queue, WebKitScriptMessageReply* reply);
    ~ScriptReply() override;
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    void resolve_null() override;
    void reject(std::string text) override;
    /// Success with a flag (the shell's own full-screen query).
    void resolve_flag(bool flag);

private:
    struct Pending;

    /// Settles the call with `answer` (bridge_protocol's answer text), or releases it unanswered
    /// when it is empty.
    void answer(std::string answer);

    std::shared_ptr<MainThreadQueue> m_queue;
    std::unique_ptr<Pending> m_pending;
    std::atomic<bool> m_answered = false;
};

} // namespace tolvex::shell::gtk
