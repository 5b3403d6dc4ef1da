// Renderer choice: machines with a GPU keep WebKit's defaults.
#include "shell/gtk/renderer.hpp"

#include <cstdlib>
#include <glob.h>

namespace tolvex::shell::gtk {
namespace {

bool has_render_node() {
    glob_t found{};
    const bool any =
        glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

} // namespace

void choose_renderer() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") == nullptr && !has_render_node()) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

} // namespace tolvex::shell::gtk
