// The download_file_by_binary command body, and the same body for a file handed over in pieces.
#pragma once

#include "app/invoke/download_outcome.hpp"
#include "app/invoke/download_params.hpp"
#include "shell/app.hpp"
#include "shell/page_file.hpp"

#include <memory>
#include <string>

namespace tolvex::app::invoke {

/// Shows the start message, writes `params.binary` to a hidden file in the download folder that
/// appears under the first free name for `params.filename` once complete, then shows the success or
/// failure message. Failure texts: the placement's, or "… (os error N)"; nothing is left behind on
/// failure. Runs in one go on the calling worker thread.
[[nodiscard]] CommandOutcome
download_file_by_binary_task(const std::shared_ptr<shell::AppHandle>& app,
                             const BinaryDownloadParams& params);

/// The same body for bytes that arrive in pieces: the start message now, the file staged as the
/// pieces come, and at `finish` the file published with the success message, or nothing kept and
/// the failure message. A receiver destroyed unfinished keeps nothing and shows nothing more.
/// Worker threads.
[[nodiscard]] std::unique_ptr<shell::PageFileReceiver>
receive_page_file(std::shared_ptr<shell::AppHandle> app, std::string filename);

} // namespace tolvex::app::invoke
