// Finding a named argument in a command call's argument object, and the failure texts.
#include "shell/bridge/command_args.hpp"

#include "util/json/record.hpp"

namespace tolvex::shell::detail {
namespace {

// Steps over the members that are not `key` (reading their values over); stops before the value of
// `key` (true) or at the closing brace, not taken (false).
Result<bool, json::Error> step_to_member(json::ObjectState& object, std::string_view key) {
    // One scratch buffer serves every key; each pass takes a key and its colon, then either stops
    // at the wanted value or skips the other value whole, nested objects and arrays included.
    std::string scratch;
    for (;;) {
        auto found = json::step_to_key_text(object, scratch);
        if (!found) {
            return unexpected(std::move(found).error());
        }
        if (!*found) {
            return false;
        }
        const bool wanted = **found == key;
        if (auto colon = json::take_colon(object.reader); !colon) {
            return unexpected(std::move(colon).error());
        }
        if (wanted) {
            return true;
        }
        if (auto skipped = object.reader.skip_value(); !skipped) {
            return unexpected(std::move(skipped).error());
        }
    }
}

} // namespace

std::string command_arg_failure(std::string_view key, std::string_view command,
                                std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

Result<void, std::string> find_command_arg(json::Reader& reader, std::string_view key,
                                           std::string_view command) {
    // Every failure carries the same prefix: for key path, command read and reason trailing
    // characters the text is "invalid args `path` for command `read`: trailing characters".
    const auto fail = [&](std::string_view reason) {
        return unexpected(command_arg_failure(key, command, reason));
    };
    // Empty text fails as end of input; any other first value, such as [] or "x", fails with the
    // reader's complaint that it wanted a map.
    const std::optional<char> next = reader.peek();
    if (!next) {
        return fail("EOF while parsing a value");
    }
    if (*next != '{') {
        return fail(reader.invalid_type("a map").description);
    }
    reader.take();
    // The flag is true here, right after the opening brace, and false in finish_command_args,
    // which resumes after a member's value.
    json::ObjectState object{reader, true};
    auto found = step_to_member(object, key);
    if (!found) {
        return fail(found.error().description);
    }
    // The reason repeats command and key, e.g. "invalid args `path` for command `read`: command
    // read missing required key path".
    if (!*found) {
        std::string reason = "command ";
        reason += command;
        reason += " missing required key ";
        reason += key;
        return fail(reason);
    }
    return {};
}

Result<void, std::string> finish_command_args(json::Reader& reader, std::string_view key,
                                              std::string_view command) {
    const auto fail = [&](std::string_view reason) {
        return unexpected(command_arg_failure(key, command, reason));
    };
    json::ObjectState object{reader, false};
    auto again = step_to_member(object, key);
    if (!again) {
        return fail(again.error().description);
    }
    // Reading on past the value finds any second member with the same key, which is refused rather
    // than replacing the first.
    if (*again) {
        return fail("duplicate field `" + std::string(key) + "`");
    }
    if (auto closed = json::close_object(reader); !closed) {
        return fail(closed.error().description);
    }
    // Any byte the reader still reports after the closing brace, as in {"a":1}x, fails.
    if (reader.peek()) {
        return fail("trailing characters");
    }
    return {};
}

} // namespace tolvex::shell::detail
