// Strict UTF-8 validation for text that comes from the environment.
#pragma once

#include <string_view>

namespace tolvex::util {

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

} // namespace tolvex::util
