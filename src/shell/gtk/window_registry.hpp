// The live windows by label, shared with command tasks as the application handle.
#pragma once

#include "shell/app.hpp"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class WebWindow;

/// Windows from build until their GTK window is destroyed. Lookups may come from any thread;
/// changes come from the main thread.
class WindowRegistry final : public AppHandle {
public:
    [[nodiscard]] std::shared_ptr<WindowHandle> get_window(std::string_view label) override;

    [[nodiscard]] std::shared_ptr<WebWindow> find(std::string_view label);
    /// The window that shows `view`, or null. Main thread.
    [[nodiscard]] std::shared_ptr<WebWindow> find_view(const WebKitWebView* view);
    [[nodiscard]] bool empty();
    void add(std::shared_ptr<WebWindow> window);
    /// Removes `window`; returns whether any window is left.
    bool remove(const WebWindow& window);
    /// Empties the registry, handing its windows to the caller.
    [[nodiscard]] std::vector<std::shared_ptr<WebWindow>> take_all();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<WebWindow>> m_windows;
};

} // namespace tolvex::shell::gtk
