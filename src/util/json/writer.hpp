// JSON text output: strings with the minimal escapes and doubles in their shortest round-trip form.
#pragma once

#include <string>
#include <string_view>

namespace tolvex::json {

/// Appends `text` as a JSON string: quotes, backslashes and characters below U+0020 escaped ("\b",
/// "\t",
/// "\n", "\f", "\r", else "\u00xx"), everything else (slash, U+007F, non-ASCII) unchanged.
void write_string(std::string& out, std::string_view text);

/// Appends `value` with the shortest digits that read back as the same double: a whole value below
/// 1e16 as "1200.0", other values from 1e-5 up to 1e16 in plain decimal, others as "1e16",
/// "1.5e-7"; a value that is not finite as null.
void write_double(std::string& out, double value);

/// Appends the word true or false.
inline void write_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

} // namespace tolvex::json
