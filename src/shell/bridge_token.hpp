// The per-run secret that marks command calls made through the page API of the site's own pages.
#pragma once

#include <string>
#include <string_view>

namespace tolvex::shell {

/// 32 bytes from the kernel's CSPRNG (getrandom), as 64 lower-case hex digits. Raises FatalFailure
/// when the kernel gives no random bytes, since a guessable token would open the bridge. Any
/// thread.
[[nodiscard]] std::string make_bridge_token();

/// Compares two tokens in time that depends only on their lengths, so that timing tells a page
/// nothing about the secret. Any thread.
[[nodiscard]] bool tokens_equal(std::string_view expected, std::string_view given);

} // namespace tolvex::shell
