// The wire form between the page API script and the host: one JSON text per call, token first, the
// argument object last so that the host can take name and token without reading the arguments.
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::shell {

/// Name of the script-message handler that carries the calls
/// (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view bridge_handler_name = "tolvex";

/// Commands that the shell serves itself; they never reach the program's command handler.
namespace shell_command {
inline constexpr std::string_view start_dragging = "shell|start_dragging";
inline constexpr std::string_view is_fullscreen = "shell|is_fullscreen";
inline constexpr std::string_view set_fullscreen = "shell|set_fullscreen"; ///< args: true or false
inline constexpr std::string_view open = "shell|open";                     ///< args: the address
} // namespace shell_command

/// Commands of plug-ins start with this; pages may not call them.
inline constexpr std::string_view plugin_command_prefix = "plugin:";

/// One call as the page API sends it: {"token":"…","cmd":"…","args":…}.
struct CallEnvelope {
    std::string token;
    std::string command;
    std::string args; ///< raw JSON text of the argument object, not read here
};

/// Splits `text` into its three members, moving the argument text out of it without reading it (the
/// page API made it with JSON.stringify). Fails with a description when the frame is not exactly
/// that form. Any thread.
[[nodiscard]] Result<CallEnvelope> parse_call_envelope(std::string text);

/// Reads the argument of set_fullscreen: the JSON text true or false. Any thread.
[[nodiscard]] Result<bool> parse_flag_argument(std::string_view args);

/// Reads the argument of open: one JSON string. Any thread.
[[nodiscard]] Result<std::string> parse_address_argument(std::string_view args);

/// The document-start script that defines window.__TOLVEX__ with `token` kept in its closure.
[[nodiscard]] std::string page_api_script(std::string_view token);

} // namespace tolvex::shell
