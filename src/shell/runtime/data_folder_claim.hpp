// One program per data folder: the running program holds a lock on its data folder and listens on
// a socket in the runtime folder, through which a later start asks it to show its window.
#pragma once

#include "util/result.hpp"
#include "util/unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::shell {

class App;

/// What a later start on the same data folder asks of the running program: to show its window.
struct LaterStart {
    /// The launcher's token for the focus (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID), or
    /// empty when it gave none.
    std::string activation_token;
    bool operator==(const LaterStart&) const = default;
};

/// The program's handler of later starts; main thread, captures nothing.
using LaterStartHandler = void (*)(App& app, const LaterStart& start);

/// A request is one line, at most this long with its line feed.
inline constexpr std::size_t max_later_start_request = 4096;
/// What the running program answers once it has carried a request out.
inline constexpr std::string_view later_start_answer = "shown\n";

/// This process's own start as a later start would hand it over: its launcher's token, dropped
/// when it could not travel in one request line. Any thread.
[[nodiscard]] LaterStart this_start();

/// The request line for `start`: "show", a space and the token when there is one, a line feed.
[[nodiscard]] std::string later_start_request(const LaterStart& start);
/// Reads what a later start sent: exactly one request line, or nothing for anything else.
[[nodiscard]] std::optional<LaterStart> read_later_start_request(std::string_view received);

/// The running program's hold on its data folder: the lock, kept until this object or the process
/// ends, and the listening socket for later starts. Move-only; main thread.
class DataFolderClaim {
public:
    DataFolderClaim(util::UniqueFd lock, util::UniqueFd listener, std::string socket_path);
    ~DataFolderClaim();
    DataFolderClaim(DataFolderClaim&& other) noexcept;
    DataFolderClaim& operator=(DataFolderClaim&& other) noexcept;
    DataFolderClaim(const DataFolderClaim&) = delete;
    DataFolderClaim& operator=(const DataFolderClaim&) = delete;

    /// The listening socket, non-blocking; -1 when later starts cannot reach this program.
    [[nodiscard]] int listener() const { return m_listener.get(); }
    /// Closes the socket and removes its file, so that a later start waits for the lock instead of
    /// asking a program that no longer answers. The lock stays. Calls no GTK (a lost display).
    void stop_listening() noexcept;

private:
    util::UniqueFd m_lock;
    util::UniqueFd m_listener;
    std::string m_socket_path;
};

/// Locks `data_dir` for this process and listens in `socket_folder` (made private when missing),
/// or, while another process holds the lock, asks that one to show its window and returns nothing
/// once it has answered. A socket file that a killed program left behind is replaced. When the
/// holder neither answers nor lets go of the lock within `patience`, fails with a description of
/// what went wrong last. A program that cannot listen still runs: that is written to standard
/// error. Main thread, before the shell runs.
[[nodiscard]] Result<std::optional<DataFolderClaim>>
claim_data_folder(const std::string& data_dir, const Result<std::string>& socket_folder,
                  const LaterStart& start, std::chrono::milliseconds patience);

} // namespace tolvex::shell
