// Requests to an X11 window manager that GTK has no call for.
#pragma once

#include <gtk/gtk.h>

namespace tolvex::shell::gtk {

/// Asks the window manager to take the mapped, minimized `window` out of the minimized state
/// without activating it (GTK's deiconify maps it again, which window managers take as a request
/// for the focus). Returns false, asking nothing, on other displays than X11. Main thread.
bool request_unminimize_without_focus(GtkWindow* window);

} // namespace tolvex::shell::gtk
