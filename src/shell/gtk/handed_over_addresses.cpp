// Handovers are matched by the address text exactly as the page's anchor gave it; WebKit's download
// and navigation requests carry the same serialisation.
#include "shell/gtk/handed_over_addresses.hpp"

#include <algorithm>
#include <utility>

namespace tolvex::shell::gtk {
namespace {

// Long enough for a download that WebKit starts well after the click; short enough that a later
// click on the same address, left to WebKit, is not taken for this one.
constexpr gint64 remembered_us = 10'000'000;

} // namespace

struct HandedOverAddresses::Waiter {
    HandedOverAddresses* owner;
    std::string address;
    bool navigation; ///< waits for the end of the handover, not for its start
    Decision decide;
    guint timer = 0;
};

HandedOverAddresses::~HandedOverAddresses() {
    for (Waiter* waiter : m_waiters) {
        if (waiter->timer != 0) {
            g_source_remove(waiter->timer);
        }
        delete waiter;
    }
}

HandedOverAddresses::Entry* HandedOverAddresses::find(const std::string& address) {
    const gint64 now = g_get_monotonic_time();
    std::erase_if(m_entries, [now](const Entry& entry) { return entry.expires <= now; });
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& entry) { return entry.address == address; });
    return found != m_entries.end() ? &*found : nullptr;
}

void HandedOverAddresses::settle(Waiter* waiter, bool handed_over) {
    std::erase(m_waiters, waiter);
    if (waiter->timer != 0) {
        g_source_remove(waiter->timer);
    }
    waiter->decide(handed_over);
    delete waiter;
}

void HandedOverAddresses::add(std::string address) {
    m_entries.push_back(Entry{address, g_get_monotonic_time() + remembered_us});
    // A navigation that waited for the handover to begin now waits for its end, without a limit.
    for (Waiter* waiter : m_waiters) {
        if (waiter->navigation && waiter->address == address && waiter->timer != 0) {
            g_source_remove(std::exchange(waiter->timer, 0));
        }
    }
    const auto download = std::find_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter* w) {
        return !w->navigation && w->address == address;
    });
    if (download != m_waiters.end()) {
        m_entries.pop_back(); // this download was the handover's one other copy
        settle(*download, true);
    }
}

void HandedOverAddresses::finished(const std::string& address) {
    for (Entry& entry : m_entries) {
        if (entry.address == address && entry.under_way) {
            entry.under_way = false;
            break;
        }
    }
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.address == address && entry.under_way;
        })) {
        return; // another handover of the same address is still under way
    }
    std::vector<Waiter*> navigations;
    for (Waiter* waiter : m_waiters) {
        if (waiter->navigation && waiter->address == address && waiter->timer == 0) {
            navigations.push_back(waiter);
        }
    }
    for (Waiter* waiter : navigations) {
        settle(waiter, true);
    }
}

void HandedOverAddresses::await(std::string address, std::chrono::milliseconds grace,
                                Decision decide) {
    if (Entry* entry = find(address); entry != nullptr) {
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        decide(true);
        return;
    }
    wait(std::move(address), grace, false, std::move(decide));
}

void HandedOverAddresses::hold(std::string address, std::chrono::milliseconds grace,
                               Decision decide) {
    if (Entry* entry = find(address); entry != nullptr) {
        if (!entry->under_way) {
            decide(true);
            return;
        }
        wait(std::move(address), grace, true, std::move(decide));
        g_source_remove(std::exchange(m_waiters.back()->timer, 0));
        return;
    }
    wait(std::move(address), grace, true, std::move(decide));
}

void HandedOverAddresses::wait(std::string address, std::chrono::milliseconds grace,
                               bool navigation, Decision decide) {
    auto* waiter = new Waiter{this, std::move(address), navigation, std::move(decide)};
    waiter->timer = g_timeout_add(
        static_cast<guint>(grace.count()),
        [](gpointer data) noexcept -> gboolean {
            auto* ending = static_cast<Waiter*>(data);
            ending->timer = 0; // the source ends with this call
            ending->owner->settle(ending, false);
            return G_SOURCE_REMOVE;
        },
        waiter);
    m_waiters.push_back(waiter);
}

} // namespace tolvex::shell::gtk
