// The blob and data addresses whose bytes the page scripts have just handed to the host, so that
// the web view does not save a second copy of the same click.
#pragma once

#include <chrono>
#include <functional>
#include <glib.h>
#include <string>
#include <vector>

namespace tolvex::shell::gtk {

/// Main thread only. An address is remembered for a short while after its handover began and
/// matched exactly: a download of it once per handover, a navigation to it any number of times.
class HandedOverAddresses {
public:
    /// Called once: true when the address was handed over, false when the wait ran out.
    using Decision = std::function<void(bool handed_over)>;

    HandedOverAddresses() = default;
    ~HandedOverAddresses();
    HandedOverAddresses(const HandedOverAddresses&) = delete;
    HandedOverAddresses& operator=(const HandedOverAddresses&) = delete;

    /// Records that a handover of `address` has begun; a download that waits for it is settled.
    void add(std::string address);

    /// Records that the handover of `address` has ended, whichever way.
    void finished(const std::string& address);

    /// For a download of `address`: decides at once when it was handed over, else when its
    /// handover begins within `grace`, else with false once `grace` is over.
    void await(std::string address, std::chrono::milliseconds grace, Decision decide);

    /// For a navigation to `address`, which would stop the page's loads, the handover among them:
    /// decides once no handover of it is under way, waiting `grace` for one to begin.
    void hold(std::string address, std::chrono::milliseconds grace, Decision decide);

private:
    struct Entry {
        std::string address;
        gint64 expires; ///< g_get_monotonic_time microseconds
        bool under_way = true;
    };
    struct Waiter;

    Entry* find(const std::string& address);
    void wait(std::string address, std::chrono::milliseconds grace, bool navigation,
              Decision decide);
    void settle(Waiter* waiter, bool handed_over);

    std::vector<Entry> m_entries;
    std::vector<Waiter*> m_waiters;
};

} // namespace tolvex::shell::gtk
