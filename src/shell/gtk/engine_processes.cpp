// Children are found through /proc (every thread's list: WebKit may start them from any thread)
// and watched with waitid(WNOWAIT), which sees an ended child without reaping it, so GLib's own
// child watch still gets its status.
#include "shell/gtk/engine_processes.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace tolvex::shell::gtk {
namespace {

// The kernel keeps 15 characters of a process's name.
constexpr std::string_view network_process_name = "WebKitNetworkPr";

bool has_ended(pid_t child) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD; // reaped already, or never ours
    }
    return info.si_pid == child;
}

} // namespace

std::vector<pid_t> running_network_processes() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == network_process_name && !has_ended(child)) {
                found.push_back(child);
            }
        }
    }
    return found;
}

bool wait_for_end(const std::vector<pid_t>& processes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::ranges::all_of(processes, &has_ended)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace tolvex::shell::gtk
