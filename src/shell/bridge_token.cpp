// The bridge token: random at every start, compared without early exit.
#include "shell/bridge_token.hpp"

#include "util/fatal.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/random.h>

namespace tolvex::shell {

// Fills 32 bytes from getrandom, then writes each byte as two hex digits, so the token is always
// 64 characters long.
std::string make_bridge_token() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may give fewer bytes than asked, so the loop asks again for the remainder at
        // the offset already filled.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A call cut short by a signal is retried; any other error goes to raise_fatal with
            // the system's message.
            if (errno == EINTR) {
                continue;
            }
            raise_fatal("Failed to make the bridge token", std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // The high nibble comes first, so the byte 0xa7 becomes "a7".
        token += digits[byte >> 4];
        token += digits[byte & 0x0f];
    }
    return token;
}

bool tokens_equal(std::string_view expected, std::string_view given) {
    // Only a difference in length returns early, so timing shows the length and nothing else.
    if (expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // ORing each XOR keeps any differing bit without a branch, so every character is compared.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

} // namespace tolvex::shell
