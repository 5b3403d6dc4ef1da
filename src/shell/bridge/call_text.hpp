// The text of one page call, read in place: a call can carry megabytes of file content, and the
// buffer the engine made is read where it lies rather than copied.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tolvex::shell {

/// Bytes of a call and whatever keeps them alive, read through a view. Move-only; the owner is
/// released on any thread.
class CallText {
public:
    CallText() = default;
    /// Owns `text` itself.
    CallText(std::string text); // NOLINT(google-explicit-constructor): tests and fakes pass strings
    /// Reads `text`, which `owner` keeps alive until the last CallText made from it is gone.
    CallText(std::string_view text, std::shared_ptr<const void> owner);

    CallText(CallText&&) noexcept = default;
    CallText& operator=(CallText&&) noexcept = default;
    CallText(const CallText&) = delete;
    CallText& operator=(const CallText&) = delete;
    ~CallText() = default;

    [[nodiscard]] std::string_view view() const noexcept { return m_text; }

    /// The bytes from `offset`, `count` of them, kept alive by the same owner.
    [[nodiscard]] CallText part(std::size_t offset, std::size_t count) &&;

private:
    std::string_view m_text;
    std::shared_ptr<const void> m_owner;
};

} // namespace tolvex::shell
