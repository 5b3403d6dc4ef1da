// The window-state plug-in on a fake window and a real folder: restore rules, record rules, the
// file.
#include "fakes/fake_shell.hpp"
#include "shell/plugins/window_state.hpp"
#include "shell/temp_folder.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace tolvex::shell {
namespace {

using testing::TempFolder;
using tolvex::testing::FakeApp;
using tolvex::testing::FakeGeometry;
using tolvex::testing::FakeTimer;
using Log = std::vector<std::string>;

// Each test gets a fresh TempFolder, so state files never leak from one test into another; helpers
// below build every path from it.
class WindowStateTest : public ::testing::Test {
protected:
    // Not created: saving has to make the folders.
    std::filesystem::path roaming() const { return m_temp.path() / "share" / "deeper"; }
    // The state file sits two levels below roaming(), and neither level exists until a save or
    // write_state_file creates them.
    std::filesystem::path state_file() const {
        return roaming() / "com.welk.9fa948" / ".window-state";
    }

    // Creates the missing folders first; binary mode keeps the bytes exactly as given, which
    // matters for the size-bound test.
    void write_state_file(std::string_view text) const {
        std::filesystem::create_directories(state_file().parent_path());
        std::ofstream(state_file(), std::ios::binary) << text;
    }
    std::string read_state_file() const {
        std::ostringstream text;
        text << std::ifstream(state_file(), std::ios::binary).rdbuf();
        return text.str();
    }

    // The folder function handed to the plugin always succeeds with roaming(); on_start runs here
    // because the tests then send it window callbacks.
    WindowStatePlugin& started_plugin(FakeApp& app) const {
        auto& plugin = app.add_plugin(std::make_unique<WindowStatePlugin>(
            [folder = roaming().string()]() -> Result<std::string> { return folder; }));
        plugin.on_start(app);
        return plugin;
    }

    // Starts a plug-in, creates the window "welk" and gives back what the plug-in did to it.
    Log restore_into(FakeApp& app, const std::function<void(FakeGeometry&)>& before = {}) const {
        // before runs after the window exists but before on_window_created, so geometry set there
        // (scale, positions) is what the plugin sees while restoring.
        auto& plugin = started_plugin(app);
        auto& window = app.add_window("welk");
        if (before) {
            before(window.fake_geometry());
        }
        plugin.on_window_created(app, window);
        return app.log;
    }

    // Dereferences without a check, so use it only on apps that started_plugin or restore_into
    // gave a plugin.
    static WindowStatePlugin& plugin_of(FakeApp& app) { return *app.plugin<WindowStatePlugin>(); }

    // A parse failure is reported as a test failure and yields an empty map, so a following .at
    // fails the test instead of reading garbage.
    SavedWindowStates saved() const {
        auto states = parse_window_states(read_state_file());
        EXPECT_TRUE(states.has_value()) << states.error();
        return states.value_or(SavedWindowStates{});
    }

private:
    TempFolder m_temp;
};

// The arguments follow SavedWindowState's field order: size, position, maximized, visible,
// decorated, fullscreen; the defaults give a plain, visible, decorated window.
SavedWindowState state(LogicalSize size, PhysicalPosition position, bool maximized = false,
                       bool visible = true, bool decorated = true, bool fullscreen = false) {
    return {size, position, maximized, visible, decorated, fullscreen};
}

TEST_F(WindowStateTest, SavedStateComesBackInTheNextRun) {
    {
        FakeApp app;
        auto& plugin = started_plugin(app);
        auto& window = app.add_window("welk");
        plugin.on_window_created(app, window);
        EXPECT_EQ(app.log, Log{"show_and_focus"}) << "nothing saved yet: shown and focused";

        auto& g = window.fake_geometry();
        // The width 1024.5 is restored as "set_inner_size 1024x700" in the log because the log
        // prints whole numbers, yet the geometry still holds 1024.5 afterwards.
        g.size = {1024.5, 700};
        g.position = {-20, 40};
        g.decorated = false;
        ASSERT_TRUE(plugin.save(app, StateFlags::all).has_value());
    }
    FakeApp app;
    // Restore applies its steps in a fixed order: decorations, inner size, outer position,
    // maximize if saved, full screen, then showing and focusing.
    EXPECT_EQ(restore_into(app),
              (Log{"set_decorations hidden", "set_inner_size 1024x700", "set_outer_position -20,40",
                   "set_fullscreen off", "show_and_focus"}));
    EXPECT_EQ(app.fake_window("welk")->fake_geometry().size, (LogicalSize{1024.5, 700}));
}

TEST_F(WindowStateTest, RestoreRules) {
    struct Case {
        const char* name;
        SavedWindowStates file;
        double scale;
        Log expected;
    };
    // An entry holding only default values produces no calls at all, not even show_and_focus; a
    // saved hidden window is never shown.
    const Case cases[] = {
        {"nothing saved for this label",
         {{"other", state({300, 200}, {5, 5})}},
         1.0,
         {"show_and_focus"}},
        {"only default values", {{"welk", SavedWindowState{}}}, 1.0, {}},
        {"everything",
         {{"welk", state({640, 480}, {10, 20}, true, true, false, true)}},
         1.0,
         {"set_decorations hidden", "set_inner_size 640x480", "set_outer_position 10,20",
          "maximize", "set_fullscreen on", "show_and_focus"}},
        {"saved hidden: not shown",
         {{"welk", state({640, 480}, {10, 20}, false, false)}},
         1.0,
         {"set_decorations shown", "set_inner_size 640x480", "set_outer_position 10,20",
          "set_fullscreen off"}},
        {"position off every monitor",
         {{"welk", state({640, 480}, {3000, 20})}},
         1.0,
         {"set_decorations shown", "set_inner_size 640x480", "set_fullscreen off",
          "show_and_focus"}},
        {"area reaches a monitor only at the window's scale",
         {{"welk", state({800, 600}, {-1500, 0})}},
         2.0,
         {"set_decorations shown", "set_inner_size 800x600", "set_outer_position -1500,0",
          "set_fullscreen off", "show_and_focus"}},
        {"zero size not applied",
         {{"welk", state({0, 480}, {10, 20})}},
         1.0,
         {"set_decorations shown", "set_outer_position 10,20", "set_fullscreen off",
          "show_and_focus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same state file, so no case depends on another.
        write_state_file(write_window_states(c.file));
        FakeApp app;
        EXPECT_EQ(restore_into(app, [&](FakeGeometry& g) { g.scale = c.scale; }), c.expected);
    }
}

TEST_F(WindowStateTest, UnreadableFileMeansNoSavedState) {
    const std::string valid = write_window_states({{"welk", state({640, 480}, {10, 20})}});
    // Each text breaks one rule of the reader: empty, cut short, not JSON, wrong top type, missing
    // members, negative width, fractional or out-of-range x, a repeated member, a quoted number,
    // or trailing text.
    const std::string texts[] = {
        "",
        "{",
        valid.substr(0, valid.size() / 2),
        "not json",
        "[]",
        R"({"welk":{"width":640,"height":480}})",
        R"({"welk":{"width":-640,"height":480,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
        R"({"welk":{"width":640,"height":480,"x":0.5,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
        R"({"welk":{"width":640,"height":480,"x":4294967296,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
        R"({"welk":{"width":640,"width":480,"height":480,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
        R"({"welk":{"width":"640","height":480,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
        valid + "x",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        write_state_file(text);
        FakeApp app;
        EXPECT_EQ(restore_into(app), Log{"show_and_focus"});
    }

    // A folder standing where the file belongs cannot be read and also counts as nothing saved.
    std::filesystem::remove(state_file());
    std::filesystem::create_directory(state_file());
    FakeApp app;
    EXPECT_EQ(restore_into(app), Log{"show_and_focus"}) << "a folder in the file's place";
}

TEST_F(WindowStateTest, UnknownMembersAreReadOver) {
    write_state_file(
        R"({"welk":{"width":640,"height":480,"x":1,"y":2,"maximized":false,"visible":false,"decorated":true,"fullscreen":false,"later":{"a":[1]}}})");
    FakeApp app;
    EXPECT_EQ(restore_into(app), (Log{"set_decorations shown", "set_inner_size 640x480",
                                      "set_outer_position 1,2", "set_fullscreen off"}));
}

TEST_F(WindowStateTest, MaximizedOrFullScreenWindowKeepsItsEarlierSizeAndPlace) {
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "full screen" : "maximized");
        std::filesystem::remove(state_file());
        FakeApp app;
        restore_into(app);
        auto& plugin = *app.plugin<WindowStatePlugin>();
        auto& g = app.fake_window("welk")->fake_geometry();

        // This first save records 900x650 at 30,40 while the window is neither maximized nor full
        // screen.
        g.size = {900, 650};
        g.position = {30, 40};
        ASSERT_TRUE(plugin.save(app, StateFlags::all).has_value());

        (fullscreen ? g.fullscreen : g.maximized) = true;
        g.size = {1920, 1080};
        g.position = {0, 0};
        // The event is sent while maximized or full screen at 1920x1080 and 0,0; the saved entry
        // keeps 900x650 at 30,40 and only the flags change.
        plugin.on_window_event(app, {app.fake_window("welk"), WindowEventKind::moved});
        ASSERT_TRUE(plugin.save(app, StateFlags::all).has_value());
        EXPECT_EQ(saved().at("welk"),
                  state({900, 650}, {30, 40}, !fullscreen, true, true, fullscreen));
    }
}

TEST_F(WindowStateTest, SizesNoWindowCanHaveAreNoSavedSize) {
    struct Case {
        LogicalSize size;
        bool usable;
    };
    // 0.5 and 32767.4 pass while 0.4 and 32767.5 fail, so each limit lies between those two
    // values; zero, negative, huge, infinite and NaN sizes all fail.
    const Case cases[] = {
        {{640, 480}, true},
        {{0.5, 1}, true},
        {{32767.4, 32767}, true},
        {{0.4, 480}, false},
        {{640, 0.4}, false},
        {{3e9, 480}, false},
        {{640, 1e308}, false},
        {{32767.5, 480}, false},
        {{0, 0}, false},
        {{-1, 480}, false},
        {{std::numeric_limits<double>::infinity(), 480}, false},
        {{std::numeric_limits<double>::quiet_NaN(), 480}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(is_window_size(c.size), c.usable);
        if (!std::isfinite(c.size.width) || !std::isfinite(c.size.height) || c.size.width < 0) {
            continue; // JSON cannot hold these
        }
        // The rest of the saved state still applies.
        write_state_file(
            write_window_states({{"welk", state(c.size, {10, 20}, false, true, false)}}));
        FakeApp app;
        const Log restored = restore_into(app);
        // static_cast<int> truncates the same way the log prints, so 32767.4 by 32767 expects
        // "set_inner_size 32767x32767" and 0.5 by 1 expects "0x1".
        const std::string resize = "set_inner_size " +
                                   std::to_string(static_cast<int>(c.size.width)) + "x" +
                                   std::to_string(static_cast<int>(c.size.height));
        EXPECT_EQ(std::ranges::count(restored, resize), c.usable ? 1 : 0);
        // The entry was saved undecorated, so decorations are hidden once whether or not the size
        // is applied.
        EXPECT_EQ(std::ranges::count(restored, "set_decorations hidden"), 1);

        // A window that reports such a size keeps the one saved before.
        auto& g = app.fake_window("welk")->fake_geometry();
        // A usable size is saved first, so the second save shows whether an unusable one is
        // rejected and 700x500 stays.
        g.size = {700, 500};
        ASSERT_TRUE(app.plugin<WindowStatePlugin>()->save(app, StateFlags::all).has_value());
        g.size = c.size;
        ASSERT_TRUE(app.plugin<WindowStatePlugin>()->save(app, StateFlags::all).has_value());
        EXPECT_EQ(saved().at("welk").size, (c.usable ? c.size : LogicalSize{700, 500}));
    }
}

TEST_F(WindowStateTest, AFileLargerThanTheBoundIsNoSavedState) {
    const std::string welk = write_window_states({{"welk", state({640, 480}, {10, 20})}});
    // Padding after the object is whitespace, which the reader reads over.
    for (const std::size_t size : {max_window_state_file_bytes, max_window_state_file_bytes + 1}) {
        SCOPED_TRACE(size);
        // The spaces fill the file to exactly size bytes, which the assertion below checks.
        write_state_file(welk + std::string(size - welk.size(), ' '));
        ASSERT_EQ(std::filesystem::file_size(state_file()), size);
        FakeApp app;
        // At exactly the bound the entry restores as five calls (decorations, size, position, full
        // screen, show); one byte more and only show_and_focus remains.
        EXPECT_EQ(restore_into(app).size(), size == max_window_state_file_bytes ? 5U : 1U);
    }
}

TEST_F(WindowStateTest, ManyCarriedOverLabelsAreDroppedBeforeTheFileOutgrowsTheBound) {
    SavedWindowStates many;
    // The loop counts entries in the map, not i, and stops at 8000 labels.
    for (int i = 0; many.size() < 8000; ++i) {
        many.emplace("label-" + std::to_string(i), state({300, 200}, {5, 5}));
    }
    const std::string text = write_window_states(many);
    ASSERT_LT(text.size(), max_window_state_file_bytes);

    write_state_file(text);
    FakeApp small;
    restore_into(small);
    ASSERT_TRUE(small.plugin<WindowStatePlugin>()->save(small, StateFlags::all).has_value());
    // The plus one is welk, added to the 8000 labels carried over from the file.
    EXPECT_EQ(saved().size(), many.size() + 1) << "what fits is kept";

    // Fill it to the brim: the next save would outgrow the bound.
    many.erase(many.begin());
    // The long label takes the place of a removed entry so that the file plus welk's entry would
    // exceed max_window_state_file_bytes.
    const std::string label(max_window_state_file_bytes - text.size(), 'x');
    many.emplace(label, state({1, 1}, {1, 1}));
    write_state_file(write_window_states(many));
    FakeApp app;
    restore_into(app);
    ASSERT_TRUE(app.plugin<WindowStatePlugin>()->save(app, StateFlags::all).has_value());
    // When welk no longer fits beside them, every carried-over label is dropped and only welk is
    // written, with the fake window's starting 800x600 at 100,50.
    EXPECT_EQ(saved(), (SavedWindowStates{{"welk", state({800, 600}, {100, 50})}}));
}

TEST_F(WindowStateTest, WithoutPositionsNoneIsAppliedOrInvented) {
    // A place known from an earlier session on a display with positions stays as it was.
    write_state_file(write_window_states({{"welk", state({640, 480}, {10, 20}, true)}}));
    FakeApp app;
    // Without positions no set_outer_position is issued, though the rest of the entry, maximize
    // included, is still applied.
    EXPECT_EQ(restore_into(app, [](FakeGeometry& g) { g.positions = false; }),
              (Log{"set_decorations shown", "set_inner_size 640x480", "maximize",
                   "set_fullscreen off", "show_and_focus"}));
    auto& g = app.fake_window("welk")->fake_geometry();
    g.size = {700, 500};
    g.maximized = false;
    // The window is now full screen, so the earlier size 640x480 is kept despite 700x500, and with
    // no positions the saved 10,20 stays.
    g.fullscreen = true;
    plugin_of(app).on_window_event(app, {app.fake_window("welk"), WindowEventKind::moved});
    ASSERT_TRUE(plugin_of(app).save(app, StateFlags::all).has_value());
    EXPECT_EQ(saved().at("welk"), state({640, 480}, {10, 20}, false, true, true, true));

    // A window that was never placed where positions are known has none in the file.
    std::filesystem::remove(state_file());
    FakeApp fresh;
    restore_into(fresh, [](FakeGeometry& fresh_geometry) { fresh_geometry.positions = false; });
    ASSERT_TRUE(plugin_of(fresh).save(fresh, StateFlags::all).has_value());
    // With no known place, x and y are written as JSON null instead of an invented value.
    EXPECT_NE(read_state_file().find(R"("x":null,"y":null)"), std::string::npos)
        << read_state_file();
    EXPECT_EQ(saved().at("welk").position, std::nullopt);

    // Only a whole place is a place.
    write_state_file(
        R"({"welk":{"width":640,"height":480,"x":10,"y":null,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})");
    FakeApp half;
    EXPECT_EQ(restore_into(half), (Log{"set_decorations shown", "set_inner_size 640x480",
                                       "set_fullscreen off", "show_and_focus"}));
}

TEST_F(WindowStateTest, ChangesAreWrittenOnceTheWindowHasSettled) {
    FakeApp app;
    restore_into(app);
    auto& plugin = plugin_of(app);
    // Restoring creates exactly one timer, shared by all later saves of this plugin.
    ASSERT_EQ(app.timers.size(), 1U);
    FakeTimer& timer = *app.timers.front();
    const auto window = app.fake_window("welk");
    auto& g = window->fake_geometry();

    plugin.on_window_event(app, {window, WindowEventKind::focus_changed});
    EXPECT_FALSE(timer.armed) << "focus is no state";
    for (const auto kind :
         {WindowEventKind::moved, WindowEventKind::resized, WindowEventKind::state_changed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        g.size = {g.size.width + 1, 500};
        plugin.on_window_event(app, {window, kind});
        // armed holds the delay the plugin asked for, so comparing it to window_state_save_delay
        // checks both that a save was scheduled and its delay.
        EXPECT_EQ(timer.armed, window_state_save_delay);
        EXPECT_FALSE(std::filesystem::exists(state_file())) << "nothing written before it fires";
        timer.fire_if_armed();
        EXPECT_EQ(saved().at("welk").size, g.size);
        // Removing the file lets the next round's exists check prove that nothing is written
        // before the timer fires.
        std::filesystem::remove(state_file());
    }

    // The display gone, what was recorded is written without asking the window.
    g.position = {300, 400};
    plugin.on_window_event(app, {window, WindowEventKind::moved});
    const LogicalSize recorded = g.size;
    // The size changes after the move was recorded; the display-lost save writes the recorded
    // size, so the window is not asked again.
    g.size = {100, 100};
    plugin.on_display_lost(app);
    EXPECT_EQ(saved().at("welk"), state(recorded, {300, 400}, false, true));

    // No write after the ordinary end's own.
    plugin.on_exit(app);
    std::filesystem::remove(state_file());
    // After on_exit the timer, though armed, writes nothing, so the file removed just before stays
    // absent.
    timer.fire_if_armed();
    EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(WindowStateTest, RecordsOnlyTheKindsAskedFor) {
    FakeApp app;
    restore_into(app);
    auto& plugin = *app.plugin<WindowStatePlugin>();
    auto& g = app.fake_window("welk")->fake_geometry();

    // Recorded at creation: 800x600 at 100,50, hidden. A window not yet laid out has no size.
    g.size = {0, 0};
    g.visible = true;
    g.position = {7, 8};
    g.fullscreen = true;
    g.decorated = false;
    // Only size and full screen are asked for: 0x0 is no usable size, so 800x600 stays, and
    // visibility, position and decorations keep their values recorded at creation.
    ASSERT_TRUE(plugin.save(app, StateFlags::size | StateFlags::fullscreen).has_value());
    EXPECT_EQ(saved().at("welk"), state({800, 600}, {100, 50}, false, false, true, true));

    g.fullscreen = false;
    // Now position and decorations change, while full screen keeps the true recorded by the
    // previous save even though the window reports false.
    ASSERT_TRUE(plugin.save(app, StateFlags::position | StateFlags::decorations).has_value());
    EXPECT_EQ(saved().at("welk"), state({800, 600}, {7, 8}, false, false, false, true));
}

TEST_F(WindowStateTest, TracksMovesAndCloseRequestsAndSavesAtExit) {
    FakeApp app;
    write_state_file(write_window_states({{"other", state({300, 200}, {5, 5})}}));
    restore_into(app);
    auto& plugin = *app.plugin<WindowStatePlugin>();
    const auto window = app.fake_window("welk");
    auto& g = window->fake_geometry();

    g.position = {300, 200};
    g.size = {500, 400};
    // The move records size and place together; the resize then records 1,1 as the place, and the
    // close request records the window as visible.
    plugin.on_window_event(app, {window, WindowEventKind::moved});
    g.position = {1, 1};
    plugin.on_window_event(app, {window, WindowEventKind::resized});
    g.visible = true;
    plugin.on_window_event(app, {window, WindowEventKind::close_requested});

    // The window is gone by the end of the event loop; what was recorded is written.
    g.size = {10, 10};
    // With the window gone, on_exit can only write what was recorded, so the 10x10 set above never
    // reaches the file, and the unrelated "other" entry is carried over.
    app.remove_window("welk");
    plugin.on_exit(app);
    const SavedWindowStates expected = {{"other", state({300, 200}, {5, 5})},
                                        {"welk", state({500, 400}, {1, 1}, false, true)}};
    EXPECT_EQ(saved(), expected);

    // A move updates nothing but the place.
    FakeApp next;
    restore_into(next);
    auto& next_plugin = *next.plugin<WindowStatePlugin>();
    const auto next_window = next.fake_window("welk");
    next_window->fake_geometry().size = {999, 999};
    next_window->fake_geometry().position = {2, 3};
    next_window->fake_geometry().visible = false;
    next_window->fake_geometry().decorated = false;
    // The window reports new size, visibility and decorations, but after a move only the place 2,3
    // differs from the earlier 500x400 entry.
    next_plugin.on_window_event(next, {next_window, WindowEventKind::moved});
    next.remove_window("welk");
    next_plugin.on_exit(next);
    EXPECT_EQ(saved().at("welk"), state({500, 400}, {2, 3}, false, true));
}

TEST_F(WindowStateTest, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
    // Content that cannot be read does not stop the save from replacing it.
    write_state_file("old content");
    FakeApp app;
    restore_into(app);
    ASSERT_TRUE(app.plugin<WindowStatePlugin>()->save(app, StateFlags::all).has_value());

    EXPECT_EQ(saved().at("welk"), state({800, 600}, {100, 50}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // Only the state file remains in its folder, so whatever the save wrote on the way to the
    // final name is gone.
    EXPECT_EQ(names, std::vector<std::string>{".window-state"});
}

TEST_F(WindowStateTest, FailedSaveReportsAndCleansUp) {
    FakeApp app;
    restore_into(app);
    auto& plugin = *app.plugin<WindowStatePlugin>();

    // The file's place is taken by a folder: the rename fails and the temporary file goes.
    std::filesystem::create_directories(state_file() / "inside");
    const auto blocked = plugin.save(app, StateFlags::all);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().find("cannot replace"), std::string::npos) << blocked.error();
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(state_file().parent_path())) {
        ++entries;
    }
    // The one entry is the blocking folder itself; the failed save left nothing else behind.
    EXPECT_EQ(entries, 1U);

    // The application's folder cannot be made: a file stands in its place.
    std::filesystem::remove_all(state_file().parent_path());
    // A plain file at the application folder's path makes the folder impossible to create.
    std::ofstream(state_file().parent_path()) << "a file";
    const auto no_folder = plugin.save(app, StateFlags::all);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_NE(no_folder.error().find("cannot create"), std::string::npos) << no_folder.error();

    FakeApp lost;
    // The folder function fails here, and save reports its message after a fixed prefix.
    auto& homeless = lost.add_plugin(std::make_unique<WindowStatePlugin>(
        []() -> Result<std::string> { return unexpected(std::string("no home")); }));
    homeless.on_start(lost);
    auto& window = lost.add_window("welk");
    homeless.on_window_created(lost, window);
    const auto unnamed = homeless.save(lost, StateFlags::all);
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error(), "cannot find the folder for the window state: no home");
}

TEST_F(WindowStateTest, WindowWithoutGeometryIsLeftAlone) {
    FakeApp app;
    auto& plugin = started_plugin(app);
    auto& window = app.add_window("welk");
    window.offers_geometry = false;
    plugin.on_window_created(app, window);
    // A window that offers no geometry gets no calls in the log and no entry, yet the save still
    // succeeds and writes an empty set of states.
    ASSERT_TRUE(plugin.save(app, StateFlags::all).has_value());
    EXPECT_TRUE(app.log.empty());
    EXPECT_TRUE(saved().empty());
}

} // namespace
} // namespace tolvex::shell
