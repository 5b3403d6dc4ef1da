// The shell's extraction of one named argument from a command call's argument object.
#pragma once

#include "util/json/reader.hpp"
#include "util/result.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace tolvex::shell {
namespace detail {

/// "invalid args `<key>` for command `<command>`: <reason>".
std::string command_arg_failure(std::string_view key, std::string_view command,
                                std::string_view reason);
/// Enters the argument object and stops at the value of member `key`; the failure text otherwise.
Result<void, std::string> find_command_arg(json::Reader& reader, std::string_view key,
                                           std::string_view command);
/// Reads over the rest of the argument object after the value of `key` and checks the end of the
/// text.
Result<void, std::string> finish_command_args(json::Reader& reader, std::string_view key,
                                              std::string_view command);

} // namespace detail

/// Reads the member `key` of the JSON argument object `args_json` with `reader` (other members are
/// read over). Fails with a text naming the argument, the command and the reason: the missing key,
/// the reader's complaint, or the fault of an argument text that is no well-formed object. Any
/// thread.
template <typename T>
Result<T, std::string> read_command_arg(std::string_view args_json, std::string_view key,
                                        std::string_view command,
                                        Result<T, json::Error> (*reader)(json::Reader&)) {
    json::Reader json_reader(args_json);
    if (auto found = detail::find_command_arg(json_reader, key, command); !found) {
        return unexpected(std::move(found).error());
    }
    auto value = reader(json_reader);
    if (!value) {
        return unexpected(detail::command_arg_failure(key, command, value.error().description));
    }
    if (auto rest = detail::finish_command_args(json_reader, key, command); !rest) {
        return unexpected(std::move(rest).error());
    }
    return std::move(*value);
}

} // namespace tolvex::shell
