// Reading a version text such as "1.0.0" or "2.1.3-rc.1+build.5" into the shell's version record.
#pragma once

#include "shell/context.hpp"
#include "util/result.hpp"

#include <string_view>

namespace tolvex {

/// Reads `text` as Semantic Versioning 2.0.0 writes it: three numbers without leading zeros,
/// joined by points, then an optional "-" pre-release and an optional "+" build part, each made
/// of dot-separated non-empty identifiers of ASCII letters, digits and hyphens (numeric
/// pre-release identifiers without leading zeros). Fails with a description. Any thread.
[[nodiscard]] Result<shell::SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace tolvex
