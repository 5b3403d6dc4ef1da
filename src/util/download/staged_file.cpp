// A download's file while it is written, published under a free name without replacing anything.
#include "util/download/staged_file.hpp"

#include "util/download/free_name.hpp"
#include "util/download/hidden_staged_file.hpp"
#include "util/os_error.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tolvex::util {
namespace {

Unexpected<std::string> os_failure(int code) {
    return unexpected(os_error_text(code));
}

// A no-replace rename; file systems without RENAME_NOREPLACE get link + unlink, which also never
// replaces an entry. Returns 0 or the error number (EEXIST: the name is taken).
int move_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

} // namespace

Result<StagedFile> StagedFile::create(std::string_view folder) {
    const std::string directory(folder);
    const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        return StagedFile(unnamed, {});
    }
    // File systems without unnamed files say so in one of these ways; every other error is the
    // folder's own and is reported as it is.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return os_failure(errno);
    }
    // Only here can a program that was killed have left a staged file behind.
    remove_abandoned_staged_files(directory);
    auto hidden = create_hidden_staged_file(directory);
    if (!hidden) {
        return unexpected(std::move(hidden).error());
    }
    return StagedFile(hidden->fd, std::move(hidden->path));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_hidden_path(std::exchange(other.m_hidden_path, {})) {
}

StagedFile::~StagedFile() {
    discard();
}

// The name goes before the descriptor, and with it the lock, so that no sweep finds it unlocked.
void StagedFile::discard() noexcept {
    if (!m_hidden_path.empty()) {
        ::unlink(m_hidden_path.c_str());
        m_hidden_path.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Gives the file the name `target` unless that name is taken. Returns 0 or the error number
// (EEXIST: the name is taken).
int StagedFile::link_as(const std::string& target) const {
    if (!m_hidden_path.empty()) {
        return move_without_replacing(m_hidden_path, target);
    }
    // An unnamed file gets its first name through its descriptor's entry in /proc; link never
    // replaces an existing entry.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

Result<void> StagedFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_failure(errno);
        }
        if (written == 0) {
            return os_failure(ENOSPC);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> StagedFile::publish(const std::string& placed_path) {
    if (placed_path.find('\0') != std::string::npos) {
        return os_failure(EINVAL);
    }
    std::string target = next_free_download_path(placed_path);
    for (;;) {
        const int error = link_as(target);
        if (error == 0) {
            break;
        }
        if (error != EEXIST) {
            return os_failure(error);
        }
        // The name was created since the search, or it is a dangling link, which the search counts
        // as free: go on from the next name.
        target = next_free_download_path(following_download_path(target));
    }
    m_hidden_path.clear();
    // A file system may report a failed write only at close: then the file is not complete.
    if (::close(std::exchange(m_fd, -1)) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return os_failure(error);
    }
    return target;
}

} // namespace tolvex::util
