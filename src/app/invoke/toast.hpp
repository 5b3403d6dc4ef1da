// Toasts on the main window: the host side of the page's welkToast.
#pragma once

#include "shell/app.hpp"
#include "util/download/download_message.hpp"
#include "util/result.hpp"

#include <string_view>

namespace tolvex::app::invoke {

/// Posts welkToast("text"); to `window`'s page, where it runs on the main thread after what was
/// posted before. Does not wait for the page. Fails only when the event loop no longer takes posts.
/// Any thread.
[[nodiscard]] Result<void> eval_toast_script(shell::WindowHandle& window, std::string_view text);

/// Shows the download message of `kind` in the language that LANG chooses; fails as
/// eval_toast_script.
[[nodiscard]] Result<void> show_download_message(shell::WindowHandle& window,
                                                 util::DownloadMessage kind);

} // namespace tolvex::app::invoke
