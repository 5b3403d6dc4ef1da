// Accelerator texts as users write them ("Ctrl+Shift+K") turned into the form GTK reads
// ("<Ctrl><Shift>k") and the trigger notation of the desktop portal ("CTRL+SHIFT+k").
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::shell {

/// Translates `text` (modifiers and one key joined by '+', e.g. "CmdOrCtrl+Alt+P" or "Ctrl++") into
/// GTK's accelerator form. Fails with a description naming the text when a part is empty, a
/// modifier is unknown, the key is missing or the key has no name GTK knows. Any thread.
[[nodiscard]] Result<std::string> to_gtk_accelerator(std::string_view text);

/// Translates `text` as `to_gtk_accelerator` reads it into the XDG shortcuts notation of the
/// desktop portal's triggers ("CTRL+SHIFT+k"), failing with the same descriptions. Any thread.
[[nodiscard]] Result<std::string> to_xdg_trigger(std::string_view text);

} // namespace tolvex::shell
