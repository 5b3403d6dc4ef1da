// The windows of a fake application, known by their label; what both fakes of the shell share.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvex::testing {

/// Windows of type W by label. Any thread: command tasks look windows up from worker threads.
template <typename W> class LabelledWindows {
public:
    /// Adds `window` under its label, in place of one with the same label, and gives it back.
    std::shared_ptr<W> add(std::shared_ptr<W> window) {
        const std::lock_guard lock(m_mutex);
        m_windows[window->label()] = window;
        return window;
    }

    /// Forgets the window with this label, as when it has been destroyed.
    void remove(std::string_view label) {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_windows.find(label); found != m_windows.end()) {
            m_windows.erase(found);
        }
    }

    /// The window with this label, or null.
    [[nodiscard]] std::shared_ptr<W> find(std::string_view label) const {
        const std::lock_guard lock(m_mutex);
        const auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<W>, std::less<>> m_windows;
};

} // namespace tolvex::testing
