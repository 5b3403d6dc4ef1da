// The OAuth-redirect plug-in: a one-shot loopback listener that catches a sign-in redirect.
#pragma once

#include "shell/plugins/plugin.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvex::shell {

/// Receives the request target of the redirect, e.g. "/callback?code=…&state=…". Called on the
/// listener's own thread, once.
using RedirectHandler = std::function<void(std::string request_target)>;

/// Opens loopback listeners on request; its commands "start" and "cancel" are C++ calls only (the
/// shell refuses pages' calls to plug-in commands). `start`, `cancel` and the hooks run on the main
/// thread.
class OAuthPlugin final : public Plugin {
public:
    OAuthPlugin();
    ~OAuthPlugin() override;
    OAuthPlugin(const OAuthPlugin&) = delete;
    OAuthPlugin& operator=(const OAuthPlugin&) = delete;

    [[nodiscard]] std::string_view name() const override { return "oauth"; }
    void on_exit(App& app) override;

    /// Listens on 127.0.0.1 at `port` (0: a free port that the system picks) for one HTTP request,
    /// answers it with a short page and hands its request target to `on_redirect`. Malformed
    /// requests get "400 Bad Request" and the listener waits on. Returns the port; fails with a
    /// description when the socket cannot be opened or bound.
    [[nodiscard]] Result<std::uint16_t> start(RedirectHandler on_redirect, std::uint16_t port = 0);

    /// Closes the listener on `port`, whether or not it has served its request; its handler is not
    /// called afterwards. Fails when no listener was started on that port.
    [[nodiscard]] Result<void> cancel(std::uint16_t port);

private:
    class Listener;
    std::map<std::uint16_t, std::unique_ptr<Listener>> m_listeners;
};

} // namespace tolvex::shell
