// Hidden staged files, for folders whose file system has no unnamed files: each is locked while its
// program writes it, so that one left by a program that was killed can be told apart and removed.
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::util {

/// A hidden staged file: its descriptor, open for writing, and its path.
struct HiddenStagedFile {
    int fd;
    std::string path;
};

/// Creates a new, empty file ".tolvex-<16 hex digits>.part" (mode 0644 less the umask) in `folder`
/// and locks it for as long as the descriptor stays open (the lock goes with the process, however
/// it ends). Errors are os_error_text texts. Any thread.
[[nodiscard]] Result<HiddenStagedFile> create_hidden_staged_file(std::string_view folder);

/// Removes the hidden staged files in `folder` that no open descriptor locks: those of programs
/// that ended before they published them. Only regular files named exactly as
/// create_hidden_staged_file names them are touched; an entry that cannot be checked is left as it
/// is. Any thread.
void remove_abandoned_staged_files(std::string_view folder) noexcept;

} // namespace tolvex::util
