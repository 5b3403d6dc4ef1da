// A move-only owner of one GObject reference, released on the thread that drops it (the main
// thread).
#pragma once

#include <glib-object.h>
#include <utility>

namespace tolvex::shell::gtk {

template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    /// Takes over a reference the caller owns (a "transfer full" result, or one it added itself).
    explicit GObjectPtr(T* owned) : m_object(owned) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    [[nodiscard]] T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset() {
        if (m_object != nullptr) {
            g_object_unref(std::exchange(m_object, nullptr));
        }
    }

private:
    T* m_object = nullptr;
};

} // namespace tolvex::shell::gtk
