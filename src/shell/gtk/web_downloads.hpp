// Downloads that WebKit starts by itself, outside the program's download commands.
#pragma once

#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

/// Main thread, after receive_page_files: every download of `context` (a server's attachment, a
/// link the page scripts left alone) lands in the user's download folder under the first free
/// name, never over an existing file. A download of a blob or data address whose bytes the page
/// scripts handed over for the same click is cancelled instead: the click leaves one copy.
void keep_downloads_on_free_names(WebKitWebContext* context);

} // namespace tolvex::shell::gtk
