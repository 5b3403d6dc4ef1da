// A value or an error, with the member names of std::expected so that C++23 is a one-line change.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvex {

/// The error side of a Result; build it with `unexpected(e)`.
template <typename E> class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <typename E> Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

/// Either a T or an E (by default a readable description). Never throws on access in release
/// builds: callers test `has_value()` first.
template <typename T, typename E = std::string> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Result(Unexpected<G> error) : m_state(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return assert(has_value()), std::get<0>(m_state); }
    const T& value() const& { return assert(has_value()), std::get<0>(m_state); }
    T&& value() && { return assert(has_value()), std::get<0>(std::move(m_state)); }
    E& error() & { return assert(!has_value()), std::get<1>(m_state); }
    const E& error() const& { return assert(!has_value()), std::get<1>(m_state); }
    E&& error() && { return assert(!has_value()), std::get<1>(std::move(m_state)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <typename U> T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_state;
};

/// Success without a value, or an E.
template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename G>
    Result(Unexpected<G> error) : m_error(std::move(error).error()), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    E& error() & { return assert(m_failed), m_error; }
    const E& error() const& { return assert(m_failed), m_error; }
    E&& error() && { return assert(m_failed), std::move(m_error); }

private:
    E m_error{};
    bool m_failed = false;
};

} // namespace tolvex
