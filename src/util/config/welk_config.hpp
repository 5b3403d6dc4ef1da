// The program configuration records and their readers from the compiled-in program configuration
// document.
#pragma once

#include "util/json/reader.hpp"
#include "util/json/record.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::config {

/// One window's settings, members in declared order (the array form and the page object follow it).
struct WindowConfig {
    std::string url;
    bool hide_title_bar = false;
    bool fullscreen = false;
    double width = 0.0;
    double height = 0.0;
    bool resizable = false;
    std::string url_type; ///< "web" or "local" for the main window; the reader accepts any text
    bool always_on_top = false;
    bool dark_mode = false;
    bool disabled_web_shortcuts = false;
    std::string activation_shortcut; ///< accelerator text; empty for none
};

/// One value per operating system; this program uses the `linux` member.
template <typename T> struct PlatformSpecific {
    T macos{};
    T linux{};
    T windows{};
};

/// The program configuration: every member required, other document members ignored.
struct WelkConfig {
    std::vector<WindowConfig> windows; ///< may be empty here; start-up requires one entry
    PlatformSpecific<std::string> user_agent;
    PlatformSpecific<bool> system_tray;
};

/// Reads a whole program configuration document; only whitespace may follow the record. Any thread.
Result<WelkConfig, json::Error> welk_config_from_json(std::string_view document);

/// Reads one WelkConfig (object or array form) where the reader stands.
Result<WelkConfig, json::Error> read_welk_config_record(json::Reader& reader);

/// Reads the `windows` array into its records, in order.
Result<std::vector<WindowConfig>, json::Error> read_window_config_list(json::Reader& reader);

/// Steps to the next element of the `windows` array (first element, comma, or closing bracket,
/// which is not taken) and reads it; nothing at the end of the list.
Result<std::optional<WindowConfig>, json::Error> read_next_window_config(json::ArrayState& list);

/// Reads one PlatformSpecific of texts (object or array form).
Result<PlatformSpecific<std::string>, json::Error> read_platform_strings(json::Reader& reader);

/// Reads one PlatformSpecific of flags (object or array form).
Result<PlatformSpecific<bool>, json::Error> read_platform_flags(json::Reader& reader);

/// Steps to the next key of a PlatformSpecific object and matches it: index 0 `macos`, 1 `linux`,
/// 2 `windows`, a key that names no member, or the end of the object (its brace not taken).
Result<json::KeyStep, json::Error> match_platform_key(json::ObjectState& object);

/// Reads one window entry (object or array form) where the reader stands; the reader then stands
/// just after the entry.
Result<WindowConfig, json::Error> read_window_config_record(json::Reader& reader);

/// The member index (0 to 10) whose key equals `key` byte for byte, or nothing.
std::optional<std::size_t> match_window_config_key(std::string_view key);

/// The JSON form of one window entry as pages receive it: one line, members in declared order.
std::string write_window_config_json(const WindowConfig& window);

} // namespace tolvex::config
