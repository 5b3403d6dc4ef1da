// Hidden staged files: created locked, and swept once no live program holds them.
#include "util/download/hidden_staged_file.hpp"

#include "util/os_error.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::util {
namespace {

constexpr std::string_view name_prefix = ".tolvex-";
constexpr std::string_view name_suffix = ".part";
constexpr std::size_t name_digits = 16;

std::string hidden_name() {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device random;
    std::string name(name_prefix);
    while (name.size() < name_prefix.size() + name_digits) {
        unsigned int bits = random();
        for (int k = 0; k < 4; ++k, bits >>= 4) {
            name += hex[bits & 0xF];
        }
    }
    return name + std::string(name_suffix);
}

bool is_hidden_staged_name(std::string_view name) {
    if (name.size() != name_prefix.size() + name_digits + name_suffix.size() ||
        !name.starts_with(name_prefix) || !name.ends_with(name_suffix)) {
        return false;
    }
    const std::string_view digits = name.substr(name_prefix.size(), name_digits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An open file description lock: it belongs to the descriptor, not to the process, so it also
// keeps apart two downloads of one program, and it is gone once the descriptor is closed, which a
// killed process's descriptors are.
int try_lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// True when `name` in the folder `dir` is still the file open as `fd`.
bool still_named(int dir, const char* name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

Result<HiddenStagedFile> create_hidden_staged_file(std::string_view folder) {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    for (;;) {
        std::string path = prefix + hidden_name();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return unexpected(os_error_text(errno));
        }
        // Between the creation and the lock another program's sweep may have taken the file for a
        // leftover: then it holds the lock or has removed the name, and a new file is made. Where
        // the file system has no locks the file stays unlocked, and no sweep there can lock it
        // either.
        const int refused = try_lock(fd, F_WRLCK);
        if (refused == EAGAIN || refused == EACCES || !still_named(AT_FDCWD, path.c_str(), fd)) {
            ::close(fd);
            continue;
        }
        return HiddenStagedFile{fd, std::move(path)};
    }
}

void remove_abandoned_staged_files(std::string_view folder) noexcept {
    const std::string path(folder);
    const std::unique_ptr<DIR, DirCloser> listing(::opendir(path.c_str()));
    if (!listing) {
        return;
    }
    const int dir = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!is_hidden_staged_name(entry->d_name)) {
            continue;
        }
        // No links followed and no waiting on a pipe: only a regular file of that name counts.
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat attributes {};
        // A read lock is refused while the writer holds its lock; once it is granted, the name is
        // checked again in case another sweep removed the file and a new one took the name.
        if (::fstat(fd, &attributes) == 0 && S_ISREG(attributes.st_mode) &&
            try_lock(fd, F_RDLCK) == 0 && still_named(dir, entry->d_name, fd)) {
            ::unlinkat(dir, entry->d_name, 0);
        }
        ::close(fd);
    }
}

} // namespace tolvex::util
