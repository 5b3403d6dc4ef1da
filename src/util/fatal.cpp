// Raising a fatal failure: it unwinds to the entry, which reports it.
#include "util/fatal.hpp"

namespace tolvex {

void raise_fatal(std::string_view message, std::source_location where) {
    throw FatalFailure{std::string(message), where};
}

void raise_fatal(std::string_view message, std::string_view description,
                 std::source_location where) {
    std::string text(message);
    text += ": ";
    text += description;
    throw FatalFailure{std::move(text), where};
}

} // namespace tolvex
