// The wire form between the page API and the host, and the two scripts that make up the page API:
// one in the page's own world that defines window.__TOLVEX__, and one in the bridge's isolated
// world that alone can reach the host. Page script never runs in that world, so nothing the page
// can see or patch authorises a call.
#pragma once

#include "shell/bridge/call_text.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvex::shell {

/// The isolated script world of the bridge; the handler exists in this world only.
inline constexpr std::string_view bridge_world_name = "tolvex";

/// Name of the script-message handler that carries the calls
/// (window.webkit.messageHandlers.<name> in the bridge's world).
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

/// The longest address that can be handed to another program: one argument of at most
/// MAX_ARG_STRLEN bytes (128 KiB) with its terminating NUL.
inline constexpr std::size_t max_open_address_bytes = 128 * 1024 - 1;

/// The failure text of open() for an address longer than max_open_address_bytes.
[[nodiscard]] std::string open_too_long_text();

/// The failure text of a call that the page may not make.
inline constexpr std::string_view refused_text =
    "call refused: this page may not use the host's commands";

/// The failure text of every call of a document that has set document.domain: from then on pages
/// of other origins on its site can reach it, and nothing tells their calls from its own.
inline constexpr std::string_view domain_refused_text =
    "call refused: this page has set document.domain, which lets pages of other origins reach it";

/// One call as the page API sends it: {"id":"…","cmd":"…","args":…}.
struct CallEnvelope {
    /// The command name exactly as the page sent it: a lone surrogate of the page's text is kept as
    /// its three-byte form (as UTF-8 would encode the code point), so that write_answer_failure
    /// gives it back unchanged.
    std::string command;
    CallText args; ///< raw JSON text of the argument object, not read here
};

/// Splits `text` into its members, reading only the head: the argument text is handed on in place
/// without being read or copied (the page API made it with JSON.stringify). Fails with a
/// description when the frame is not exactly that form. Any thread.
[[nodiscard]] Result<CallEnvelope> parse_call_envelope(CallText text);

/// Reads the argument of set_fullscreen: the JSON text true or false. Any thread.
[[nodiscard]] Result<bool> parse_flag_argument(std::string_view args);

/// Reads the argument of open: one JSON string of at most max_open_address_bytes bytes. A longer
/// one fails with open_too_long_text(), and one whose text alone shows it to be too long is not
/// decoded at all. Any thread.
[[nodiscard]] Result<std::string> parse_address_argument(std::string_view args);

/// The answers of the host as the bridge's world reads them: [true,null], [true,<flag>] and
/// [false,"text"]. The failure text is written so that the page receives exactly the text (a NUL
/// included, and a lone surrogate kept as parse_call_envelope kept it); a byte that is no part of
/// UTF-8 becomes U+FFFD. The answer holds no NUL and is valid UTF-8. Any thread.
[[nodiscard]] std::string answer_null();
[[nodiscard]] std::string answer_flag(bool flag);
[[nodiscard]] std::string answer_failure(std::string_view text);

/// The host's reply to a message of calls (one call a line), and to a wait for more of its answers:
/// "#", then the ticket to wait on when some answers are still to come, then one line for each call
/// of the message: its answer when it came since the last reply, else nothing. Any thread.
[[nodiscard]] std::string batch_reply(std::optional<std::uint64_t> ticket,
                                      std::span<const std::string> answers);

/// The main-world document-start script: on a top-frame document of `origin` (as location.origin
/// writes it) it defines window.__TOLVEX__, whose calls go to the bridge's world as DOM events of
/// this document. Any thread.
[[nodiscard]] std::string page_api_script(std::string_view origin);

/// The document-start script of the bridge's world: on a top-frame document of `origin` it carries
/// the calls of the page API to the host, judging the document's origin again at every call, and
/// the answers back. Any thread.
[[nodiscard]] std::string bridge_world_script(std::string_view origin);

} // namespace tolvex::shell
