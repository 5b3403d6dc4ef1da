// Admission of page calls: only the granted origin's top-frame pages, carrying this run's token,
// reach the shell's operations and the program's command handler. Everything else is refused with a
// failure answer and runs nothing.
#include "shell/gtk/bridge.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/bridge_token.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/browser.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_window.hpp"

#include <algorithm>
#include <string>

namespace tolvex::shell::gtk {
namespace {

constexpr const char* refused_text = "call refused: this page may not use the host's commands";

void settle(ScriptReply& reply, Result<void> outcome) {
    if (outcome) {
        reply.resolve_null();
    } else {
        reply.reject(std::move(outcome).error());
    }
}

/// The page API operations that the shell answers itself; false when `call` is not one of them.
bool serve_shell_command(WebWindow& window, const CallEnvelope& call, ScriptReply& reply) {
    const std::string_view command = call.command;
    if (command == shell_command::start_dragging) {
        settle(reply, window.start_dragging());
    } else if (command == shell_command::is_fullscreen) {
        reply.resolve_flag(window.is_fullscreen());
    } else if (command == shell_command::set_fullscreen) {
        const auto flag = parse_flag_argument(call.args);
        settle(reply, flag ? window.set_fullscreen(*flag)
                           : Result<void>(unexpected(std::string("setFullscreen takes a flag"))));
    } else if (command == shell_command::open) {
        const auto address = parse_address_argument(call.args);
        settle(reply, address ? open_in_browser(*address)
                              : Result<void>(unexpected(std::string("open takes an address"))));
    } else {
        return false;
    }
    return true;
}

std::string call_text(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

void receive(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* message_reply) {
    Application& app = window.app();
    auto reply =
        std::make_unique<ScriptReply>(app.queue(), message_reply, jsc_value_get_context(value));
    const auto& origin = window.bridge_origin();
    if (!origin || window.view() == nullptr || !jsc_value_is_string(value)) {
        reply->reject(refused_text);
        return;
    }
    auto call = parse_call_envelope(call_text(value));
    // WebKit says nothing about the sender: the token proves the page API made the call, and the
    // view's address rules out pages of other origins (the script's allow-list ignores the port).
    const char* address = webkit_web_view_get_uri(window.view());
    if (!call || !tokens_equal(app.bridge_token(), call->token) || address == nullptr ||
        !origin->matches(address)) {
        reply->reject(refused_text);
        return;
    }
    if (call->command.starts_with(plugin_command_prefix)) {
        reply->reject("command " + call->command + " is not open to pages");
        return;
    }
    if (serve_shell_command(window, *call, *reply)) {
        return;
    }
    app.command_handler()(CommandCall{std::move(call->command), std::move(call->args), app.handle(),
                                      std::move(reply)});
}

gboolean on_call(WebKitUserContentManager* /*manager*/, JSCValue* value,
                 WebKitScriptMessageReply* reply, gpointer window) noexcept {
    auto& target = *static_cast<WebWindow*>(window);
    target.app().guard([&] { receive(target, value, reply); });
    return TRUE; // answered, or kept for a later answer
}

} // namespace

std::optional<SiteOrigin> granted_origin(const Context& context, std::string_view label,
                                         std::string_view address) {
    auto origin = site_origin_of(address);
    if (!origin) {
        return std::nullopt;
    }
    const bool granted = std::any_of(
        context.remote_domains.begin(), context.remote_domains.end(), [&](const auto& access) {
            return access.enable_shell_api &&
                   g_ascii_strcasecmp(access.domain.c_str(), origin->host.c_str()) == 0 &&
                   std::find(access.windows.begin(), access.windows.end(), label) !=
                       access.windows.end();
        });
    return granted ? origin : std::nullopt;
}

void attach_bridge(WebWindow& window, WebKitUserContentManager* content_manager) {
    const std::string name(bridge_handler_name);
    // Connected before registering, so that no call can come in unheard.
    g_signal_connect(content_manager, ("script-message-with-reply-received::" + name).c_str(),
                     G_CALLBACK(on_call), &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager,
                                                                           name.c_str(), nullptr);
    const auto& origin = window.bridge_origin();
    if (!origin) {
        return;
    }
    const std::string pattern = origin->allow_pattern();
    const char* allow[] = {pattern.c_str(), nullptr};
    const std::string source = page_api_script(window.app().bridge_token());
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
}

} // namespace tolvex::shell::gtk
