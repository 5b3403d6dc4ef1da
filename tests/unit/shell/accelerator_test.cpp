// Accelerator texts as users write them, translated to GTK's form or refused with a reason.
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

TEST(Accelerator, TranslatesWhatUsersWrite) {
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
        ASSERT_TRUE(accelerator.has_value()) << accelerator.error();
        EXPECT_EQ(*accelerator, expected);
    }
}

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
        const auto accelerator = to_gtk_accelerator(text);
        ASSERT_FALSE(accelerator.has_value()) << *accelerator;
        EXPECT_EQ(accelerator.error(), "cannot read the accelerator \"" + std::string(text) +
                                           "\": " + std::string(reason));
    }
}

} // namespace
} // namespace tolvex::shell
