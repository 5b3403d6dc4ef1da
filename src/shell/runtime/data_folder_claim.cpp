// The data folder's lock (flock on the folder itself, so nothing is written into it, and it goes
// with the process however that ends), the socket beside it in the runtime folder, and the request
// of a later start.
#include "shell/runtime/data_folder_claim.hpp"

#include "util/os_error.hpp"
#include "util/private_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace tolvex::shell {
namespace {

using Clock = std::chrono::steady_clock;

/// How often a later start looks again while the holder is between its lock and its socket, or
/// on its way out.
constexpr std::chrono::milliseconds retry_interval{50};
// The first word of every request line; read_later_start_request rejects anything that does not
// begin with it.
constexpr std::string_view request_word = "show";

// Named after the folder's identity, not its path, so that every spelling of the path (links
// included) meets the same program.
std::string socket_name(const struct stat& folder) {
    // "instance-" plus two 16-digit hex numbers and a dash comes to at most 42 characters with the
    // terminator, so 64 bytes always holds the name.
    char name[64];
    std::snprintf(name, sizeof name, "instance-%llx-%llx",
                  static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    return name;
}

// Fails rather than truncates: sun_path needs room for the terminating NUL, which the
// value-initialised address already provides after the copy.
Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return unexpected("the socket path " + path + " is too long");
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    return address;
}

// Non-blocking, so that ask_to_show waits only in poll, against its deadline; close-on-exec keeps
// the socket out of child processes.
Result<util::UniqueFd> new_socket() {
    util::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return unexpected("cannot make a socket: " + util::os_error_text(errno));
    }
    return fd;
}

// The address is checked before any socket is made, and the old file is removed before bind, which
// would otherwise fail on the existing name.
Result<util::UniqueFd> listen_at(const std::string& path) {
    auto address = socket_address(path);
    if (!address) {
        return unexpected(std::move(address).error());
    }
    auto fd = new_socket();
    if (!fd) {
        return fd;
    }
    // Only the lock's holder comes here: a file in the place is one that a killed program left.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return unexpected("cannot remove " + path + ": " + util::os_error_text(errno));
    }
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(fd->get(), SOMAXCONN) != 0) {
        return unexpected("cannot listen on " + path + ": " + util::os_error_text(errno));
    }
    return fd;
}

// Any failure to listen still keeps the lock: the claim then has no listener and an empty path, so
// stop_listening removes no file. The path is set only once the runtime folder exists.
DataFolderClaim hold(util::UniqueFd lock, const Result<std::string>& socket_folder,
                     const std::string& name) {
    std::string path;
    auto listener = [&]() -> Result<util::UniqueFd> {
        if (!socket_folder) {
            return unexpected("no runtime folder: " + socket_folder.error());
        }
        if (auto made = util::make_private_folder(*socket_folder); !made) {
            return unexpected(std::move(made).error());
        }
        path = *socket_folder + "/" + name;
        return listen_at(path);
    }();
    if (!listener) {
        std::fprintf(stderr, "tolvex: later starts of the program cannot reach it: %s\n",
                     listener.error().c_str());
        return {std::move(lock), util::UniqueFd(), {}};
    }
    return {std::move(lock), std::move(*listener), std::move(path)};
}

// For example 1500 ms gives "1.5 s", used in the timeout message.
std::string seconds_text(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(wait).count());
    return text;
}

// Sends `request` to the program listening at `path` and waits until `deadline` for its answer.
Result<void> ask_to_show(const std::string& path, std::string_view request,
                         Clock::time_point deadline, std::chrono::milliseconds patience) {
    auto address = socket_address(path);
    if (!address) {
        return unexpected(std::move(address).error());
    }
    auto fd = new_socket();
    if (!fd) {
        return unexpected(std::move(fd).error());
    }
    if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return unexpected("cannot connect to " + path + ": " + util::os_error_text(errno));
    }
    // One small write into an empty socket buffer goes whole or not at all.
    if (::send(fd->get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return unexpected("cannot send to " + path + ": " + util::os_error_text(errno));
    }
    std::string answer;
    for (;;) {
        // Rounded up, so that 0.3 ms left becomes a 1 ms poll instead of a zero timeout that would
        // end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{fd->get(), POLLIN, 0};
        // With no time left, poll is skipped and n is 0, which is reported as no answer.
        const int n = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return unexpected("it did not answer within " + seconds_text(patience));
        }
        char chunk[64];
        const ssize_t got = ::read(fd->get(), chunk, sizeof chunk);
        // EAGAIN can follow a wake-up with nothing to read on the non-blocking socket; the loop
        // polls again with the time still left.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return unexpected(std::string("it closed the connection without answering"));
        }
        answer.append(chunk, static_cast<std::size_t>(got));
        // Reading stops at the first line feed or once more than the six bytes of "shown\n" have
        // arrived; only an exact match succeeds, so "shown\nx" in one chunk fails.
        if (answer.find('\n') != std::string::npos || answer.size() > later_start_answer.size()) {
            if (answer == later_start_answer) {
                return {};
            }
            return unexpected(std::string("its answer is not one of this program's"));
        }
    }
}

} // namespace

// XDG_ACTIVATION_TOKEN is tried first; an unset or empty variable moves on to DESKTOP_STARTUP_ID.
LaterStart this_start() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        LaterStart start{value};
        // A token that does not come back unchanged from its own request line (a line feed in it,
        // or too long) is dropped entirely, without trying the other variable.
        if (read_later_start_request(later_start_request(start)) != start) {
            return {};
        }
        return start;
    }
    return {};
}

// A token "abc" gives "show abc\n"; no token gives "show\n".
std::string later_start_request(const LaterStart& start) {
    std::string line(request_word);
    if (!start.activation_token.empty()) {
        line += ' ';
        line += start.activation_token;
    }
    return line + '\n';
}

// The 4096-byte limit counts the line feed, and the line must end with one.
std::optional<LaterStart> read_later_start_request(std::string_view received) {
    if (received.size() > max_later_start_request || !received.ends_with('\n') ||
        !received.starts_with(request_word)) {
        return std::nullopt;
    }
    std::string_view rest = received.substr(request_word.size());
    rest.remove_suffix(1);
    if (rest.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    if (rest.empty()) {
        return LaterStart{};
    }
    // After "show" there must be a space and a non-empty token: "showx\n" and "show \n" are
    // refused. Further spaces stay part of the token.
    if (!rest.starts_with(' ') || rest.size() == 1) {
        return std::nullopt;
    }
    return LaterStart{std::string(rest.substr(1))};
}

DataFolderClaim::DataFolderClaim(util::UniqueFd lock, util::UniqueFd listener,
                                 std::string socket_path)
    : m_lock(std::move(lock)), m_listener(std::move(listener)),
      m_socket_path(std::move(socket_path)) {
}

// Members are destroyed after this body, so the socket file is removed while the lock is still
// held.
DataFolderClaim::~DataFolderClaim() {
    stop_listening();
}

// The source's path is emptied, so it has nothing left to remove.
DataFolderClaim::DataFolderClaim(DataFolderClaim&& other) noexcept
    : m_lock(std::move(other.m_lock)), m_listener(std::move(other.m_listener)),
      m_socket_path(std::exchange(other.m_socket_path, {})) {
}

// The current socket and its file are given up before the other claim's are taken over.
DataFolderClaim& DataFolderClaim::operator=(DataFolderClaim&& other) noexcept {
    if (this != &other) {
        stop_listening();
        m_lock = std::move(other.m_lock);
        m_listener = std::move(other.m_listener);
        m_socket_path = std::exchange(other.m_socket_path, {});
    }
    return *this;
}

void DataFolderClaim::stop_listening() noexcept {
    // A claim that never listened or was moved from has no valid listener and removes nothing.
    if (m_listener.valid()) {
        m_listener.reset();
        // Still under the lock, so the file is this program's own.
        ::unlink(m_socket_path.c_str());
    }
}

Result<std::optional<DataFolderClaim>> claim_data_folder(const std::string& data_dir,
                                                         const Result<std::string>& socket_folder,
                                                         const LaterStart& start,
                                                         std::chrono::milliseconds patience) {
    // The folder is opened both to read its identity for the socket name and to carry the lock.
    util::UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat identity {};
    if (!folder.valid() || ::fstat(folder.get(), &identity) != 0) {
        return unexpected("cannot open " + data_dir + ": " + util::os_error_text(errno));
    }
    const std::string name = socket_name(identity);
    const std::string request = later_start_request(start);
    // One deadline covers every attempt, including the waits inside ask_to_show, so the whole call
    // takes about `patience` at most.
    const auto deadline = Clock::now() + patience;
    for (;;) {
        // Non-blocking exclusive lock: success means no other process holds the folder.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
            return std::optional(hold(std::move(folder), socket_folder, name));
        }
        // EINTR is treated like a held lock and tried again.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: the program runs as it did before it had one, and
            // listens for nobody, since nothing makes the socket its own.
            std::fprintf(stderr, "tolvex: cannot lock the data folder %s: %s\n", data_dir.c_str(),
                         util::os_error_text(errno).c_str());
            // A claim with neither lock nor listener; the caller runs as the only program.
            return std::optional<DataFolderClaim>(std::in_place, util::UniqueFd(), util::UniqueFd(),
                                                  std::string());
        }
        // The holder may not be listening yet or may be on its way out; each failure is kept so
        // that the last reason is the one reported at the deadline.
        std::string reason;
        if (!socket_folder) {
            reason = "no runtime folder to reach it in: " + socket_folder.error();
        } else if (auto asked =
                       ask_to_show(*socket_folder + "/" + name, request, deadline, patience)) {
            // An empty optional tells the caller that the running program showed its window and
            // this start has nothing more to do.
            return std::optional<DataFolderClaim>();
        } else {
            reason = std::move(asked).error();
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return unexpected(std::move(reason));
        }
        // Never sleeps past the deadline: with 20 ms left it sleeps 20 ms, not 50.
        std::this_thread::sleep_for(std::min<Clock::duration>(retry_interval, left));
    }
}

} // namespace tolvex::shell
