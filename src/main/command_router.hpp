// The page command router: the program's command handler and the two command tasks it starts.
#pragma once

#include "shell/bridge/command.hpp"
#include "shell/runtime/task_runtime.hpp"

namespace tolvex {

/// The shell's command handler. Starts the task of `download_file` or `download_file_by_binary`
/// (names compared byte for byte) on the task runtime and returns at once; any other name is
/// refused on the spot with "command NAME not found". Main thread.
void dispatch_page_command(shell::CommandCall call);

/// Reads `params` as a DownloadFileParams, runs download_file_task and answers the call with null
/// or the failure text; an unreadable `params` is answered with the shell's text and runs no body.
[[nodiscard]] shell::Task<void> run_download_file_command(shell::CommandCall call);

/// The same for BinaryDownloadParams and download_file_by_binary_task.
[[nodiscard]] shell::Task<void> run_download_binary_command(shell::CommandCall call);

} // namespace tolvex
