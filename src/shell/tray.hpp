// The tray icon's menu and the events it reports, in the program's own words.
#pragma once

#include <string>
#include <vector>

namespace tolvex::shell {

class App;

struct TrayMenuItem {
    std::string id;    ///< reported back with a click, e.g. "quit"
    std::string title; ///< shown to the user, e.g. "Quit"
};

/// The tray: one icon (the context's image) with a flat menu, items in order.
struct Tray {
    std::vector<TrayMenuItem> menu;
};

enum class TrayEventKind { menu_item_click, left_click, right_click, double_click };

struct TrayEvent {
    TrayEventKind kind;
    std::string item_id; ///< set for menu_item_click
};

/// The program's tray-event handler; main thread, captures nothing.
using TrayEventHandler = void (*)(App& app, TrayEvent event);

} // namespace tolvex::shell
