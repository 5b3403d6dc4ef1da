// The process's open-file limit, which concurrent downloads and the web engine share.
#pragma once

namespace tolvex::util {

/// Raises the soft limit on open files to the hard limit, so that the number of descriptors is
/// bounded by what the system allows the user, not by the shell's lower default. Failure leaves
/// the limit as it was. Main thread, at start, before any other thread exists.
void raise_open_file_limit() noexcept;

} // namespace tolvex::util
