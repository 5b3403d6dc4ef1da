// The activation shortcut's handler: hide when visible, else show and focus; shell errors are
// fatal.
#include "app/window/toggle_main_window.hpp"
#include "fakes/fake_shell.hpp"
#include "util/fatal.hpp"

#include <gtest/gtest.h>
#include <ostream>

namespace tolvex::app {
namespace {

using Log = std::vector<std::string>;

struct Case {
    const char* name;
    bool visible;
    const char* failing; // the operation that fails, or "" for none
    Log operations;
    const char* fatal_message; // "" when the toggle succeeds
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ToggleMainWindow : public ::testing::TestWithParam<Case> {};

TEST_P(ToggleMainWindow, AsksOnlyForVisibilityAndStopsAtTheFirstFailure) {
    const Case& c = GetParam();
    Log log;
    tolvex::testing::FakeWindow window("welk", log);
    window.fake_geometry().visible = c.visible;
    if (*c.failing != '\0') {
        window.failures[c.failing] = std::string(c.failing) + " refused";
    }

    std::string fatal;
    try {
        toggle_main_window(window);
    } catch (const FatalFailure& failure) {
        fatal = failure.message;
    }
    EXPECT_EQ(log, c.operations);
    EXPECT_EQ(fatal, c.fatal_message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleMainWindow,
    ::testing::Values(
        // Minimized and covered windows are reported visible by the shell, so they are hidden too.
        Case{"VisibleIsHidden", true, "", {"is_visible", "hide"}, ""},
        Case{"HiddenIsShownAndFocused", false, "", {"is_visible", "show", "set_focus"}, ""},
        Case{"VisibilityQueryFails", false, "is_visible", {"is_visible"}, "is_visible refused"},
        Case{"HideFails", true, "hide", {"is_visible", "hide"}, "hide refused"},
        Case{"ShowFails", false, "show", {"is_visible", "show"}, "show refused"},
        Case{"FocusFailsAfterShowing",
             false,
             "set_focus",
             {"is_visible", "show", "set_focus"},
             "set_focus refused"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ToggleMainWindowTwice, HidesWhatTheFirstPressShowed) {
    Log log;
    tolvex::testing::FakeWindow window("welk", log);
    toggle_main_window(window);
    window.fake_geometry().visible = true; // the shell now reports the shown window
    toggle_main_window(window);
    EXPECT_EQ(log, (Log{"is_visible", "show", "set_focus", "is_visible", "hide"}));
}

} // namespace
} // namespace tolvex::app
