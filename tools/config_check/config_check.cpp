// tolvex-config-check FILE: reads a program configuration document as the program does, before a
// build.
#include "util/config/welk_config.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr int exit_unreadable = 1;
constexpr int exit_usage = 2;
constexpr int exit_refused = 101; // the status with which the program itself would end

// The whole file, or nothing with errno set. Plain system calls: a stream reports a folder (read
// gives EISDIR) or a failing read only by throwing, or by a state that hides the cause.
std::optional<std::string> read_whole_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> content(std::in_place);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            content.reset();
            break;
        }
    }
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return content;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tolvex-config-check FILE\n"
                     "Reads a program configuration document (welk.config.json) and prints ok and "
                     "the first window entry as pages receive it.\n";
        return exit_usage;
    }
    const std::optional<std::string> document = read_whole_file(argv[1]);
    if (!document) {
        std::cerr << "tolvex-config-check: cannot read " << argv[1] << ": " << std::strerror(errno)
                  << "\n";
        return exit_unreadable;
    }
    auto config = tolvex::config::welk_config_from_json(*document);
    if (!config) {
        std::cerr << "Failed to parse welk config: " << tolvex::json::format_error(config.error())
                  << "\n";
        return exit_refused;
    }
    std::cout << "ok\n";
    if (!config->windows.empty()) {
        std::cout << tolvex::config::write_window_config_json(config->windows.front()) << "\n";
    }
    return 0;
}
