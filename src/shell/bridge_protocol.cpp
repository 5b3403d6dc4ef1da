// Reading the calls of the page API and the script that makes them.
#include "shell/bridge_protocol.hpp"

#include "util/json/reader.hpp"

#include <utility>

namespace tolvex::shell {
namespace {

// An empty optional from peek never equals a char, so end of input fails here too; the message
// names the offset, e.g. "malformed call: expected ':' at byte 9".
Result<void> expect_byte(json::Reader& reader, char wanted) {
    if (reader.peek() != wanted) {
        return unexpected(std::string("malformed call: expected '") + wanted + "' at byte " +
                          std::to_string(reader.offset()));
    }
    reader.take();
    return {};
}

Result<std::string> read_string(json::Reader& reader) {
    // The quote is checked first so that a non-string gets this message with its offset rather
    // than the reader's own error.
    if (reader.peek() != '"') {
        return unexpected("malformed call: expected a string at byte " +
                          std::to_string(reader.offset()));
    }
    auto text = reader.read_string();
    if (!text) {
        return unexpected("malformed call: " + json::format_error(text.error()));
    }
    return std::move(text).value();
}

/// Reads the separator before a member and the member's key with its colon.
Result<void> read_key(json::Reader& reader, char separator, std::string_view key) {
    // Keys must come exactly in the order asked: for {"token":… with separator '{' and key token
    // this takes '{', the string and ':'; a reordered or renamed member fails.
    if (auto opened = expect_byte(reader, separator); !opened) {
        return opened;
    }
    auto found = read_string(reader);
    if (!found) {
        return unexpected(std::move(found).error());
    }
    if (*found != key) {
        return unexpected("malformed call: expected the member \"" + std::string(key) + "\"");
    }
    return expect_byte(reader, ':');
}

/// Whether `args` holds nothing but one value read by `read` (no trailing bytes).
template <typename Read> auto read_whole(std::string_view args, Read read) {
    json::Reader reader(args);
    auto value = read(reader);
    using Value = std::decay_t<decltype(*value)>;
    // A failed read and any trailing byte both become "malformed argument", so the reader's own
    // detail is not passed on.
    if (!value || reader.peek().has_value()) {
        return Result<Value>(unexpected(std::string("malformed argument")));
    }
    return Result<Value>(std::move(value).value());
}

} // namespace

Result<CallEnvelope> parse_call_envelope(std::string text) {
    CallEnvelope call;
    {
        json::Reader reader(text);
        if (auto key = read_key(reader, '{', "token"); !key) {
            return unexpected(std::move(key).error());
        }
        auto token = read_string(reader);
        if (!token) {
            return unexpected(std::move(token).error());
        }
        if (auto key = read_key(reader, ',', "cmd"); !key) {
            return unexpected(std::move(key).error());
        }
        auto command = read_string(reader);
        if (!command) {
            return unexpected(std::move(command).error());
        }
        if (auto key = read_key(reader, ',', "args"); !key) {
            return unexpected(std::move(key).error());
        }
        // peek is called only for its effect on the reader before offset() is taken, so args_begin
        // is where the argument value would be read.
        reader.peek();
        const std::size_t args_begin = reader.offset();
        // Only the ends are checked: a byte at args_begin and at least one after it, the last
        // being '}'. For …"args":{}} the argument left is {}.
        if (args_begin + 1 >= text.size() || text.back() != '}') {
            return unexpected(std::string("malformed call: no argument object"));
        }
        call.token = std::move(token).value();
        call.command = std::move(command).value();
        // The arguments are moved out in place: the text may be megabytes of file content.
        text.pop_back();
        text.erase(0, args_begin);
    }
    call.args = std::move(text);
    return call;
}

Result<bool> parse_flag_argument(std::string_view args) {
    return read_whole(args, [](json::Reader& reader) -> Result<bool> {
        const auto next = reader.peek();
        // Checking the first byte lets other values fail as "not a flag"; read_whole then refuses
        // trailing bytes, so true passes and true} fails.
        if (next != 't' && next != 'f') {
            return unexpected(std::string("not a flag"));
        }
        auto flag = reader.read_bool();
        if (!flag) {
            return unexpected(std::string("not a flag"));
        }
        return *flag;
    });
}

Result<std::string> parse_address_argument(std::string_view args) {
    // The address comes back decoded from its JSON string; any fault becomes "malformed argument".
    return read_whole(args, [](json::Reader& reader) { return read_string(reader); });
}

// The token is written unescaped inside a JS string literal that also begins the JSON head, so it
// must be text needing no escape in either.
std::string page_api_script(std::string_view token) {
    // Everything that touches the token is taken at document start, before any script of the page
    // can replace it, and the token only ever meets strings: no object that carries it is handed to
    // code the page could have patched (JSON.stringify, toJSON, Promise).
    std::string script = R"js((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.)js";
    script += bridge_handler_name;
    script += R"js(;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const head = '{"token":")js";
    // Each call text then reads {"token":"<token>","cmd":<command as JSON>,"args":<args as JSON>},
    // the exact layout parse_call_envelope reads.
    script += token;
    script += R"js(","cmd":';
  const reason = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string'
      ? error.message : String(error);
  const call = (command, args) => {
    let text;
    try {
      const argsText = stringify(args === undefined ? {} : args);
      if (typeof argsText !== 'string') {
        return Promise.reject('the arguments cannot be sent as JSON');
      }
      text = head + stringify(String(command)) + ',"args":' + argsText + '}';
    } catch (error) {
      return Promise.reject(reason(error));
    }
    // An answer of undefined means that the host dropped the call: it stays unanswered.
    return post(text).then(
      (answer) => (answer === undefined ? new Promise(() => {}) : answer),
      (error) => { throw reason(error); });
  };
  window.__TOLVEX__ = Object.freeze({
    invoke: (command, args) => call(command, args),
    currentWindow: Object.freeze({
      startDragging: () => call(')js";
    // The command names go into single-quoted JS strings, e.g. call('shell|start_dragging').
    script += shell_command::start_dragging;
    script += R"js('),
      isFullscreen: () => call(')js";
    script += shell_command::is_fullscreen;
    script += R"js('),
      setFullscreen: (flag) => call(')js";
    // Boolean() makes the argument JSON true or false, as parse_flag_argument requires; String()
    // below makes open's argument one JSON string for parse_address_argument.
    script += shell_command::set_fullscreen;
    script += R"js(', Boolean(flag)),
    }),
    open: (address) => call(')js";
    script += shell_command::open;
    script += R"js(', String(address)),
  });
})();
)js";
    return script;
}

} // namespace tolvex::shell
