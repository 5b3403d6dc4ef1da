// Preloaded into the program to stand for a download folder on a file system without unnamed
// temporary files (vfat, many NFS and FUSE mounts): every open with O_TMPFILE fails as vfat's does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

// These pointer types match the variadic open and openat. They hold the next definitions, which
// dlsym finds with RTLD_NEXT.
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

// O_TMPFILE is made of several bits and includes O_DIRECTORY's bit, so every bit must be set. A
// plain O_DIRECTORY open does not match.
static int is_tmpfile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode argument is only passed with O_CREAT or O_TMPFILE, and reading it with va_arg otherwise
// would be undefined. When absent, 0 is forwarded, which the real call ignores without those
// flags.
static mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || is_tmpfile(flags) ? va_arg(args, mode_t) : 0;
}

// The preloaded library defines functions under the same names as the C library's, so the
// program's calls reach these first. Each call with O_TMPFILE fails with EOPNOTSUPP before the
// real function is looked up. Every other call is passed on with its mode. Each wrapper stores the
// next definition in its own static, which is set on the first call.
#define WRAP_OPEN(name)                                                                            \
    int name(const char* path, int flags, ...) {                                                   \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_of(flags, args);                                                  \
        va_end(args);                                                                              \
        if (is_tmpfile(flags)) {                                                                   \
            errno = EOPNOTSUPP;                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        static open_fn next;                                                                       \
        if (!next) {                                                                               \
            next = (open_fn)dlsym(RTLD_NEXT, #name);                                               \
        }                                                                                          \
        return next(path, flags, mode);                                                            \
    }

// This is the same wrapper for the variants that take a directory descriptor. The descriptor is
// forwarded unchanged.
#define WRAP_OPENAT(name)                                                                          \
    int name(int dir, const char* path, int flags, ...) {                                          \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_of(flags, args);                                                  \
        va_end(args);                                                                              \
        if (is_tmpfile(flags)) {                                                                   \
            errno = EOPNOTSUPP;                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        static openat_fn next;                                                                     \
        if (!next) {                                                                               \
            next = (openat_fn)dlsym(RTLD_NEXT, #name);                                             \
        }                                                                                          \
        return next(dir, path, flags, mode);                                                       \
    }

// The 64 names are wrapped too, because a build with large file support may call open64 and
// openat64 instead.
WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
