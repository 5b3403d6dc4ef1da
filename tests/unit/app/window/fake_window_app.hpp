// A stand-in for the shell while the setup step and the window handlers run: it records the window
// it was asked to build, every window operation and the shortcut registration, and fails the
// operations named in its failure switches.
#pragma once

#include "shell/builder.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::app::testing {

/// A window that logs each operation by name; an operation named in `failures` fails with its text.
class LoggingWindow final : public shell::Window {
public:
    explicit LoggingWindow(std::vector<std::string>& log) : m_log(log) {}

    bool visible = false;
    std::map<std::string, std::string, std::less<>> failures;

    const std::string& label() const override { return m_label; }
    Result<void> eval(std::string /*script*/) override { return logged("eval"); }
    Result<void> show() override { return logged("show"); }
    Result<void> hide() override { return logged("hide"); }
    Result<void> minimize() override { return logged("minimize"); }
    Result<void> set_focus() override { return logged("set_focus"); }
    Result<bool> is_visible() override {
        if (auto failed = logged("is_visible"); !failed) {
            return unexpected(failed.error());
        }
        return visible;
    }
    Result<void> close() override { return logged("close"); }

private:
    Result<void> logged(std::string operation) {
        m_log.push_back(operation);
        if (const auto failure = failures.find(operation); failure != failures.end()) {
            return unexpected(failure->second);
        }
        return {};
    }

    std::string m_label = "welk";
    std::vector<std::string>& m_log;
};

/// An application with one window to give out; `build_window` and `register_shortcut` log their
/// call and fail with `build_failure` / `shortcut_failure` when those are set.
class RecordingApp final : public shell::App {
public:
    RecordingApp() { m_context.product_name = "Tolvex"; }

    std::vector<std::string> log;
    std::shared_ptr<LoggingWindow> window_to_build = std::make_shared<LoggingWindow>(log);
    std::optional<std::string> build_failure;
    std::optional<std::string> shortcut_failure;

    std::optional<shell::WindowSpec> built_spec;
    std::optional<std::string> registered_accelerator;
    shell::ShortcutHandler shortcut_handler;

    const shell::Context& context() const override { return m_context; }
    std::shared_ptr<shell::AppHandle> handle() override { return nullptr; }
    Result<std::shared_ptr<shell::Window>> build_window(shell::WindowSpec spec) override {
        log.emplace_back("build_window");
        built_spec = std::move(spec);
        if (build_failure) {
            return unexpected(*build_failure);
        }
        return std::shared_ptr<shell::Window>(window_to_build);
    }
    std::shared_ptr<shell::Window> window(std::string_view /*label*/) override {
        return built_spec ? window_to_build : nullptr;
    }
    Result<void> register_shortcut(std::string_view accelerator,
                                   shell::ShortcutHandler handler) override {
        log.emplace_back("register_shortcut");
        if (shortcut_failure) {
            return unexpected(*shortcut_failure);
        }
        registered_accelerator = std::string(accelerator);
        shortcut_handler = std::move(handler);
        return {};
    }
    [[noreturn]] void exit(int /*status*/) override { std::abort(); }

protected:
    std::vector<shell::Plugin*> plugins() override { return {}; }

private:
    shell::Context m_context;
};

} // namespace tolvex::app::testing
