// WebKit's own choice of destination replaces nothing but, when the name is taken, fails and
// removes the existing file (seen with 2.50): so the destination is always a free name of our own
// choosing.
#include "shell/gtk/web_downloads.hpp"

#include "shell/known_folders.hpp"
#include "util/download/free_name.hpp"

#include <cstdio>
#include <string>

namespace tolvex::shell::gtk {
namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                               gpointer /*unused*/) noexcept {
    auto folder = download_dir();
    auto placed = folder ? util::place_download_name(*folder, suggested != nullptr ? suggested : "")
                         : Result<std::string>(unexpected(std::move(folder).error()));
    if (!placed) {
        std::fprintf(stderr, "tolvex: download of %s not saved: %s\n",
                     suggested != nullptr ? suggested : "", placed.error().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    const std::string path = util::next_free_download_path(*placed);
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        webkit_download_cancel(download);
    }
    return TRUE;
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                         gpointer /*unused*/) noexcept {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

} // namespace

void keep_downloads_on_free_names(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace tolvex::shell::gtk
