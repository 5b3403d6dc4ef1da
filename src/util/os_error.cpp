// The system's message for an error number, with the number.
#include "util/os_error.hpp"

#include <array>
#include <cstring>

namespace tolvex::util {

std::string os_error_text(int code) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r returns the message, which need not be in the buffer.
    const char* message = ::strerror_r(code, buffer.data(), buffer.size());
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

} // namespace tolvex::util
