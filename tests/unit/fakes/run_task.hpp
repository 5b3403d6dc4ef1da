// Runs a task on the task runtime's workers and waits for its end, as a test's main thread would.
#pragma once

#include "shell/runtime/task_runtime.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace tolvex::testing {

/// The task's result, or nullopt when it has not ended within 30 s.
template <typename T> std::optional<T> run_to_end(shell::Task<T> task) {
    auto result = std::make_shared<std::promise<T>>();
    auto ended = result->get_future();
    shell::spawn(
        [](shell::Task<T> body, std::shared_ptr<std::promise<T>> out) -> shell::Task<void> {
            out->set_value(co_await body);
        }(std::move(task), result));
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return std::nullopt;
    }
    return ended.get();
}

} // namespace tolvex::testing
