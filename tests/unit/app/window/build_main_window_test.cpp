// The setup step against a recording shell: the checks in order, the window it asks for, the
// scripts every page gets, and the shortcut registered only when one is configured.
#include "app/window/build_main_window.hpp"
#include "fakes/fake_shell.hpp"
#include "page_scripts/page_scripts.hpp"
#include "util/fatal.hpp"

#include <gtest/gtest.h>

namespace tolvex::app {
namespace {

using tolvex::testing::FakeApp;
using Log = std::vector<std::string>;

// Each field gets a known value so the window spec and the first page script can both be checked
// against it. The width 1200 later appears in that script as 1200.0, and the height 780.5 shows
// that fractions are kept.
config::WindowConfig window_entry(std::string url) {
    config::WindowConfig entry;
    entry.url = std::move(url);
    entry.hide_title_bar = true;
    entry.fullscreen = true;
    entry.width = 1200;
    entry.height = 780.5;
    entry.resizable = false;
    entry.url_type = "web";
    entry.always_on_top = true;
    entry.dark_mode = true;
    entry.disabled_web_shortcuts = true;
    return entry;
}

// Only the first entry feeds the window. The second carries its own shortcut, yet with the default
// "" nothing is registered, so registration follows `env.activation_shortcut` alone. The quote in
// the first URL checks that it stays raw in the spec and is escaped as \" in the config script.
// With three user agents given, the spec is expected to carry the second one.
SetupEnvironment environment(std::string shortcut = "") {
    SetupEnvironment env;
    env.config.windows = {window_entry("https://app.example.org/start?a=\"1\""),
                          window_entry("https://second.example.org/")};
    env.config.windows[0].activation_shortcut = shortcut;
    env.config.windows[1].activation_shortcut = "Ctrl+Shift+X";
    env.config.user_agent = {"mac agent", "linux agent", "windows agent"};
    env.data_dir = "/home/u/.local/share/Tolvex";
    env.activation_shortcut = std::move(shortcut);
    return env;
}

// The fatal message that the setup step raises, or "" when it returns.
std::string run_setup(FakeApp& app, SetupEnvironment env) {
    // Only FatalFailure is caught. Any other exception, such as FakeApp's ExitRequested, escapes
    // and fails the test.
    try {
        build_main_window(app, std::move(env));
    } catch (const FatalFailure& failure) {
        return failure.message;
    }
    return "";
}

// The log must hold just "build_window" then "show": the window is built with visible false and
// shown afterwards. The title comes from the product name that FakeApp's constructor sets, and the
// data directory comes from `env.data_dir`.
TEST(BuildMainWindow, BuildsTheHiddenWindowFromTheFirstEntryThenShowsIt) {
    FakeApp app;
    ASSERT_EQ(run_setup(app, environment()), "");
    EXPECT_EQ(app.log, (Log{"build_window", "show"})) << "no shortcut is registered";

    // The ASSERT above guarantees setup reached `build_window`, which records the spec, so the
    // optional holds a value here.
    const shell::WindowSpec& spec = *app.built_spec;
    EXPECT_EQ(spec.label, "welk");
    EXPECT_EQ(spec.url, "https://app.example.org/start?a=\"1\"");
    EXPECT_FALSE(spec.visible);
    EXPECT_EQ(spec.user_agent, "linux agent");
    EXPECT_TRUE(spec.fullscreen);
    EXPECT_FALSE(spec.resizable);
    EXPECT_EQ(spec.inner_width, 1200);
    EXPECT_EQ(spec.inner_height, 780.5);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_EQ(spec.data_directory, "/home/u/.local/share/Tolvex");
    EXPECT_EQ(spec.title, "Tolvex");
}

// The scripts must arrive in a fixed order: the first entry serialized as `window.welkConfig`,
// then toast, events and style. Its activation_shortcut is "" because `environment()` copies the
// empty default into the first entry.
TEST(BuildMainWindow, GivesEveryPageTheFirstEntryThenTheToastEventsAndStyleScripts) {
    FakeApp app;
    ASSERT_EQ(run_setup(app, environment()), "");
    const std::vector<std::string>& scripts = app.built_spec->init_scripts;
    ASSERT_EQ(scripts.size(), 4U);
    EXPECT_EQ(scripts[0],
              R"(window.welkConfig = {"url":"https://app.example.org/start?a=\"1\"",)"
              R"("hide_title_bar":true,"fullscreen":true,"width":1200.0,"height":780.5,)"
              R"("resizable":false,"url_type":"web","always_on_top":true,"dark_mode":true,)"
              R"("disabled_web_shortcuts":true,"activation_shortcut":""})");
    // Compared as a whole, not printed: the page scripts are long.
    EXPECT_TRUE(scripts[1] == page_scripts::toast);
    EXPECT_TRUE(scripts[2] == page_scripts::events);
    EXPECT_TRUE(scripts[3] == page_scripts::style);
}

// The type is matched exactly. "Web" (different case), "web " (trailing space) and "" are all
// refused, while "web" and "local" both load the URL unchanged.
TEST(BuildMainWindow, LoadsTheAddressAsWrittenForBothUrlTypesAndRefusesAnyOther) {
    struct Case {
        const char* url_type;
        const char* fatal_message;
    };
    const Case cases[] = {
        {"web", ""},
        {"local", ""},
        {"Web", "url type can only be web or local"},
        {"web ", "url type can only be web or local"},
        {"", "url type can only be web or local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url_type);
        FakeApp app;
        SetupEnvironment env = environment();
        env.config.windows[0].url_type = c.url_type;
        EXPECT_EQ(run_setup(app, std::move(env)), c.fatal_message);
        // An empty expected message marks a case that must succeed.
        if (*c.fatal_message == '\0') {
            EXPECT_EQ(app.built_spec->url, "https://app.example.org/start?a=\"1\"");
        } else {
            // The type is checked before `build_window`, so a refused type leaves the call log
            // empty.
            EXPECT_TRUE(app.log.empty()) << "nothing may be built";
        }
    }
}

// The cases follow the setup order. Each log ends at the failing operation, proving that later
// steps never run. Build and shortcut errors get a prefix, while a show error is passed through
// bare.
TEST(BuildMainWindow, FailuresAreFatalInOrderAndStopWhatFollows) {
    struct Case {
        const char* name;
        void (*arrange)(FakeApp&, SetupEnvironment&);
        const char* fatal_message;
        Log operations;
    };
    const Case cases[] = {
        {"no window entry",
         [](auto&, auto& env) { env.config.windows.clear(); },
         "At least one window configuration is required",
         {}},
        {"the shell cannot build it",
         [](auto& app, auto&) { app.build_failure = "the web view cannot be created"; },
         "Failed to build window: the web view cannot be created",
         {"build_window"}},
        {"the shell cannot show it",
         [](auto& app, auto&) { app.add_window("welk").failures["show"] = "no display"; },
         "no display",
         {"build_window", "show"}},
        {"the shortcut is refused, after the window is shown",
         [](auto& app, auto& env) {
             // A single space is not empty, so setup treats it as a configured shortcut and tries
             // to register it; the fake then refuses it.
             env.activation_shortcut = " ";
             app.shortcut_failure = "` ` is not an accelerator";
         },
         "Error registering global evoke shortcuts!: ` ` is not an accelerator",
         {"build_window", "show", "register_shortcut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        SetupEnvironment env = environment();
        c.arrange(app, env);
        EXPECT_EQ(run_setup(app, std::move(env)), c.fatal_message);
        EXPECT_EQ(app.log, c.operations);
    }
}

TEST(BuildMainWindow, RegistersTheHandedOverShortcutToToggleTheBuiltWindow) {
    FakeApp app;
    // Registration comes only after "show", and the accelerator is handed over exactly as given.
    ASSERT_EQ(run_setup(app, environment("CmdOrCtrl+Alt+P")), "");
    EXPECT_EQ(app.log, (Log{"build_window", "show", "register_shortcut"}));
    EXPECT_EQ(app.registered_accelerator, "CmdOrCtrl+Alt+P");

    // Clearing the log leaves only the handler's own operations. The window found under "welk" is
    // the one setup built, and its geometry's `visible` is what `is_visible` reports, so a visible
    // window is hidden.
    app.log.clear();
    app.fake_window("welk")->fake_geometry().visible = true;
    app.shortcut_handler();
    EXPECT_EQ(app.log, (Log{"is_visible", "hide"}));
}

} // namespace
} // namespace tolvex::app
