// The _NET_WM_STATE client message that asks the window manager to change a window's state. Kept
// apart: Xlib's macros clash with C++ names.
#include "shell/gtk/x11_requests.hpp"

#include <gdk/gdkx.h>

namespace tolvex::shell::gtk {

bool request_unminimize_without_focus(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // No request without a realized GDK window on an X11 display, for example under Wayland.
    if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
        return false;
    }
    GdkDisplay* display = gdk_window_get_display(native);
    XClientMessageEvent request{};
    request.type = ClientMessage;
    request.window = GDK_WINDOW_XID(native);
    request.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
    request.format = 32;
    // In a _NET_WM_STATE message l[0] is the action (0 removes), l[1] and l[2] the states, and
    // l[3] the source (1 marks an application).
    constexpr long remove = 0;
    constexpr long from_an_application = 1;
    request.data.l[0] = remove;
    request.data.l[1] =
        static_cast<long>(gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_HIDDEN"));
    // l[2] stays zero, so only the hidden state is named.
    request.data.l[3] = from_an_application;
    XEvent event{};
    event.xclient = request;
    Display* x_display = GDK_DISPLAY_XDISPLAY(display);
    // Sent to the root window with the substructure masks, where the window manager takes such
    // state requests.
    XSendEvent(x_display, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(native))),
               False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Flushed now rather than at GDK's next flush.
    XFlush(x_display);
    // True only means the request went out.
    return true;
}

} // namespace tolvex::shell::gtk
