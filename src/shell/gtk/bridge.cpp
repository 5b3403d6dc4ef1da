// Admission of page calls: only the granted origin's top-frame pages reach the shell's operations
// and the program's command handler, through a handler that exists only in the bridge's isolated
// script world. Everything else is refused with a failure answer and runs nothing.
#include "shell/gtk/bridge.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/browser.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_window.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace tolvex::shell::gtk {
namespace {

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
        auto flag = parse_flag_argument(call.args.view());
        settle(reply, flag ? window.set_fullscreen(*flag) : unexpected(std::move(flag).error()));
    } else if (command == shell_command::open) {
        auto address = parse_address_argument(call.args.view());
        settle(reply, address ? open_in_browser(*address) : unexpected(std::move(address).error()));
    } else {
        return false;
    }
    return true;
}

/// The call's text in the engine's own buffer: the one conversion that cannot be avoided, and no
/// copy. The buffer goes with the call, to be released wherever the call ends.
CallText call_text(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string_view text(data != nullptr ? data : "", size);
    return {text, std::shared_ptr<const void>(bytes, [](const void* held) {
                g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(held)));
            })};
}

void receive(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* message_reply) {
    Application& app = window.app();
    auto reply = std::make_unique<ScriptReply>(app.queue(), message_reply);
    const auto& origin = window.bridge_origin();
    if (!origin || window.view() == nullptr || !jsc_value_is_string(value)) {
        reply->reject(std::string(refused_text));
        return;
    }
    // Only the bridge's world can post here, and it has judged the calling document's origin. The
    // view's address is one more refusal, for calls that arrive while the view is elsewhere.
    const char* address = webkit_web_view_get_uri(window.view());
    if (address == nullptr || !origin->matches(address)) {
        reply->reject(std::string(refused_text));
        return;
    }
    auto call = parse_call_envelope(call_text(value));
    if (!call) {
        reply->reject(std::string(refused_text));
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
    const std::string world(bridge_world_name);
    // Connected before registering, so that no call can come in unheard. Registered in the bridge's
    // world only: page scripts of every frame live in the default world and never see it.
    g_signal_connect(content_manager, ("script-message-with-reply-received::" + name).c_str(),
                     G_CALLBACK(on_call), &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_manager, name.c_str(), world.c_str());
    const auto& origin = window.bridge_origin();
    if (!origin) {
        return;
    }
    const std::string pattern = origin->allow_pattern();
    const char* allow[] = {pattern.c_str(), nullptr};
    const std::string serialized = origin->serialized();
    const std::string bridge_half = bridge_world_script(serialized);
    const std::string page_half = page_api_script(serialized);
    // The bridge's half first, so that it listens before the page API can send.
    for (WebKitUserScript* script :
         {webkit_user_script_new_for_world(
              bridge_half.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr),
          webkit_user_script_new(page_half.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)}) {
        webkit_user_content_manager_add_script(content_manager, script);
        webkit_user_script_unref(script);
    }
}

} // namespace tolvex::shell::gtk
