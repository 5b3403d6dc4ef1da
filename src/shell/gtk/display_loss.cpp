// Xlib's fatal I/O handler is the only word a program gets of a lost X connection; it must not
// return, and no X call may be made from it. Kept apart: Xlib's macros clash with C++ names.
#include "shell/gtk/display_loss.hpp"

#include "shell/gtk/application.hpp"

#include <gdk/gdkx.h>
#include <unistd.h>

namespace tolvex::shell::gtk {
namespace {

Application* current = nullptr;

int on_io_error(Display* /*display*/) {
    if (current != nullptr) {
        current->display_lost();
    }
    ::_exit(1);
}

} // namespace

void on_display_loss_call(Application* app) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        return;
    }
    current = app;
    XSetIOErrorHandler(&on_io_error);
}

} // namespace tolvex::shell::gtk
