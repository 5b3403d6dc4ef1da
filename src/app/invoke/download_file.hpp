// The download_file command body: fetches an address and saves the body in the download folder.
#pragma once

#include "app/invoke/download_outcome.hpp"
#include "app/invoke/download_params.hpp"
#include "shell/app.hpp"
#include "shell/runtime/task_runtime.hpp"

#include <memory>

namespace tolvex::app::invoke {

/// Shows the start message, GETs `params.url` with the main window's session read fresh (its
/// cookies and user agent, shell/request_session.hpp) and streams the body into a hidden file in
/// the download folder, which appears under the first free name for `params.filename` only once
/// complete; then shows the success or failure message. Failure texts: "Network Error: …" for the
/// client, "HTTP error: 404 Not Found" for a status of 400 or more and "HTTP error: 204 No Content
/// (the answer holds no file)" for the answers that hold no whole document, the URL parser's text,
/// the session's read failure, "… (os error N)" for the system. Nothing is left behind on failure.
/// Runs on worker threads; suspends while it waits.
[[nodiscard]] shell::Task<CommandOutcome> download_file_task(std::shared_ptr<shell::AppHandle> app,
                                                             DownloadFileParams params);

} // namespace tolvex::app::invoke
