// Readers of the program configuration records, and the page's JSON form of a window entry.
#include "util/config/welk_config.hpp"

#include "util/json/writer.hpp"

namespace tolvex::config {
namespace {

using json::Member;
using json::read_field;

// One reader per WindowConfig member, in declared order. The position of each entry is the index
// that match_window_config_key returns. The two names appear in messages.
const json::RecordRules<WindowConfig, 11> window_config_rules{
    "struct WindowConfig",
    "struct WindowConfig with 11 elements",
    {{
        {"url", &read_field<&WindowConfig::url, &json::read_text_value>},
        {"hide_title_bar", &read_field<&WindowConfig::hide_title_bar, &json::read_flag_value>},
        {"fullscreen", &read_field<&WindowConfig::fullscreen, &json::read_flag_value>},
        {"width", &read_field<&WindowConfig::width, &json::read_f64_value>},
        {"height", &read_field<&WindowConfig::height, &json::read_f64_value>},
        {"resizable", &read_field<&WindowConfig::resizable, &json::read_flag_value>},
        {"url_type", &read_field<&WindowConfig::url_type, &json::read_text_value>},
        {"always_on_top", &read_field<&WindowConfig::always_on_top, &json::read_flag_value>},
        {"dark_mode", &read_field<&WindowConfig::dark_mode, &json::read_flag_value>},
        {"disabled_web_shortcuts",
         &read_field<&WindowConfig::disabled_web_shortcuts, &json::read_flag_value>},
        {"activation_shortcut",
         &read_field<&WindowConfig::activation_shortcut, &json::read_text_value>},
    }},
    &json::next_key_matching<&match_window_config_key>,
};

// The indices follow the order of the entries in platform_rules: 0 macos, 1 linux, 2 windows.
std::optional<std::size_t> platform_key_index(std::string_view key) {
    if (key == "macos") {
        return 0;
    }
    if (key == "linux") {
        return 1;
    }
    if (key == "windows") {
        return 2;
    }
    return std::nullopt;
}

// A variable template, so each pairing of value type and reader gets its own rules object and
// texts and flags share one definition. It takes match_platform_key directly, because that
// function already steps to a key and matches it.
template <typename T, auto rule>
const json::RecordRules<PlatformSpecific<T>, 3> platform_rules{
    "struct PlatformSpecific",
    "struct PlatformSpecific with 3 elements",
    {{
        {"macos", &read_field<&PlatformSpecific<T>::macos, rule>},
        {"linux", &read_field<&PlatformSpecific<T>::linux, rule>},
        {"windows", &read_field<&PlatformSpecific<T>::windows, rule>},
    }},
    &match_platform_key,
};

// Declared ahead because welk_config_rules names it, while its body searches welk_config_rules.
std::optional<std::size_t> welk_config_key_index(std::string_view key);

const json::RecordRules<WelkConfig, 3> welk_config_rules{
    "struct WelkConfig",
    "struct WelkConfig with 3 elements",
    {{
        {"windows", &read_field<&WelkConfig::windows, &read_window_config_list>},
        {"user_agent", &read_field<&WelkConfig::user_agent, &read_platform_strings>},
        {"system_tray", &read_field<&WelkConfig::system_tray, &read_platform_flags>},
    }},
    &json::next_key_matching<&welk_config_key_index>,
};

// Looks the key up among the rules' own member names, so the accepted keys cannot drift from the
// readers.
std::optional<std::size_t> welk_config_key_index(std::string_view key) {
    return json::find_member(welk_config_rules, key);
}

} // namespace

std::optional<std::size_t> match_window_config_key(std::string_view key) {
    return json::find_member(window_config_rules, key);
}

Result<json::KeyStep, json::Error> match_platform_key(json::ObjectState& object) {
    return json::step_to_key(object, &platform_key_index);
}

Result<WindowConfig, json::Error> read_window_config_record(json::Reader& reader) {
    return json::read_record(reader, window_config_rules);
}

Result<PlatformSpecific<std::string>, json::Error> read_platform_strings(json::Reader& reader) {
    return json::read_record(reader, platform_rules<std::string, &json::read_text_value>);
}

Result<PlatformSpecific<bool>, json::Error> read_platform_flags(json::Reader& reader) {
    return json::read_record(reader, platform_rules<bool, &json::read_flag_value>);
}

// At the end of the array it returns an empty optional rather than an error. An error from
// stepping or from reading the entry is passed on as it is.
Result<std::optional<WindowConfig>, json::Error> read_next_window_config(json::ArrayState& list) {
    auto more = json::step_to_element(list);
    if (!more) {
        return unexpected(std::move(more).error());
    }
    if (!*more) {
        return std::optional<WindowConfig>();
    }
    auto window = read_window_config_record(list.reader);
    if (!window) {
        return unexpected(std::move(window).error());
    }
    return std::optional<WindowConfig>(std::move(*window));
}

// The callback reads entries until read_next_window_config reports the end, appending them in
// document order. The vector is returned only once the whole array has been read without error.
Result<std::vector<WindowConfig>, json::Error> read_window_config_list(json::Reader& reader) {
    std::vector<WindowConfig> windows;
    auto read =
        json::read_sequence(reader, [&](json::ArrayState& list) -> Result<void, json::Error> {
            for (;;) {
                auto window = read_next_window_config(list);
                if (!window) {
                    return unexpected(std::move(window).error());
                }
                if (!*window) {
                    return {};
                }
                windows.push_back(std::move(**window));
            }
        });
    if (!read) {
        return unexpected(std::move(read).error());
    }
    return windows;
}

Result<WelkConfig, json::Error> read_welk_config_record(json::Reader& reader) {
    return json::read_record(reader, welk_config_rules);
}

// Reads the record and then requires that the reader has nothing left. A lone record succeeds,
// while a record followed by any other text fails with "trailing characters".
Result<WelkConfig, json::Error> welk_config_from_json(std::string_view document) {
    json::Reader reader(document);
    auto config = read_welk_config_record(reader);
    if (!config) {
        return config;
    }
    if (reader.peek()) {
        return unexpected(reader.error_at_peeked("trailing characters"));
    }
    return config;
}

// Builds the object by hand in declared order. The reserve estimates the eleven keys and fixed
// values plus the lengths of the three texts.
std::string write_window_config_json(const WindowConfig& window) {
    std::string out;
    out.reserve(256 + window.url.size() + window.url_type.size() +
                window.activation_shortcut.size());
    // The first key opens the object, and each later key is preceded by a comma, because `out` is
    // empty only before the first key. For example, key("url") and then key("hide_title_bar") give
    // {"url": and then ,"hide_title_bar":.
    const auto key = [&out](std::string_view name) {
        out += out.empty() ? "{\"" : ",\"";
        out += name;
        out += "\":";
    };
    key("url");
    json::write_string(out, window.url);
    key("hide_title_bar");
    json::write_bool(out, window.hide_title_bar);
    key("fullscreen");
    json::write_bool(out, window.fullscreen);
    key("width");
    json::write_double(out, window.width);
    key("height");
    json::write_double(out, window.height);
    key("resizable");
    json::write_bool(out, window.resizable);
    key("url_type");
    json::write_string(out, window.url_type);
    key("always_on_top");
    json::write_bool(out, window.always_on_top);
    key("dark_mode");
    json::write_bool(out, window.dark_mode);
    key("disabled_web_shortcuts");
    json::write_bool(out, window.disabled_web_shortcuts);
    key("activation_shortcut");
    json::write_string(out, window.activation_shortcut);
    out += '}';
    return out;
}

} // namespace tolvex::config
