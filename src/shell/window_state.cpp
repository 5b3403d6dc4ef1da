// The window-state plug-in: its file format, the restore and record rules, and the atomic save.
#include "shell/window_state.hpp"

#include "shell/builder.hpp"
#include "util/json/reader.hpp"
#include "util/json/writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace tolvex::shell {
namespace {

using json::Error;
using json::Reader;

// Calls `member` with each key of the object at the read position, the reader then being at its
// value.
template <typename Member> Result<void, Error> read_object(Reader& reader, Member&& member) {
    if (reader.peek() != '{') {
        return unexpected(reader.invalid_type("a map"));
    }
    reader.take();
    if (reader.peek() == '}') {
        reader.take();
        return {};
    }
    for (;;) {
        if (reader.peek() != '"') {
            return unexpected(reader.error_at_peeked("expected a key"));
        }
        auto key = reader.read_string();
        if (!key) {
            return unexpected(std::move(key).error());
        }
        if (reader.peek() != ':') {
            return unexpected(reader.error_at_peeked("expected `:`"));
        }
        reader.take();
        if (auto read = member(*key); !read) {
            return read;
        }
        const auto next = reader.peek();
        reader.take();
        if (next == '}') {
            return {};
        }
        if (next != ',') {
            return unexpected(reader.error_here("expected `,` or `}`"));
        }
    }
}

Result<double, Error> read_length(Reader& reader) {
    if (const auto c = reader.peek(); !c || (*c != '-' && (*c < '0' || *c > '9'))) {
        return unexpected(reader.invalid_type("a number"));
    }
    auto number = reader.read_number();
    if (!number) {
        return unexpected(std::move(number).error());
    }
    const double value = number->as_double();
    if (!std::isfinite(value) || value < 0) {
        return unexpected(reader.error_here("a length must be a finite number of at least 0"));
    }
    return value;
}

Result<int, Error> read_coordinate(Reader& reader) {
    if (const auto c = reader.peek(); !c || (*c != '-' && (*c < '0' || *c > '9'))) {
        return unexpected(reader.invalid_type("an integer"));
    }
    auto number = reader.read_number();
    if (!number) {
        return unexpected(std::move(number).error());
    }
    using Limits = std::numeric_limits<int>;
    const auto kind = number->kind;
    if (kind == json::Number::Kind::unsigned_integer &&
        number->unsigned_value <= static_cast<std::uint64_t>(Limits::max())) {
        return static_cast<int>(number->unsigned_value);
    }
    if (kind == json::Number::Kind::signed_integer && number->signed_value >= Limits::min()) {
        return static_cast<int>(number->signed_value);
    }
    return unexpected(reader.error_here("a coordinate must be an integer that fits 32 bits"));
}

Result<bool, Error> read_flag(Reader& reader) {
    if (const auto c = reader.peek(); c != 't' && c != 'f') {
        return unexpected(reader.invalid_type("a boolean"));
    }
    return reader.read_bool();
}

template <typename T> Result<void, Error> assign(Result<T, Error> read, T& to) {
    if (!read) {
        return unexpected(std::move(read).error());
    }
    to = *read;
    return {};
}

Result<SavedWindowState, Error> read_window_state(Reader& reader) {
    SavedWindowState state;
    constexpr std::string_view members[] = {"width",     "height",  "x",         "y",
                                            "maximized", "visible", "decorated", "fullscreen"};
    bool seen[std::size(members)] = {};
    auto read = read_object(reader, [&](const std::string& key) -> Result<void, Error> {
        const auto* found = std::ranges::find(members, key);
        if (found == std::end(members)) {
            return reader.skip_value().has_value() ? Result<void, Error>{}
                                                   : unexpected(reader.error_here("bad value"));
        }
        const auto index = static_cast<std::size_t>(found - std::begin(members));
        if (seen[index]) {
            return unexpected(reader.error_here("duplicate field `" + key + "`"));
        }
        seen[index] = true;
        switch (index) {
        case 0:
            return assign(read_length(reader), state.size.width);
        case 1:
            return assign(read_length(reader), state.size.height);
        case 2:
            return assign(read_coordinate(reader), state.position.x);
        case 3:
            return assign(read_coordinate(reader), state.position.y);
        case 4:
            return assign(read_flag(reader), state.maximized);
        case 5:
            return assign(read_flag(reader), state.visible);
        case 6:
            return assign(read_flag(reader), state.decorated);
        default:
            return assign(read_flag(reader), state.fullscreen);
        }
    });
    if (!read) {
        return unexpected(std::move(read).error());
    }
    for (std::size_t i = 0; i < std::size(members); ++i) {
        if (!seen[i]) {
            return unexpected(reader.error_here("missing field `" + std::string(members[i]) + "`"));
        }
    }
    return state;
}

void record(SavedWindowState& state, const WindowGeometry& geometry, StateFlags flags) {
    const bool maximized = geometry.is_maximized();
    if (has(flags, StateFlags::maximized)) {
        state.maximized = maximized;
    }
    if (has(flags, StateFlags::visible)) {
        state.visible = geometry.is_visible();
    }
    if (has(flags, StateFlags::decorations)) {
        state.decorated = geometry.is_decorated();
    }
    if (has(flags, StateFlags::fullscreen)) {
        state.fullscreen = geometry.is_fullscreen();
    }
    // A maximized window keeps the size and place it had before, so that un-maximizing after the
    // next start returns to them.
    if (maximized) {
        return;
    }
    if (const LogicalSize size = geometry.inner_size();
        has(flags, StateFlags::size) && size.width > 0 && size.height > 0) {
        state.size = size;
    }
    if (has(flags, StateFlags::position)) {
        state.position = geometry.outer_position();
    }
}

bool overlaps_a_monitor(const SavedWindowState& saved, const WindowGeometry& geometry) {
    const double scale = geometry.scale_factor();
    const double left = saved.position.x;
    const double top = saved.position.y;
    const double right = left + std::max(saved.size.width * scale, 1.0);
    const double bottom = top + std::max(saved.size.height * scale, 1.0);
    return std::ranges::any_of(geometry.monitors(), [&](const PhysicalRect& monitor) {
        return left < monitor.x + static_cast<double>(monitor.width) && monitor.x < right &&
               top < monitor.y + static_cast<double>(monitor.height) && monitor.y < bottom;
    });
}

void restore(const SavedWindowState& saved, WindowGeometry& geometry) {
    geometry.set_decorations(saved.decorated ? Decorations::shown : Decorations::hidden);
    if (saved.size.width > 0 && saved.size.height > 0) {
        geometry.set_inner_size(saved.size);
    }
    if (overlaps_a_monitor(saved, geometry)) {
        geometry.set_outer_position(saved.position);
    }
    if (saved.maximized) {
        geometry.maximize();
    }
    geometry.set_fullscreen(saved.fullscreen ? Fullscreen::on : Fullscreen::off);
    if (saved.visible) {
        geometry.show_and_focus();
    }
}

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Writes `text` to a new file beside `file` and renames it over `file`, so that a reader, or a
// crash at any moment, sees the old content or the new one, never a part.
Result<void> write_atomically(const std::filesystem::path& file, std::string_view text) {
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return unexpected("cannot create a file beside " + file.string() + ": " + os_error(errno));
    }
    const auto fail = [&](std::string_view what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return unexpected("cannot " + std::string(what) + " " + temporary + ": " + os_error(error));
    };
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) {
            return fail("write");
        }
        written += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    }
    if (::fsync(fd) != 0) {
        return fail("flush");
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return unexpected("cannot close " + temporary + ": " + os_error(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return unexpected("cannot replace " + file.string() + ": " + os_error(error));
    }
    // The rename itself reaches the disk with the folder's entry.
    if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

Result<SavedWindowStates> parse_window_states(std::string_view text) {
    Reader reader(text);
    SavedWindowStates states;
    auto read = read_object(reader, [&](std::string label) -> Result<void, Error> {
        auto state = read_window_state(reader);
        if (!state) {
            return unexpected(std::move(state).error());
        }
        if (!states.emplace(std::move(label), *state).second) {
            return unexpected(reader.error_here("duplicate window label"));
        }
        return {};
    });
    if (read && reader.peek()) {
        read = unexpected(reader.error_at_peeked("trailing characters"));
    }
    if (!read) {
        return unexpected(json::format_error(read.error()));
    }
    return states;
}

std::string write_window_states(const SavedWindowStates& states) {
    std::string out = "{";
    for (const auto& [label, state] : states) {
        if (out.size() > 1) {
            out += ',';
        }
        json::write_string(out, label);
        out += ":{\"width\":";
        json::write_double(out, state.size.width);
        out += ",\"height\":";
        json::write_double(out, state.size.height);
        out += ",\"x\":" + std::to_string(state.position.x);
        out += ",\"y\":" + std::to_string(state.position.y);
        out += ",\"maximized\":";
        json::write_bool(out, state.maximized);
        out += ",\"visible\":";
        json::write_bool(out, state.visible);
        out += ",\"decorated\":";
        json::write_bool(out, state.decorated);
        out += ",\"fullscreen\":";
        json::write_bool(out, state.fullscreen);
        out += '}';
    }
    return out + "}\n";
}

WindowStatePlugin::WindowStatePlugin(RoamingFolder roaming_folder, StateFlags flags)
    : m_roaming_folder(std::move(roaming_folder)), m_flags(flags) {
}

Result<std::string> WindowStatePlugin::state_folder(const App& app) const {
    auto roaming = m_roaming_folder();
    if (!roaming) {
        return roaming;
    }
    return (std::filesystem::path(*roaming) / app.context().identifier).string();
}

void WindowStatePlugin::on_start(App& app) {
    // Whatever keeps the file from being read (no folder, no file, a broken file) means no saved
    // state.
    m_states.clear();
    const auto folder = state_folder(app);
    if (!folder) {
        return;
    }
    std::ifstream file(std::filesystem::path(*folder) / window_state_file_name, std::ios::binary);
    std::ostringstream text;
    if (!(text << file.rdbuf())) {
        return;
    }
    if (auto states = parse_window_states(text.view())) {
        m_states = std::move(*states);
    }
}

void WindowStatePlugin::on_window_created(App& /*app*/, Window& window) {
    WindowGeometry* geometry = window.geometry();
    if (geometry == nullptr) {
        return;
    }
    m_tracked.insert(window.label());
    const auto saved = m_states.find(window.label());
    if (saved == m_states.end()) {
        record(m_states[window.label()], *geometry, StateFlags::all);
        geometry->show_and_focus();
    } else if (saved->second != SavedWindowState{}) {
        restore(saved->second, *geometry);
    }
}

void WindowStatePlugin::on_window_event(App& /*app*/, const WindowEvent& event) {
    if (!event.window || !m_tracked.contains(event.window->label())) {
        return;
    }
    WindowGeometry* geometry = event.window->geometry();
    if (geometry == nullptr) {
        return;
    }
    SavedWindowState& state = m_states[event.window->label()];
    if (event.kind == WindowEventKind::close_requested) {
        record(state, *geometry, m_flags);
    } else if (event.kind == WindowEventKind::moved) {
        record(state, *geometry, StateFlags::position);
    }
}

void WindowStatePlugin::on_exit(App& app) {
    static_cast<void>(save(app, m_flags));
}

Result<void> WindowStatePlugin::save(App& app, StateFlags flags) {
    for (const auto& label : m_tracked) {
        const auto window = app.window(label);
        if (WindowGeometry* geometry = window ? window->geometry() : nullptr) {
            record(m_states[label], *geometry, flags);
        }
    }
    const auto folder = state_folder(app);
    if (!folder) {
        return unexpected("cannot find the folder for the window state: " + folder.error());
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return unexpected("cannot create " + *folder + ": " + error.message());
    }
    return write_atomically(std::filesystem::path(*folder) / window_state_file_name,
                            write_window_states(m_states));
}

} // namespace tolvex::shell
