// Label lookup of the application's windows under one lock.
#include "shell/gtk/window_registry.hpp"

#include "shell/gtk/web_window.hpp"

#include <algorithm>

namespace tolvex::shell::gtk {

// Hands out the registry's WebWindow as a WindowHandle, so a lookup by label from any thread goes
// through the same lock and search as find.
std::shared_ptr<WindowHandle> WindowRegistry::get_window(std::string_view label) {
    return find(label);
}

std::shared_ptr<WebWindow> WindowRegistry::find(std::string_view label) {
    const std::lock_guard lock(m_mutex);
    // Linear search under the lock: with two windows of one label the one added first is found,
    // and an unknown label gives null.
    const auto found =
        std::find_if(m_windows.begin(), m_windows.end(),
                     [label](const auto& window) { return window->label() == label; });
    return found == m_windows.end() ? nullptr : *found;
}

std::shared_ptr<WebWindow> WindowRegistry::find_view(const WebKitWebView* view) {
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_windows.begin(), m_windows.end(), [view](const auto& window) {
        // A null view matches nothing, so a null argument never finds a window whose view is
        // already gone.
        return view != nullptr && window->view() == view;
    });
    return found == m_windows.end() ? nullptr : *found;
}

bool WindowRegistry::empty() {
    const std::lock_guard lock(m_mutex);
    return m_windows.empty();
}

void WindowRegistry::add(std::shared_ptr<WebWindow> window) {
    const std::lock_guard lock(m_mutex);
    m_windows.push_back(std::move(window));
}

bool WindowRegistry::remove(const WebWindow& window) {
    // Declared before the guard, so it is destroyed after the unlock: if the registry held the
    // last reference, the WebWindow's destructor runs outside the mutex.
    std::shared_ptr<WebWindow> removed; // released after the lock
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [&window](const auto& held) { return held.get() == &window; });
    if (found != m_windows.end()) {
        removed = std::move(*found);
        m_windows.erase(found);
    }
    // Answers whether windows remain even when `window` was not in the registry.
    return !m_windows.empty();
}

std::vector<std::shared_ptr<WebWindow>> WindowRegistry::take_all() {
    const std::lock_guard lock(m_mutex);
    // The registry is left empty; a later add starts a new list.
    return std::exchange(m_windows, {});
}

} // namespace tolvex::shell::gtk
