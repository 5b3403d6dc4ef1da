// The download messages shown as toasts, in the language that LANG chooses, and the toast call
// text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::util {

/// The kind of a download message.
enum class DownloadMessage : std::uint8_t { start = 0, success = 1, failure = 2 };

/// The message of `kind`: Chinese when LANG is valid UTF-8 beginning with "zh", else English. LANG
/// is read at every call. Any thread.
[[nodiscard]] std::string localized_download_text(DownloadMessage kind);

/// The page statement that shows `message` as a toast: welkToast("message"); with the message
/// unchanged, so it must hold no double quote, backslash or line break. Any thread.
[[nodiscard]] std::string toast_script(std::string_view message);

} // namespace tolvex::util
