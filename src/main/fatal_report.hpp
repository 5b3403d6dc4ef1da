// The text that the process entry writes to standard error for a fatal failure.
#pragma once

#include "util/fatal.hpp"

#include <string>

namespace tolvex {

/// "thread 'main' failed at <file>:<line>:<column>:" and, on the next line, the failure's message,
/// ending with a line feed. Any thread.
[[nodiscard]] std::string format_fatal_report(const FatalFailure& failure);

} // namespace tolvex
