// Reading a web view's session for a request its page starts: the cookies of its store and its
// user agent.
#pragma once

#include "shell/request_session.hpp"

#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

/// Main thread: reads the store of `view`'s website data manager asynchronously and completes with
/// the session that a top-level GET from the page now in `view` carries (RequestSession).
void read_request_session(WebKitWebView* view, RequestSessionCompletion& completion);

} // namespace tolvex::shell::gtk
