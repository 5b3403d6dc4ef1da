// The window-event handler: a close request closes the window for good; other events do nothing.
#include "fakes/fake_shell.hpp"
#include "main/window_events.hpp"
#include "util/fatal.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using testing::FakeWindow;
using Log = std::vector<std::string>;

// Writes each cancel() call into the same log the window writes to, so one vector shows whether
// the close came before the cancel.
class LoggingCloseRequest final : public shell::CloseRequest {
public:
    explicit LoggingCloseRequest(Log& log) : m_log(log) {}
    void cancel() override { m_log.emplace_back("cancel"); }

private:
    // Held by reference, so the log must outlive the request; each test declares the log first for
    // that reason.
    Log& m_log;
};

TEST(OnWindowCloseRequested, QueuesTheCloseThenCancelsTheRequest) {
    Log log;
    auto window = std::make_shared<FakeWindow>("welk", log);
    // A visible window must still be closed rather than hidden: the expected log holds "close" and
    // no "hide".
    window->fake_geometry().visible = true; // a tray may exist: the window is closed, never hidden
    LoggingCloseRequest request(log);
    on_window_close_requested({window, shell::WindowEventKind::close_requested, &request});
    // Order matters: the close is queued before the request is cancelled, and nothing else is
    // logged.
    EXPECT_EQ(log, (Log{"close", "cancel"}));
}

TEST(OnWindowCloseRequested, IgnoresEveryOtherEvent) {
    using Kind = shell::WindowEventKind;
    Log log;
    auto window = std::make_shared<FakeWindow>("welk", log);
    for (const Kind kind : {Kind::resized, Kind::moved, Kind::destroyed, Kind::focus_changed,
                            Kind::scale_factor_changed, Kind::file_drop, Kind::theme_changed}) {
        // The request pointer is null for every other kind, so the handler must leave it
        // untouched; nothing at all may reach the log.
        on_window_close_requested({window, kind, nullptr});
    }
    EXPECT_TRUE(log.empty());
}

TEST(OnWindowCloseRequested, AShellThatCannotQueueTheCloseIsFatal) {
    Log log;
    auto window = std::make_shared<FakeWindow>("welk", log);
    // Only the close operation fails, with this text as its error.
    window->failures["close"] = "the event loop has ended";
    LoggingCloseRequest request(log);
    try {
        on_window_close_requested({window, shell::WindowEventKind::close_requested, &request});
        // Reached only when the handler returns normally instead of raising FatalFailure.
        FAIL() << "expected a fatal failure";
    } catch (const FatalFailure& failure) {
        // The shell's error text must reach the fatal failure unchanged.
        EXPECT_EQ(failure.message, "the event loop has ended");
    }
    // The attempt to close is logged, but there is no "cancel": the failure leaves the handler
    // before it cancels the request.
    EXPECT_EQ(log, (Log{"close"}));
}

} // namespace
} // namespace tolvex
