// How a download body ends, and the shared last step of both bodies: the result message.
#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <optional>
#include <string_view>

namespace tolvex::app::invoke {

/// The label of the main window, in which the bodies show their toasts.
inline constexpr std::string_view main_window_label = "welk";

/// A body's end: success, failure with a text, or nothing when it stopped without an outcome
/// because the event loop has ended (the call then stays unanswered).
using CommandOutcome = std::optional<Result<void>>;

/// Shows the success or failure message for `saved` and returns it as the outcome; nothing when the
/// message cannot be posted any more. Any thread.
[[nodiscard]] CommandOutcome report_download(shell::WindowHandle& window, Result<void> saved);

} // namespace tolvex::app::invoke
