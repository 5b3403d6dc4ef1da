// The tray-event handler on a fake application: Show, Hide, Quit and the events it leaves alone.
#include "app/menu/tray_menu_event.hpp"
#include "fakes/fake_shell.hpp"
#include "shell/plugins/window_state.hpp"
#include "shell/temp_folder.hpp"
#include "util/fatal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tolvex::app {
namespace {

using shell::TrayEvent;
using shell::TrayEventKind;
using tolvex::testing::ExitRequested;
using tolvex::testing::FakeApp;
using Log = std::vector<std::string>;

// Builds a menu-item click, the only event kind the handler acts on in these tests.
TrayEvent click(std::string id) {
    return {TrayEventKind::menu_item_click, std::move(id)};
}

// The handler ends the process by throwing the fake's ExitRequested, whose status is returned
// here. A handler that returns instead is recorded as a failure and gives -1.
int exit_status_of(FakeApp& app, TrayEvent event) {
    try {
        on_tray_menu_event(app, std::move(event));
    } catch (const ExitRequested& exit) {
        return exit.status;
    }
    ADD_FAILURE() << "the handler returned instead of ending the process";
    return -1;
}

TEST(TrayMenuEvent, ShowAndHideTouchOnlyTheMainWindow) {
    FakeApp app;
    app.add_window("welk");
    // Hide minimizes the window rather than hiding it, as the log's first entry shows.
    on_tray_menu_event(app, click("hide_app"));
    on_tray_menu_event(app, click("show_app"));
    // Show asks for no focus: the window port is asked to show (which leaves the minimized state)
    // and nothing else.
    EXPECT_EQ(app.log, (Log{"minimize", "show"}));
}

TEST(TrayMenuEvent, OtherIdsAndIconClicksDoNothing) {
    // Only an exact lowercase id on a menu click acts. Another case, a trailing space, an empty
    // id, or a matching id on an icon click all leave the log empty.
    const TrayEvent events[] = {
        click("Quit"),
        click("show_app "),
        click(""),
        {TrayEventKind::left_click, ""},
        {TrayEventKind::right_click, "quit"},
        {TrayEventKind::double_click, "show_app"},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.item_id);
        FakeApp app;
        app.add_window("welk");
        on_tray_menu_event(app, event);
        EXPECT_TRUE(app.log.empty());
    }
}

TEST(TrayMenuEvent, QuitSavesEveryKindOfStateThenExitsWithZero) {
    shell::testing::TempFolder temp;
    FakeApp app;
    auto& plugin = app.add_plugin(std::make_unique<shell::WindowStatePlugin>(
        [folder = temp.path().string()]() -> Result<std::string> { return folder; }));
    // The plugin must be started and see the window created, so it tracks the window whose state
    // the quit saves.
    plugin.on_start(app);
    auto& window = app.add_window("welk");
    plugin.on_window_created(app, window);
    auto& g = window.fake_geometry();
    g.size = {1111, 777};
    g.position = {12, 34};
    g.decorated = false;

    // The state is written before the exit, so the file exists once the status comes back. Its
    // record carries the size and position set on the fake geometry.
    EXPECT_EQ(exit_status_of(app, click("quit")), 0);

    std::ifstream file(temp.path() / "com.welk.9fa948" / ".window-state");
    std::ostringstream text;
    text << file.rdbuf();
    const auto saved = shell::parse_window_states(text.str());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->at("welk"),
              (shell::SavedWindowState{
                  {1111, 777}, shell::PhysicalPosition{12, 34}, false, true, false}));
    EXPECT_EQ(app.log, Log{"show_and_focus"}) << "the window is not closed before the exit";
}

TEST(TrayMenuEvent, QuitExitsWithZeroWhenTheStateCannotBeSaved) {
    FakeApp app;
    // A state folder that cannot be found, or no plugin at all, still exits with status 0.
    auto& plugin = app.add_plugin(std::make_unique<shell::WindowStatePlugin>(
        []() -> Result<std::string> { return unexpected(std::string("no folder")); }));
    plugin.on_start(app);
    EXPECT_EQ(exit_status_of(app, click("quit")), 0);

    FakeApp without_plugin;
    EXPECT_EQ(exit_status_of(without_plugin, click("quit")), 0);
}

TEST(TrayMenuEvent, MissingWindowOrFailedOperationIsFatal) {
    FakeApp empty;
    // With no main window, Show fails fatally instead of doing nothing.
    EXPECT_THROW(on_tray_menu_event(empty, click("show_app")), FatalFailure);

    FakeApp app;
    auto& window = app.add_window("welk");
    // Both window operations fail, and each id's fatal failure carries the operation's message
    // unchanged.
    window.failures["show"] = "the window is gone";
    window.failures["minimize"] = "the window is gone";
    for (const char* id : {"show_app", "hide_app"}) {
        SCOPED_TRACE(id);
        try {
            on_tray_menu_event(app, click(id));
            ADD_FAILURE() << "no fatal failure";
        } catch (const FatalFailure& failure) {
            EXPECT_EQ(failure.message, "the window is gone");
        }
    }
}

} // namespace
} // namespace tolvex::app
