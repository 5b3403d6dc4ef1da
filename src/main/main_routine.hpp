// The main routine: reads the compiled-in documents, prepares the data directory, fills and runs
// the shell.
#pragma once

namespace tolvex {

/// Runs the program on the main thread; returns only when the shell's run comes back. Raises
/// FatalFailure on every start-up failure.
void main_routine();

} // namespace tolvex
