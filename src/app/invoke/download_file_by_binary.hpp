// The download_file_by_binary command body: saves bytes that the page holds in the download folder.
#pragma once

#include "app/invoke/download_outcome.hpp"
#include "app/invoke/download_params.hpp"
#include "shell/app.hpp"

#include <memory>

namespace tolvex::app::invoke {

/// Shows the start message, writes `params.binary` to a hidden file in the download folder that
/// appears under the first free name for `params.filename` once complete, then shows the success or
/// failure message. Failure texts: the placement's, or "… (os error N)"; nothing is left behind on
/// failure. Runs in one go on the calling worker thread.
[[nodiscard]] CommandOutcome
download_file_by_binary_task(const std::shared_ptr<shell::AppHandle>& app,
                             const BinaryDownloadParams& params);

} // namespace tolvex::app::invoke
