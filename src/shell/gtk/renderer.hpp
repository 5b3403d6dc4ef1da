// The choice of WebKit's renderer for the machine the program runs on.
#pragma once

namespace tolvex::shell::gtk {

/// Turns WebKit's DMA-BUF renderer off when the machine has no DRI render node (no GPU), where it
/// draws through software GL and keeps a core busy while a page sits still. A value the user set
/// for WEBKIT_DISABLE_DMABUF_RENDERER is kept. Main thread, before the first web view and other
/// threads.
void choose_renderer();

} // namespace tolvex::shell::gtk
