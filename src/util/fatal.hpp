// Fatal failures: raised where start-up or a main-thread handler cannot go on, reported once by the
// entry.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace tolvex {

/// What a fatal failure carries to the reporter in the program's entry.
struct FatalFailure {
    std::string message; ///< the message, or "message: description"
    std::source_location where;
};

/// Ends the program with exit status 101 after the entry has reported `message`. Main thread only:
/// it unwinds to the entry, releasing everything on the way (the shell carries it out of its event
/// loop).
[[noreturn]] void raise_fatal(std::string_view message,
                              std::source_location where = std::source_location::current());

/// The same with the failing operation's description: "message: description".
[[noreturn]] void raise_fatal(std::string_view message, std::string_view description,
                              std::source_location where = std::source_location::current());

} // namespace tolvex
