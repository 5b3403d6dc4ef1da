// The blob and data addresses whose bytes the page scripts have just handed to the host, so that
// the web view does not save a second copy of the same click.
#pragma once

#include <chrono>
#include <functional>
#include <glib.h>
#include <string>
#include <vector>

namespace tolvex::shell::gtk {

/// Main thread only. An address is remembered for a short while after its handover and matched
/// exactly, once per handover.
class HandedOverAddresses {
public:
    /// Called once: true when the address was handed over, false when the wait ran out.
    using Decision = std::function<void(bool handed_over)>;

    HandedOverAddresses() = default;
    ~HandedOverAddresses();
    HandedOverAddresses(const HandedOverAddresses&) = delete;
    HandedOverAddresses& operator=(const HandedOverAddresses&) = delete;

    /// Records one handover of `address`, or settles a download that waits for it.
    void add(std::string address);

    /// Decides at once when `address` was handed over, else when its handover arrives within
    /// `grace`, else with false once `grace` is over.
    void await(std::string address, std::chrono::milliseconds grace, Decision decide);

private:
    struct Entry {
        std::string address;
        gint64 expires; ///< g_get_monotonic_time microseconds
    };
    struct Waiter;

    bool take(const std::string& address);
    static gboolean on_grace_over(gpointer waiter) noexcept;

    std::vector<Entry> m_entries;
    std::vector<Waiter*> m_waiters;
};

} // namespace tolvex::shell::gtk
