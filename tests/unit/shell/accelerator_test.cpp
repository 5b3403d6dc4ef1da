// Accelerator texts as users write them, translated to GTK's form and to the portal's trigger
// notation, or refused with a reason.
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

// The cases show these rules. Modifier names ignore case ("ctrl"). CmdOrCtrl and Control become
// Ctrl, Option becomes Alt, and Command, Meta and Super become Super. Modifiers come out in a
// fixed order whatever order they were written in, so "Alt+Ctrl+Command+x" gives
// "<Ctrl><Alt><Super>x". Letters are lowered, and named keys take GTK's names: Enter is Return,
// Esc is Escape, PageDown is Page_Down, "," is comma.
TEST(Accelerator, TranslatesWhatUsersWrite) {
    // In "Ctrl++" the "+" after the separator is read as the plus key, the same result as
    // "Ctrl+Plus".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+Shift+K", "<Ctrl><Shift>k"},
        {"CmdOrCtrl+Alt+P", "<Ctrl><Alt>p"},
        {"Alt+F4", "<Alt>F4"},
        {"Super+Space", "<Super>space"},
        {"ctrl+shift+1", "<Ctrl><Shift>1"},
        {"Alt+Ctrl+Command+x", "<Ctrl><Alt><Super>x"},
        {"Control+Option+Enter", "<Ctrl><Alt>Return"},
        {"Ctrl++", "<Ctrl>plus"},
        {"Ctrl+Plus", "<Ctrl>plus"},
        {"Shift+F12", "<Shift>F12"},
        {"Meta+Esc", "<Super>Escape"},
        {"Ctrl+PageDown", "<Ctrl>Page_Down"},
        {"Ctrl+,", "<Ctrl>comma"},
        {"F5", "F5"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto accelerator = to_gtk_accelerator(text);
        // ASSERT_TRUE returns from the whole test body, so the first text that cannot be read ends
        // the test and prints its error.
        ASSERT_TRUE(accelerator.has_value()) << accelerator.error();
        EXPECT_EQ(*accelerator, expected);
    }
}

// In the portal notation modifiers are upper-case words joined by "+", and Super is written LOGO.
// They follow the fixed order CTRL, ALT, SHIFT, LOGO, so "Shift+Alt+Ctrl+Super+x" gives
// "CTRL+ALT+SHIFT+LOGO+x". Key names match the GTK ones (Return, Escape, Page_Down, plus, slash).
TEST(Accelerator, WritesThePortalTriggerNotation) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+Shift+K", "CTRL+SHIFT+k"},
        {"CmdOrCtrl+Alt+P", "CTRL+ALT+p"},
        {"Shift+Alt+Ctrl+Super+x", "CTRL+ALT+SHIFT+LOGO+x"},
        {"Meta+Esc", "LOGO+Escape"},
        {"Ctrl++", "CTRL+plus"},
        {"Alt+F4", "ALT+F4"},
        {"Control+Enter", "CTRL+Return"},
        {"Ctrl+PageDown", "CTRL+Page_Down"},
        {"Ctrl+/", "CTRL+slash"},
        {"ctrl+shift+1", "CTRL+SHIFT+1"},
        {"F12", "F12"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto trigger = to_xdg_trigger(text);
        ASSERT_TRUE(trigger.has_value()) << trigger.error();
        EXPECT_EQ(*trigger, expected);
    }
}

// Both translators must refuse each text with the same message. Any empty piece around a "+" is
// "an empty part", so "Ctrl++K" is refused even though "Ctrl++" is accepted. Spaces are not
// trimmed, so "Ctrl " is an unknown modifier. Every piece before the last must be a modifier
// ("Ctrl+K+L" blames "K"). F0, F36 and F01 are unknown keys, and so is a non-ASCII letter.
TEST(Accelerator, RefusesWhatCannotBeAKeyCombination) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "an empty part"},
        {" ", "unknown key \" \""},
        {"Ctrl+", "an empty part"},
        {"+K", "an empty part"},
        {"Ctrl++K", "an empty part"},
        {"Ctrl+Foo", "unknown key \"Foo\""},
        {"Ctrl+Shift", "no key after the modifiers"},
        {"Hyper+K", "unknown modifier \"Hyper\""},
        {"Ctrl + K", "unknown modifier \"Ctrl \""},
        {"Ctrl+F0", "unknown key \"F0\""},
        {"Ctrl+F36", "unknown key \"F36\""},
        {"Ctrl+F01", "unknown key \"F01\""},
        {"Ctrl+K+L", "unknown modifier \"K\""},
        {"Ctrl+é", "unknown key \"é\""},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        // The full message quotes the text as given before the reason, for example: cannot read
        // the accelerator "Ctrl+Foo": unknown key "Foo".
        const std::string expected =
            "cannot read the accelerator \"" + std::string(text) + "\": " + std::string(reason);
        const auto accelerator = to_gtk_accelerator(text);
        // The streamed *accelerator is evaluated only when the assertion fails, that is when a
        // value exists, so the dereference is valid.
        ASSERT_FALSE(accelerator.has_value()) << *accelerator;
        EXPECT_EQ(accelerator.error(), expected);
        const auto trigger = to_xdg_trigger(text);
        ASSERT_FALSE(trigger.has_value()) << *trigger;
        EXPECT_EQ(trigger.error(), expected);
    }
}

} // namespace
} // namespace tolvex::shell
