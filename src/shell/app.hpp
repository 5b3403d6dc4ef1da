// The shell's application and window handles in the program's own words; no GTK or WebKit here.
#pragma once

#include "util/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace tolvex::shell {

class RequestSessionCompletion; // shell/request_session.hpp

/// A window of the running application, known by its label. Handles may be held and used on any
/// thread; operations that touch the window itself say on which thread they may be called.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;

    /// The window's label, e.g. "welk".
    [[nodiscard]] virtual const std::string& label() const = 0;

    /// Any thread: queues `script` for evaluation in the window's current page. Evaluations run on
    /// the main thread in the order in which they were posted. Fails once the event loop has ended.
    [[nodiscard]] virtual Result<void> eval(std::string script) = 0;

    /// Any thread: reads, fresh from the web view's store, what a request that the window's
    /// current page starts carries (RequestSession); `completion` runs once, on the main thread.
    /// Fails once the event loop has ended; a read under way then is dropped, and `completion`
    /// never runs (the program is closing).
    [[nodiscard]] virtual Result<void> read_session(RequestSessionCompletion& completion) = 0;
};

/// The running application. Any thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    /// The window with this label, or null when there is none (the program is closing).
    [[nodiscard]] virtual std::shared_ptr<WindowHandle> get_window(std::string_view label) = 0;
};

} // namespace tolvex::shell
