// The handler of a later start: the running program's main window comes up with the launcher's
// token, and nothing happens once that window is gone.
#include "fakes/fake_shell.hpp"
#include "main/later_start.hpp"
#include "util/fatal.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using testing::FakeApp;
using Log = std::vector<std::string>;

TEST(OnLaterStart, ActivatesTheMainWindowWithTheToken) {
    for (const std::string token : {"", "launcher_TIME7"}) {
        SCOPED_TRACE(token);
        FakeApp app;
        app.add_window("other");
        app.add_window("welk");
        on_later_start(app, shell::LaterStart{token});
        EXPECT_EQ(app.log, (Log{token.empty() ? "activate" : "activate " + token}));
    }
}

TEST(OnLaterStart, DoesNothingWithoutTheMainWindowAndFailsWithTheShellsError) {
    FakeApp ending;
    on_later_start(ending, {});
    EXPECT_TRUE(ending.log.empty());

    FakeApp app;
    app.add_window("welk").failures["activate"] = "the window is closed";
    try {
        on_later_start(app, {});
        FAIL() << "expected a fatal failure";
    } catch (const FatalFailure& failure) {
        EXPECT_EQ(failure.message, "the window is closed");
    }
}

} // namespace
} // namespace tolvex
