// Downloads that WebKit starts by itself, outside the program's download commands.
#pragma once

#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

/// Main thread, after receive_page_files: every download of `context` (a server's attachment, a
/// link the page scripts left alone) lands in the user's download folder under the first free
/// name, never over an existing file. A download of a blob or data address whose bytes the page
/// scripts handed over for the same click is cancelled instead: the click leaves one copy.
void keep_downloads_on_free_names(WebKitWebContext* context);

/// Main thread, before `view` loads: a click that navigates to a blob or data address waits until
/// the page scripts' handover of that address has ended (a navigation stops the page's loads).
void hold_navigations_to_page_files(WebKitWebView* view);

/// Main thread, at the program's end: every download on a free name that is still under way is
/// cancelled, and what it wrote is removed at once, without waiting for the web engine, which may
/// be gone before it would.
void cut_off_unfinished_downloads();

} // namespace tolvex::shell::gtk
