// Strict UTF-8 validation (well-formed sequences only, as the Unicode standard defines them) and
// the encoding of one code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::util {

/// Length of the well-formed UTF-8 sequence at the start of `rest` (its first byte is 0x80 or
/// above), or 0 when it is malformed, overlong, a surrogate or beyond U+10FFFF. Any thread.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view rest);

/// True when `text` is well-formed UTF-8. Any thread.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

/// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to `out`; a surrogate gets its
/// three-byte form, which callers that keep lone surrogates rely on. Any thread.
void append_utf8(std::string& out, std::uint32_t code_point);

} // namespace tolvex::util
