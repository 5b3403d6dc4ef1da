// What happens when the X server goes away under the running program.
#pragma once

namespace tolvex::shell::gtk {

class Application;

/// From now on a lost X connection calls `app.display_lost()` instead of GDK's silent exit; null
/// gives GDK's handling back. Main thread; a no-op on other displays than X11.
void on_display_loss_call(Application* app);

} // namespace tolvex::shell::gtk
