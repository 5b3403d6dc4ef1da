// Builder::run on GTK: the display first, then the application and its event loop.
#include "shell/builder.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/renderer.hpp"

#include <cstdlib>
#include <gtk/gtk.h>

namespace tolvex::shell {

Result<void> Builder::run(Context context) && {
    gtk::choose_renderer();
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char* display = std::getenv("DISPLAY");
        return unexpected(display != nullptr && *display != '\0'
                              ? "cannot open the display " + std::string(display)
                              : std::string("cannot open a display: DISPLAY is not set"));
    }
    gtk::Application app(std::move(context), std::move(m_parts));
    return app.run();
}

} // namespace tolvex::shell
