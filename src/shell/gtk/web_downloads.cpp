// WebKit's own choice of destination replaces nothing but, when the name is taken, fails and
// removes the existing file (seen with 2.50): so the destination is always a free name of our own
// choosing.
#include "shell/gtk/web_downloads.hpp"

#include "shell/gtk/page_file_scheme.hpp"
#include "shell/known_folders.hpp"
#include "util/download/free_name.hpp"

#include <chrono>
#include <cstdio>
#include <glib/gstdio.h>
#include <optional>
#include <string>
#include <unordered_set>

namespace tolvex::shell::gtk {
namespace {

// How long a download of a page's own file waits for the page scripts' handover of the same click,
// which may reach the host after the download has started.
constexpr std::chrono::milliseconds handover_grace{1500};

// A regular file at `path` (never a link followed), and its size.
std::optional<goffset> regular_file_size(const std::string& path) {
    GStatBuf status{};
    if (g_lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_size;
}

// WebKit keeps the free name with an empty file and writes beside it into "<name>.wkdownload";
// when its network process ends mid-way, both stay, and the download goes without a word of it
// failing. A download that fails, is cancelled, goes unfinished or is cut off by the program's end
// leaves neither.
class DownloadLeftovers {
public:
    static void watch(WebKitDownload* download, std::string path) {
        auto* watch = new DownloadLeftovers(download, std::move(path));
        unfinished().insert(watch);
        g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
        g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
        g_object_weak_ref(G_OBJECT(download), on_gone, watch);
    }

    static void cut_off_all() {
        // discard() takes each out of the set.
        const auto cut_off = unfinished();
        for (DownloadLeftovers* watch : cut_off) {
            watch->discard("the program ended before it was complete");
            webkit_download_cancel(watch->m_download);
        }
    }

private:
    DownloadLeftovers(WebKitDownload* download, std::string path)
        : m_download(download), m_placeholder(std::move(path)) {}

    // Main thread only; a watch is in it from its download's start until the download ends, and
    // only then.
    static std::unordered_set<DownloadLeftovers*>& unfinished() {
        static std::unordered_set<DownloadLeftovers*> watches;
        return watches;
    }

    static void on_failed(WebKitDownload* /*download*/, GError* error, gpointer data) noexcept {
        auto* watch = static_cast<DownloadLeftovers*>(data);
        watch->discard(error != nullptr ? error->message : "no reason given");
    }

    static void on_finished(WebKitDownload* /*download*/, gpointer data) noexcept {
        unfinished().erase(static_cast<DownloadLeftovers*>(data));
    }

    static void on_gone(gpointer data, GObject* /*download*/) noexcept {
        auto* watch = static_cast<DownloadLeftovers*>(data);
        watch->discard("it ended unfinished (the engine's network process went away)");
        delete watch;
    }

    // g_remove is the C library's remove: the member has another name.
    void discard(const char* reason) {
        if (unfinished().erase(this) == 0) {
            return; // it has ended already
        }
        const std::string partial = m_placeholder + ".wkdownload";
        if (regular_file_size(partial)) {
            g_remove(partial.c_str());
        }
        // Only the empty file that WebKit made: a complete file under that name is left alone.
        if (regular_file_size(m_placeholder) == 0) {
            g_remove(m_placeholder.c_str());
        }
        std::fprintf(stderr, "tolvex: download to %s failed, nothing of it kept: %s\n",
                     m_placeholder.c_str(), reason);
    }

    WebKitDownload* m_download; // alive while the watch is: the watch goes with it
    std::string m_placeholder;
};

void choose_free_destination(WebKitDownload* download, const std::string& suggested) {
    auto folder = download_dir();
    auto placed = folder ? util::place_download_name(*folder, suggested)
                         : Result<std::string>(unexpected(std::move(folder).error()));
    if (!placed) {
        std::fprintf(stderr, "tolvex: download of %s not saved: %s\n", suggested.c_str(),
                     placed.error().c_str());
        webkit_download_cancel(download);
        return;
    }
    const std::string path = util::next_free_download_path(*placed);
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        DownloadLeftovers::watch(download, path);
    } else {
        webkit_download_cancel(download);
    }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                               gpointer /*unused*/) noexcept {
    choose_free_destination(download, suggested != nullptr ? suggested : "");
    return TRUE;
}

// A page's own file (a blob or data address): when the page scripts hand it over, theirs is the one
// copy and WebKit's is cancelled; otherwise WebKit saves it as any other download.
gboolean on_decide_page_file_destination(WebKitDownload* download, gchar* suggested,
                                         gpointer addresses) noexcept {
    const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    g_object_ref(download);
    static_cast<HandedOverAddresses*>(addresses)->await(
        HandedOverAddresses::key_of(address != nullptr ? address : ""), handover_grace,
        [download, name = std::string(suggested != nullptr ? suggested : "")](bool handed_over) {
            if (handed_over) {
                webkit_download_cancel(download);
            } else {
                choose_free_destination(download, name);
            }
            g_object_unref(download);
        });
    return TRUE; // decided later, once the wait is over
}

bool is_page_file_address(const char* address) {
    return address != nullptr && (g_str_has_prefix(address, "blob:") != FALSE ||
                                  g_str_has_prefix(address, "data:") != FALSE);
}

void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                         gpointer /*unused*/) noexcept {
    HandedOverAddresses* addresses = handed_over_addresses(context);
    if (addresses != nullptr &&
        is_page_file_address(webkit_uri_request_get_uri(webkit_download_get_request(download)))) {
        g_signal_connect(download, "decide-destination",
                         G_CALLBACK(on_decide_page_file_destination), addresses);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// A click on an anchor to a page's own file, whose bytes the page scripts are handing over: the
// navigation would stop the page's loads, the handover's among them, so it waits for its end.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*unused*/) noexcept {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    HandedOverAddresses* addresses = handed_over_addresses(webkit_web_view_get_context(view));
    if (addresses == nullptr || !is_page_file_address(address) ||
        webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        return FALSE;
    }
    g_object_ref(decision);
    addresses->hold(HandedOverAddresses::key_of(address), handover_grace,
                    [decision](bool /*handed_over*/) {
                        webkit_policy_decision_use(decision);
                        g_object_unref(decision);
                    });
    return TRUE;
}

} // namespace

void hold_navigations_to_page_files(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void keep_downloads_on_free_names(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void cut_off_unfinished_downloads() {
    DownloadLeftovers::cut_off_all();
}

} // namespace tolvex::shell::gtk
