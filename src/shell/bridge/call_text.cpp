/*
 * Pairs a view with a shared owner: an owned string is moved into a shared_ptr and viewed there,
 * and part() hands that owner on to a narrower view.
 */
#include "shell/bridge/call_text.hpp"

#include <utility>

namespace tolvex::shell {

CallText::CallText(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    m_text = *owned;
    m_owner = std::move(owned);
}

CallText::CallText(std::string_view text, std::shared_ptr<const void> owner)
    : m_text(text), m_owner(std::move(owner)) {
}

CallText CallText::part(std::size_t offset, std::size_t count) && {
    CallText piece(m_text.substr(offset, count), std::move(m_owner));
    m_text = {};
    return piece;
}

} // namespace tolvex::shell
