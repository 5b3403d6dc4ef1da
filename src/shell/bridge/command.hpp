// A page's command call as the shell hands it to the program's command handler.
#pragma once

#include "shell/app.hpp"
#include "shell/bridge/call_text.hpp"

#include <memory>
#include <string>

namespace tolvex::shell {

/// Settles one page command call. Any thread; the shell carries the answer to the main thread and
/// into the calling page. The first answer wins; dropping a Reply unanswered leaves the call
/// unsettled.
class Reply {
public:
    virtual ~Reply() = default;
    /// Success: the page's promise resolves with null.
    virtual void resolve_null() = 0;
    /// Failure: the page's promise is rejected with `text`.
    virtual void reject(std::string text) = 0;
};

/// One admitted command call (the shell has already checked the page's permission and token).
struct CommandCall {
    std::string name;               ///< the command name exactly as the page sent it
    CallText args;                  ///< JSON text of the page's argument object, unparsed
    std::shared_ptr<AppHandle> app; ///< the application, derived from the calling window
    std::unique_ptr<Reply> reply;   ///< the answer route of this call
};

/// The program's command handler. Called on the main thread, once per admitted call; captures
/// nothing.
using CommandHandler = void (*)(CommandCall call);

} // namespace tolvex::shell
