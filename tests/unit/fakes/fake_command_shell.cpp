// What a command task sees of the shell, faked: application handle, main window and reply.
#include "fakes/fake_command_shell.hpp"

#include <chrono>

namespace tolvex::testing {

// Posts are refused once the count of stored scripts reaches the limit. With `refuse_after(2)`,
// two scripts are kept and the third is rejected and not stored; a limit of 0 refuses everything.
Result<void> FakeWindowHandle::eval(std::string script) {
    const std::lock_guard lock(m_mutex);
    if (m_refuse_after && m_scripts.size() >= *m_refuse_after) {
        return unexpected(std::string("the event loop has ended"));
    }
    m_scripts.push_back(std::move(script));
    return {};
}

// Every read is counted. Each read completes at once with a copy of the session that was set,
// which may be an error, and the read itself always reports success.
Result<void> FakeWindowHandle::read_session(shell::RequestSessionCompletion& completion) {
    Result<shell::RequestSession> session{shell::RequestSession{}};
    {
        const std::lock_guard lock(m_mutex);
        ++m_session_reads;
        session = m_session;
    }
    // Holding `m_mutex` here would deadlock if the resumed reader called back into this handle.
    completion.complete(std::move(session)); // may resume the reader: outside the lock
    return {};
}

void FakeWindowHandle::set_session(Result<shell::RequestSession> session) {
    const std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

int FakeWindowHandle::session_reads() const {
    const std::lock_guard lock(m_mutex);
    return m_session_reads;
}

void FakeWindowHandle::refuse_after(std::size_t taken) {
    const std::lock_guard lock(m_mutex);
    m_refuse_after = taken;
}

std::vector<std::string> FakeWindowHandle::scripts() const {
    const std::lock_guard lock(m_mutex);
    return m_scripts;
}

// If 30 s pass without a settlement, the predicate stays false and pending is returned.
ReplyRecord::State ReplyRecord::wait() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(30),
                       [this] { return m_state != State::pending; });
    return m_state;
}

ReplyRecord::State ReplyRecord::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

std::string ReplyRecord::text() const {
    const std::lock_guard lock(m_mutex);
    return m_text;
}

int ReplyRecord::answers() const {
    const std::lock_guard lock(m_mutex);
    return m_answers;
}

// The first settlement wins, and later ones only add to the answer count; "dropped" never counts.
// For example, `reject("a")` then `reject("b")` leaves rejected, text "a" and 2 answers.
void ReplyRecord::settle(State state, std::string text) {
    const std::lock_guard lock(m_mutex);
    if (state != State::dropped) {
        ++m_answers;
    }
    if (m_state == State::pending) {
        m_state = state;
        m_text = std::move(text);
    }
    m_changed.notify_all();
}

// After an answer this changes nothing, so "dropped" shows only when the reply is destroyed
// unanswered.
FakeReply::~FakeReply() {
    m_record->settle(ReplyRecord::State::dropped, {});
}

void FakeReply::resolve_null() {
    m_record->settle(ReplyRecord::State::resolved, {});
}

void FakeReply::reject(std::string text) {
    m_record->settle(ReplyRecord::State::rejected, std::move(text));
}

FakeCall make_call(std::string name, std::string args, std::shared_ptr<shell::AppHandle> app) {
    // The record is shared so the test can still read it after the command consumes and destroys
    // the reply.
    auto record = std::make_shared<ReplyRecord>();
    return {shell::CommandCall{std::move(name), std::move(args), std::move(app),
                               std::make_unique<FakeReply>(record)},
            record};
}

std::string toast_call(std::string_view message) {
    // The message is inserted as is between double quotes, matching what the host is expected to
    // post.
    return "welkToast(\"" + std::string(message) + "\");undefined";
}

} // namespace tolvex::testing
