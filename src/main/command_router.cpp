// The page command router and the two command tasks it starts on the async runtime.
#include "main/command_router.hpp"

#include "app/invoke/download_file.hpp"
#include "app/invoke/download_file_by_binary.hpp"
#include "app/invoke/download_params.hpp"
#include "shell/bridge/command_args.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace tolvex {
namespace {

// One routing entry: the command name the page sends and the coroutine that serves it; every task
// takes the call by value, so it owns the reply and the app handle.
struct CommandRow {
    std::string_view name;
    shell::Task<void> (*task)(shell::CommandCall);
};

// dispatch_page_command scans these rows in order with an exact match; a new command needs a row
// here with a task of the same signature.
constexpr std::array<CommandRow, 2> command_table{{
    {"download_file_by_binary", &run_download_binary_command},
    {"download_file", &run_download_file_command},
}};

// The shell's argument extraction; an unreadable `params` is answered here, and the task ends.
template <typename Params>
std::optional<Params> take_params(shell::CommandCall& call, std::string_view command,
                                  Result<Params, json::Error> (*reader)(json::Reader&)) {
    auto params = shell::read_command_arg(call.args.view(), "params", command, reader);
    if (!params) {
        // No body will run, so the task gives up its hold on the app before it refuses the call.
        call.app.reset();
        call.reply->reject(std::move(params).error());
        return std::nullopt;
    }
    return std::move(*params);
}

// A body that stopped without an outcome leaves the call unanswered.
void answer(shell::Reply& reply, app::invoke::CommandOutcome outcome) {
    if (!outcome) {
        return;
    }
    // A successful body resolves the call with null; a failed one rejects it with the body's text.
    if (*outcome) {
        reply.resolve_null();
    } else {
        reply.reject(std::move(*outcome).error());
    }
}

} // namespace

void dispatch_page_command(shell::CommandCall call) {
    for (const CommandRow& row : command_table) {
        if (call.name == row.name) {
            // The call now belongs to the task, so the loop must stop here.
            shell::spawn(row.task(std::move(call)));
            return;
        }
    }
    call.reply->reject("command " + call.name + " not found");
}

shell::Task<void> run_download_file_command(shell::CommandCall call) {
    auto params = take_params(call, "download_file", &app::invoke::read_download_file_params);
    if (params) {
        answer(*call.reply,
               co_await app::invoke::download_file_task(std::move(call.app), std::move(*params)));
    }
}

shell::Task<void> run_download_binary_command(shell::CommandCall call) {
    auto params =
        take_params(call, "download_file_by_binary", &app::invoke::read_binary_download_params);
    if (params) {
        // The binary body has no suspension point and runs in one go on the worker thread running
        // this task; the co_return below keeps the function a coroutine.
        answer(*call.reply, app::invoke::download_file_by_binary_task(call.app, *params));
    }
    co_return;
}

} // namespace tolvex
