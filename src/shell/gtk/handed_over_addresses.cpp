// Handovers are matched by the address text exactly as the page's anchor gave it; WebKit's download
// request carries the same serialisation.
#include "shell/gtk/handed_over_addresses.hpp"

#include <algorithm>

namespace tolvex::shell::gtk {
namespace {

// Long enough for a download that WebKit starts well after the click; short enough that a later
// click on the same address, left to WebKit, is not taken for this one.
constexpr gint64 remembered_us = 10'000'000;

} // namespace

struct HandedOverAddresses::Waiter {
    HandedOverAddresses* owner;
    std::string address;
    Decision decide;
    guint timer = 0;
};

HandedOverAddresses::~HandedOverAddresses() {
    for (Waiter* waiter : m_waiters) {
        g_source_remove(waiter->timer);
        delete waiter;
    }
}

void HandedOverAddresses::add(std::string address) {
    const auto waiting = std::find_if(m_waiters.begin(), m_waiters.end(),
                                      [&](const Waiter* w) { return w->address == address; });
    if (waiting != m_waiters.end()) {
        Waiter* waiter = *waiting;
        m_waiters.erase(waiting);
        g_source_remove(waiter->timer);
        waiter->decide(true);
        delete waiter;
        return;
    }
    const gint64 now = g_get_monotonic_time();
    std::erase_if(m_entries, [now](const Entry& entry) { return entry.expires <= now; });
    m_entries.push_back(Entry{std::move(address), now + remembered_us});
}

bool HandedOverAddresses::take(const std::string& address) {
    const gint64 now = g_get_monotonic_time();
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.expires > now && entry.address == address;
    });
    if (found == m_entries.end()) {
        return false;
    }
    m_entries.erase(found);
    return true;
}

void HandedOverAddresses::await(std::string address, std::chrono::milliseconds grace,
                                Decision decide) {
    if (take(address)) {
        decide(true);
        return;
    }
    auto* waiter = new Waiter{this, std::move(address), std::move(decide)};
    waiter->timer = g_timeout_add(static_cast<guint>(grace.count()), &on_grace_over, waiter);
    m_waiters.push_back(waiter);
}

gboolean HandedOverAddresses::on_grace_over(gpointer data) noexcept {
    auto* waiter = static_cast<Waiter*>(data);
    std::erase(waiter->owner->m_waiters, waiter);
    waiter->decide(false);
    delete waiter;
    return G_SOURCE_REMOVE;
}

} // namespace tolvex::shell::gtk
