// A download being written: a file in the download folder that appears under its free name only
// once it is complete, so that no existing file is ever replaced and no partial file is shown.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvex::util {

/// Owns the staged file until `publish` moves it into place; destroying it unpublished removes the
/// file. Where the system can, the file has no name at all until it is published, so that not even
/// a process that is killed leaves a partial file behind; elsewhere it is a hidden file, locked
/// while it is written, and staging in such a folder first removes the hidden files that killed
/// programs left (hidden_staged_file.hpp). One thread at a time; it may move between threads.
/// Errors are os_error_text texts.
class StagedFile {
public:
    /// Creates a new, empty file (mode 0644 less the umask) in `folder`.
    [[nodiscard]] static Result<StagedFile> create(std::string_view folder);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    /// Appends all of `bytes`, continuing short writes.
    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);

    /// Closes the file and moves it, without replacing anything, to the first free name of the
    /// numbering sequence that starts at `placed_path` (a path in the same folder). Returns the
    /// final path. A path holding a NUL fails with EINVAL, as the system would for such a name.
    [[nodiscard]] Result<std::string> publish(const std::string& placed_path);

private:
    StagedFile(int fd, std::string hidden_path) : m_fd(fd), m_hidden_path(std::move(hidden_path)) {}
    [[nodiscard]] int link_as(const std::string& target) const;
    void discard() noexcept;

    int m_fd;
    std::string
        m_hidden_path; ///< the hidden file's name; empty for an unnamed file or once published
};

} // namespace tolvex::util
