// A small program on the shell alone, for end-to-end tests of what the shell promises by itself:
// initialization scripts in order in every document, evaluations and answers from worker threads,
// dropped answers, failures carried out of handlers, and the end of the run with the last window.
// PROBE_URL names the page to open (a relative one names an embedded asset), PROBE_DATA the web
// view's data folder.
#include "shell/builder.hpp"
#include "util/fatal.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace tolvex;

constexpr const char* label = "main";

/// Served at the application address; reports what the asset scheme answers.
constexpr std::string_view asset_page = R"html(<!doctype html><meta charset="utf-8"><script>
const report = (data) => fetch('http://127.0.0.1:38110/report', {method: 'POST', body: JSON.stringify(data)});
const outcome = (request) => request.then((r) => r.ok ? 'answered' : 'status ' + r.status, () => 'refused');
(async () => report({kind: 'asset', address: location.href,
  get: await outcome(fetch('tolvex://localhost/asset.html')),
  post: await outcome(fetch('tolvex://localhost/asset.html', {method: 'POST', body: 'x'})),
  missing: await outcome(fetch('tolvex://localhost/missing.html'))}))();
</script>)html";

std::string order_script(char letter) {
    return std::string("(window.initOrder = window.initOrder || []).push('") + letter + "');";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        raise_fatal("the probe needs the environment variable", name);
    }
    return value;
}

void handle_command(shell::CommandCall call) {
    if (call.name == "echo") {
        call.reply->reject("echo " + std::string(call.args.view()));
    } else if (call.name == "from_worker") {
        // Twenty evaluations, then the answer, all posted from a thread of our own.
        std::thread([call = std::move(call)] {
            const auto window = call.app->get_window(label);
            for (int i = 0; i < 20; ++i) {
                if (!window->eval("window.evals.push(" + std::to_string(i) + ")")) {
                    return;
                }
            }
            call.reply->resolve_null();
        }).detach();
    } else if (call.name == "drop") {
        std::thread([reply = std::move(call.reply)] {}).detach();
    } else if (call.name == "fatal") {
        raise_fatal("the probe's handler failed", call.args.view());
    } else {
        call.reply->reject("the probe knows no command " + call.name);
    }
}

void on_window_event(shell::WindowEvent event) {
    if (event.kind != shell::WindowEventKind::close_requested) {
        return;
    }
    if (auto closed = event.window->close(); !closed) {
        raise_fatal("the probe cannot close its window", closed.error());
    }
    event.close_request->cancel();
}

void setup(shell::App& app) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.url = environment("PROBE_URL");
    spec.visible = false;
    spec.inner_width = 640;
    spec.inner_height = 480;
    spec.init_scripts = {order_script('a'), order_script('b'), order_script('c')};
    spec.data_directory = environment("PROBE_DATA");
    spec.title = "Shell probe";
    auto window = app.build_window(std::move(spec));
    if (!window) {
        raise_fatal("Failed to build window", window.error());
    }
    // Before the page has committed: the shell keeps it for the page instead of the empty document.
    if (auto posted = (*window)->eval("window.early = (window.early || 0) + 1"); !posted) {
        raise_fatal("Failed to evaluate", posted.error());
    }
    if (auto shown = (*window)->show(); !shown) {
        raise_fatal("Failed to show window", shown.error());
    }
}

} // namespace

int main() {
    try {
        shell::Context context;
        context.identifier = "org.tolvex.probe";
        context.product_name = "Shell probe";
        context.remote_domains = {{"127.0.0.1", {label}, true}};
        context.assets.emplace(
            "/asset.html",
            std::span(reinterpret_cast<const std::uint8_t*>(asset_page.data()), asset_page.size()));
        auto ran = shell::Builder()
                       .command_handler(&handle_command)
                       .on_window_event(&on_window_event)
                       .setup(&setup)
                       .run(std::move(context));
        if (!ran) {
            std::fprintf(stderr, "probe: %s\n", ran.error().c_str());
            return 1;
        }
    } catch (const FatalFailure& failure) {
        std::fprintf(stderr, "probe: %s\n", failure.message.c_str());
        return 101;
    }
    return 0;
}
