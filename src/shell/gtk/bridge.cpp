// Admission of page calls: only the granted origin's top-frame pages reach the shell's operations
// and the program's command handler, through a handler that exists only in the bridge's isolated
// script world. Everything else is refused with a failure answer and runs nothing.
#include "shell/gtk/bridge.hpp"

#include "shell/bridge/bridge_protocol.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/browser.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_window.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

/// The text of a message of calls in the engine's own buffer, one call a line: the one conversion
/// that cannot be avoided, and no copy. The buffer goes with the calls, to be released wherever the
/// last of them ends.
std::vector<CallText> call_texts(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::shared_ptr<const void> owner(bytes, [](const void* held) {
        g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(held)));
    });
    const std::string_view message(data != nullptr ? data : "", size);
    std::vector<CallText> calls;
    for (std::size_t begin = 0; begin <= message.size();) {
        const std::size_t end = std::min(message.find('\n', begin), message.size());
        calls.emplace_back(message.substr(begin, end - begin), owner);
        begin = end + 1;
    }
    return calls;
}

void serve(WebWindow& window, CallText text, std::unique_ptr<ScriptReply> reply) {
    auto call = parse_call_envelope(std::move(text));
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
    Application& app = window.app();
    app.command_handler()(CommandCall{std::move(call->command), std::move(call->args), app.handle(),
                                      std::move(reply)});
}

/// What one window's handler works with.
struct BridgeState {
    WebWindow& window;
    std::shared_ptr<CallBatches> batches = std::make_shared<CallBatches>();
};

void receive(BridgeState& state, JSCValue* value, WebKitScriptMessageReply* message_reply) {
    WebWindow& window = state.window;
    if (jsc_value_is_number(value)) {
        // A wait for more answers: the ticket that the host's reply named.
        const double ticket = jsc_value_to_double(value);
        state.batches->wait(ticket >= 1 && ticket < 0x1p53 ? static_cast<std::uint64_t>(ticket) : 0,
                            message_reply);
        return;
    }
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(message_reply,
                                                         std::string(refused_text).c_str());
        return;
    }
    // Only the bridge's world can post here, and it has judged the calling document. The view's
    // address is one more refusal, for calls that arrive while the view is elsewhere.
    const auto& origin = window.bridge_origin();
    const char* address =
        window.view() != nullptr ? webkit_web_view_get_uri(window.view()) : nullptr;
    const bool admitted = origin && address != nullptr && origin->matches(address);
    std::vector<CallText> calls = call_texts(value);
    const auto batch = state.batches->open(calls.size());
    const auto& queue = window.app().queue();
    for (std::size_t index = 0; index < calls.size(); ++index) {
        auto reply = std::make_unique<ScriptReply>(queue, batch, index);
        if (admitted) {
            serve(window, std::move(calls[index]), std::move(reply));
        } else {
            reply->reject(std::string(refused_text));
        }
    }
    batch->hold(message_reply);
}

gboolean on_call(WebKitUserContentManager* /*manager*/, JSCValue* value,
                 WebKitScriptMessageReply* reply, gpointer data) noexcept {
    auto& state = *static_cast<BridgeState*>(data);
    state.window.app().guard([&] { receive(state, value, reply); });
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
    g_signal_connect_data(
        content_manager, ("script-message-with-reply-received::" + name).c_str(),
        G_CALLBACK(on_call), new BridgeState{window},
        [](gpointer state, GClosure* /*closure*/) { delete static_cast<BridgeState*>(state); },
        GConnectFlags{});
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
