// The blob and data addresses whose bytes the page scripts are handing, or have just handed, to the
// host, so that the web view does not save a second copy of the same click.
#pragma once

#include <chrono>
#include <functional>
#include <glib.h>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::shell::gtk {

/// Main thread only. Addresses are known by their key (key_of): the key of a handover is
/// remembered while it runs and for a while after its end, however long it takes; a download of it
/// is matched once per handover, a navigation to it any number of times.
class HandedOverAddresses {
public:
    /// Called once: true when the address was handed over, false when the wait ran out.
    using Decision = std::function<void(bool handed_over)>;

    /// What an address is known by: the address itself, or for a long one (a large data address)
    /// its length and evenly spread samples of it, so that no side copies or reads it whole. The
    /// page scripts make the same key.
    [[nodiscard]] static std::string key_of(std::string_view address);

    /// The longest key.
    static constexpr std::size_t longest_key = std::size_t{128} * 1024;

    HandedOverAddresses() = default;
    ~HandedOverAddresses();
    HandedOverAddresses(const HandedOverAddresses&) = delete;
    HandedOverAddresses& operator=(const HandedOverAddresses&) = delete;

    /// Records that a handover of the address of `key` has begun; a download that waits for it is
    /// settled.
    void add(std::string key);

    /// Records that the handover of `key` has ended, whichever way; a navigation held for it goes
    /// on once no other handover of it runs.
    void finished(const std::string& key);

    /// For a download of the address of `key`: decides at once when it is being or was just handed
    /// over, else when its handover begins within `grace`, else with false once `grace` is over.
    void await(std::string key, std::chrono::milliseconds grace, Decision decide);

    /// For a navigation to the address of `key`, which would stop the page's loads, the handover
    /// among them: decides once no handover of it is under way, waiting `grace` for one to begin.
    void hold(std::string key, std::chrono::milliseconds grace, Decision decide);

private:
    struct Entry {
        std::string key;
        bool under_way = true;
        gint64 ended = 0; ///< g_get_monotonic_time microseconds, once it is no longer under way
    };
    struct Waiter;

    Entry* find(const std::string& key);
    void wait(std::string key, std::chrono::milliseconds grace, bool navigation, Decision decide);
    void settle(Waiter* waiter, bool handed_over);

    std::vector<Entry> m_entries;
    std::vector<Waiter*> m_waiters;
};

} // namespace tolvex::shell::gtk
