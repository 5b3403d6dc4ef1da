// Toasts in the main window: the download messages as welkToast calls.
#include "app/invoke/toast.hpp"

#include <string>

namespace tolvex::app::invoke {

Result<void> eval_toast_script(shell::WindowHandle& window, std::string_view text) {
    // The engine refuses some completion values of a script (DOM nodes, functions, promises); a
    // page's welkToast may return one, so the script ends with a plain undefined.
    return window.eval(util::toast_script(text) + "undefined");
}

Result<void> show_download_message(shell::WindowHandle& window, util::DownloadMessage kind) {
    return eval_toast_script(window, util::localized_download_text(kind));
}

} // namespace tolvex::app::invoke
