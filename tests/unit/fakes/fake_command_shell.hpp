// A hand-written stand-in for what a command task sees of the shell: the application handle, the
// main window (which records the scripts posted to it) and the reply of one call.
#pragma once

#include "fakes/labelled_windows.hpp"
#include "shell/app.hpp"
#include "shell/bridge/command.hpp"
#include "shell/request_session.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::testing {

/// Records posted scripts; refuses posts once `refuse_after` scripts have been taken. Reads of
/// its session complete at once with the session set, by default none (no cookie, no user agent).
class FakeWindowHandle final : public shell::WindowHandle {
public:
    explicit FakeWindowHandle(std::string label) : m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    Result<void> eval(std::string script) override;
    Result<void> read_session(shell::RequestSessionCompletion& completion) override;

    void refuse_after(std::size_t taken);
    [[nodiscard]] std::vector<std::string> scripts() const;
    void set_session(Result<shell::RequestSession> session);
    [[nodiscard]] int session_reads() const;

private:
    std::string m_label;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_scripts;
    std::optional<std::size_t> m_refuse_after;
    Result<shell::RequestSession> m_session{shell::RequestSession{}};
    int m_session_reads = 0;
};

/// An application handle with the windows given to it.
class FakeAppHandle final : public shell::AppHandle {
public:
    std::shared_ptr<FakeWindowHandle> add_window(std::string label) {
        return m_windows.add(std::make_shared<FakeWindowHandle>(std::move(label)));
    }
    std::shared_ptr<shell::WindowHandle> get_window(std::string_view label) override {
        return m_windows.find(label);
    }

private:
    LabelledWindows<FakeWindowHandle> m_windows;
};

/// What became of one call's reply; shared between the FakeReply and the test.
class ReplyRecord {
public:
    enum class State { pending, resolved, rejected, dropped };

    /// Waits until the call is answered or its reply dropped unanswered (30 s at most).
    State wait() const;
    [[nodiscard]] State state() const;
    [[nodiscard]] std::string text() const;
    [[nodiscard]] int answers() const;

    void settle(State state, std::string text);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    State m_state = State::pending;
    std::string m_text;
    int m_answers = 0;
};

class FakeReply final : public shell::Reply {
public:
    explicit FakeReply(std::shared_ptr<ReplyRecord> record) : m_record(std::move(record)) {}
    ~FakeReply() override;
    void resolve_null() override;
    void reject(std::string text) override;

private:
    std::shared_ptr<ReplyRecord> m_record;
};

/// A command call with this name and argument text from `app`, and the record of its reply.
struct FakeCall {
    shell::CommandCall call;
    std::shared_ptr<ReplyRecord> reply;
};
[[nodiscard]] FakeCall make_call(std::string name, std::string args,
                                 std::shared_ptr<shell::AppHandle> app);

/// The script that shows `message` as a toast, as the host posts it.
[[nodiscard]] std::string toast_call(std::string_view message);

} // namespace tolvex::testing
