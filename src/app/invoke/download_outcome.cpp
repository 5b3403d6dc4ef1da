// Ending a download command: the result message, then the outcome for the page.
#include "app/invoke/download_outcome.hpp"

#include "app/invoke/toast.hpp"

namespace tolvex::app::invoke {

CommandOutcome report_download(shell::WindowHandle& window, Result<void> saved) {
    const auto kind = saved ? util::DownloadMessage::success : util::DownloadMessage::failure;
    if (!show_download_message(window, kind)) {
        return std::nullopt;
    }
    return saved;
}

} // namespace tolvex::app::invoke
