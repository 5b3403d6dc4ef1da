// Download benchmark driver. "serve FILE" prints an address on 127.0.0.1 and serves FILE there
// until it is ended; "download URL NAME" runs the real download_file body into the download folder
// while a GLib main loop on the main thread measures its worst stall, then prints its figures.
#include "app/invoke/download_file.hpp"
#include "fakes/loopback_http_server.hpp"
#include "shell/request_session.hpp"
#include "shell/runtime/task_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <glib.h>
#include <iostream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The main window as the body sees it: toasts and the session's read go through the GLib loop,
// as in the program; the session holds a site's worth of cookies, one of them for the server.
class LoopWindow final : public tolvex::shell::WindowHandle {
public:
    const std::string& label() const override { return m_label; }
    tolvex::Result<void>
    read_session(tolvex::shell::RequestSessionCompletion& completion) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                tolvex::shell::RequestSession session{{}, "TolvexBench/1.0"};
                for (int i = 0; i < 40; ++i) {
                    session.cookies.push_back({i == 0 ? "127.0.0.1" : ".site.example", "/",
                                               "cookie" + std::to_string(i), std::string(40, 'v'),
                                               0, false, i % 2 == 0});
                }
                static_cast<tolvex::shell::RequestSessionCompletion*>(data)->complete(
                    std::move(session));
                return G_SOURCE_REMOVE;
            },
            &completion, nullptr);
        return {};
    }
    tolvex::Result<void> eval(std::string script) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<std::string> text(static_cast<std::string*>(data));
                std::cerr << "toast: " << *text << '\n';
                return G_SOURCE_REMOVE;
            },
            new std::string(std::move(script)), nullptr);
        return {};
    }

private:
    std::string m_label = "welk";
};

class LoopApp final : public tolvex::shell::AppHandle {
public:
    std::shared_ptr<tolvex::shell::WindowHandle> get_window(std::string_view) override {
        return m_window;
    }

private:
    std::shared_ptr<LoopWindow> m_window = std::make_shared<LoopWindow>();
};

struct Probe {
    Clock::time_point last = Clock::now();
    Clock::duration worst{};
};

tolvex::shell::Task<void> download(std::string url, std::string name, GMainLoop* loop,
                                   std::string* result) {
    // A named record, moved: GCC 12 copies a prvalue argument of a coroutine call made inside
    // another coroutine byte by byte, which breaks the strings in it.
    tolvex::app::invoke::DownloadFileParams params{std::move(url), std::move(name)};
    auto outcome = co_await tolvex::app::invoke::download_file_task(std::make_shared<LoopApp>(),
                                                                    std::move(params));
    *result = !outcome ? "no outcome" : *outcome ? "ok" : outcome->error();
    g_idle_add(
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
}

int run_download(std::string url, std::string name) {
    const long idle_rss = rss_kib();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Probe probe;
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto& p = *static_cast<Probe*>(data);
            const auto now = Clock::now();
            p.worst = std::max(p.worst, now - p.last);
            p.last = now;
            return G_SOURCE_CONTINUE;
        },
        &probe);
    std::string result;
    const auto start = Clock::now();
    tolvex::shell::spawn(download(std::move(url), std::move(name), loop, &result));
    g_main_loop_run(loop);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "result %s\nseconds %.3f\nidle_rss_kib %ld\npeak_rss_kib %ld\nworst_stall_ms %.2f\n",
        result.c_str(), seconds, idle_rss, usage.ru_maxrss,
        std::chrono::duration<double, std::milli>(probe.worst).count());
    g_main_loop_unref(loop);
    return result == "ok" ? 0 : 1;
}

int serve(const std::string& file) {
    tolvex::testing::LoopbackHttpServer server([&](const std::string&) {
        tolvex::testing::HttpResponse response;
        response.file_path = file;
        return response;
    });
    std::cout << server.url("/file.bin") << std::endl;
    ::pause(); // until the caller ends it
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) {
        return serve(argv[2]);
    }
    if (mode == "download" && argc == 4) {
        return run_download(argv[2], argv[3]);
    }
    std::cerr << "usage: tolvex_bench_download serve FILE | download URL NAME\n";
    return 2;
}
