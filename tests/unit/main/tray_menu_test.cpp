// The tray's menu: the three items, their ids and titles, in order.
#include "main/tray_menu.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(TrayMenu, ShowHideQuitInThatOrder) {
    const shell::Tray tray = build_tray();
    ASSERT_EQ(tray.menu.size(), 3U);
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"show_app", "Show"}, {"hide_app", "Hide"}, {"quit", "Quit"}};
    for (std::size_t i = 0; i < tray.menu.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tray.menu[i].id, expected[i].first);
        EXPECT_EQ(tray.menu[i].title, expected[i].second);
    }
}

} // namespace
} // namespace tolvex
