// Strict UTF-8 validation: well-formed sequences only, as the Unicode standard defines them.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvex::util {

/// Length of the well-formed UTF-8 sequence at the start of `rest` (its first byte is 0x80 or
/// above), or 0 when it is malformed, overlong, a surrogate or beyond U+10FFFF. Any thread.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view rest);

/// True when `text` is well-formed UTF-8. Any thread.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

} // namespace tolvex::util
