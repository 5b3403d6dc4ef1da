// The program's handler of a later start on the same data folder: the running program shows its
// window.
#pragma once

#include "shell/builder.hpp"
#include "shell/runtime/data_folder_claim.hpp"

namespace tolvex {

/// Shows the main window and gives it the focus with the later start's activation token; does
/// nothing once the main window is gone (the program is ending). Main thread. Raises FatalFailure
/// with the shell's error when the window cannot be shown.
void on_later_start(shell::App& app, const shell::LaterStart& start);

} // namespace tolvex
