// Toggling asks the window only for its visibility, so a covered or unfocused window is hidden, not
// raised.
#include "app/window/toggle_main_window.hpp"

#include "util/fatal.hpp"

#include <source_location>

namespace tolvex::app {
namespace {

void or_fail(const Result<void>& done,
             std::source_location where = std::source_location::current()) {
    if (!done) {
        raise_fatal(done.error(), where);
    }
}

} // namespace

void toggle_main_window(shell::Window& window) {
    auto visible = window.is_visible();
    if (!visible) {
        raise_fatal(visible.error());
    }
    if (*visible) {
        or_fail(window.hide());
        return;
    }
    or_fail(window.show());
    or_fail(window.set_focus());
}

} // namespace tolvex::app
