// Handovers are matched by the key of the address text as the page's anchor gave it; WebKit's
// download and navigation requests carry the same serialisation.
#include "shell/gtk/handed_over_addresses.hpp"

#include <algorithm>
#include <utility>

namespace tolvex::shell::gtk {
namespace {

// How long after its end a handover is remembered: long enough for a download that WebKit starts
// well after the handover's end (a navigation held until then); short enough that a later click on
// the same address, left to WebKit, is not taken for this one.
constexpr gint64 remembered_after_end_us = 10'000'000;

// Addresses up to this length are their own key; a longer one is known by samples of it.
constexpr std::size_t whole_key = std::size_t{64} * 1024;
constexpr std::size_t samples = 32;
constexpr std::size_t sample_length = 1024;
// Room for the length's digits, its colon and the samples; whole keys are shorter still.
static_assert(32 + samples * sample_length <= HandedOverAddresses::longest_key);
static_assert(whole_key <= HandedOverAddresses::longest_key);

} // namespace

std::string HandedOverAddresses::key_of(std::string_view address) {
    if (address.size() <= whole_key) {
        return std::string(address);
    }
    // The length and samples spread evenly from its start to its end.
    std::string key = std::to_string(address.size()) + ':';
    const std::uint64_t last = address.size() - sample_length;
    for (std::uint64_t i = 0; i < samples; ++i) {
        key += address.substr(i * last / (samples - 1), sample_length);
    }
    return key;
}

struct HandedOverAddresses::Waiter {
    HandedOverAddresses* owner;
    std::string key;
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

HandedOverAddresses::Entry* HandedOverAddresses::find(const std::string& key) {
    const gint64 now = g_get_monotonic_time();
    std::erase_if(m_entries, [now](const Entry& entry) {
        return !entry.under_way && now - entry.ended >= remembered_after_end_us;
    });
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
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

void HandedOverAddresses::add(std::string key) {
    m_entries.push_back(Entry{key});
    // A navigation that waited for the handover to begin now waits for its end, without a limit.
    for (Waiter* waiter : m_waiters) {
        if (waiter->navigation && waiter->key == key && waiter->timer != 0) {
            g_source_remove(std::exchange(waiter->timer, 0));
        }
    }
    const auto download = std::find_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter* w) {
        return !w->navigation && w->key == key;
    });
    if (download != m_waiters.end()) {
        m_entries.pop_back(); // this download was the handover's one other copy
        settle(*download, true);
    }
}

void HandedOverAddresses::finished(const std::string& key) {
    for (Entry& entry : m_entries) {
        if (entry.key == key && entry.under_way) {
            entry.under_way = false;
            entry.ended = g_get_monotonic_time();
            break;
        }
    }
    if (std::any_of(m_entries.begin(), m_entries.end(),
                    [&](const Entry& entry) { return entry.key == key && entry.under_way; })) {
        return; // another handover of the same address is still under way
    }
    std::vector<Waiter*> navigations;
    for (Waiter* waiter : m_waiters) {
        if (waiter->navigation && waiter->key == key && waiter->timer == 0) {
            navigations.push_back(waiter);
        }
    }
    for (Waiter* waiter : navigations) {
        settle(waiter, true);
    }
}

void HandedOverAddresses::await(std::string key, std::chrono::milliseconds grace, Decision decide) {
    if (Entry* entry = find(key); entry != nullptr) {
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        decide(true);
        return;
    }
    wait(std::move(key), grace, false, std::move(decide));
}

void HandedOverAddresses::hold(std::string key, std::chrono::milliseconds grace, Decision decide) {
    if (Entry* entry = find(key); entry != nullptr) {
        if (!entry->under_way) {
            decide(true);
            return;
        }
        wait(std::move(key), grace, true, std::move(decide));
        g_source_remove(std::exchange(m_waiters.back()->timer, 0));
        return;
    }
    wait(std::move(key), grace, true, std::move(decide));
}

void HandedOverAddresses::wait(std::string key, std::chrono::milliseconds grace, bool navigation,
                               Decision decide) {
    auto* waiter = new Waiter{this, std::move(key), navigation, std::move(decide)};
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
