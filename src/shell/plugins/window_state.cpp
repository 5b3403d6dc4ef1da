// The window-state plug-in: its file format, the restore and record rules, and the atomic save.
#include "shell/plugins/window_state.hpp"

#include "shell/builder.hpp"
#include "util/json/reader.hpp"
#include "util/json/record.hpp"
#include "util/json/writer.hpp"
#include "util/os_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::shell {
namespace {

using json::Error;
using json::Reader;

// A window state as the file holds it: each coordinate may be null (never known).
struct FileState {
    SavedWindowState state;
    std::optional<int> x;
    std::optional<int> y;
};

template <double LogicalSize::*side>
Result<void, Error> read_side(Reader& reader, FileState& file) {
    auto value = json::read_f64_value(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    if (!std::isfinite(*value) || *value < 0) {
        return unexpected(reader.error_here("a length must be a finite number of at least 0"));
    }
    file.state.size.*side = *value;
    return {};
}

template <std::optional<int> FileState::*axis>
Result<void, Error> read_axis(Reader& reader, FileState& file) {
    if (reader.peek() == 'n') {
        auto null = reader.skip_value();
        if (!null) {
            return unexpected(std::move(null).error());
        }
        if (*null != "null") {
            return unexpected(reader.error_here("a coordinate must be a number or null"));
        }
        return {};
    }
    auto value = json::read_f64_value(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    using Limits = std::numeric_limits<int>;
    if (std::trunc(*value) != *value || *value < Limits::min() || *value > Limits::max()) {
        return unexpected(reader.error_here("a coordinate must be an integer that fits 32 bits"));
    }
    file.*axis = static_cast<int>(*value);
    return {};
}

template <bool SavedWindowState::*flag>
Result<void, Error> read_state_flag(Reader& reader, FileState& file) {
    auto value = json::read_flag_value(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    file.state.*flag = *value;
    return {};
}

constexpr std::array<std::string_view, 8> state_keys{
    "width", "height", "x", "y", "maximized", "visible", "decorated", "fullscreen"};

std::optional<std::size_t> match_state_key(std::string_view key) {
    const auto* found = std::ranges::find(state_keys, key);
    if (found == state_keys.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - state_keys.begin());
}

const json::RecordRules<FileState, 8> state_rules{
    "a window state",
    "a window state with 8 elements",
    {{
        {state_keys[0], &read_side<&LogicalSize::width>},
        {state_keys[1], &read_side<&LogicalSize::height>},
        {state_keys[2], &read_axis<&FileState::x>},
        {state_keys[3], &read_axis<&FileState::y>},
        {state_keys[4], &read_state_flag<&SavedWindowState::maximized>},
        {state_keys[5], &read_state_flag<&SavedWindowState::visible>},
        {state_keys[6], &read_state_flag<&SavedWindowState::decorated>},
        {state_keys[7], &read_state_flag<&SavedWindowState::fullscreen>},
    }},
    &json::next_key_matching<&match_state_key>,
};

// The file: one object whose keys are window labels and whose values are window states.
Result<SavedWindowStates, Error> read_states(Reader& reader) {
    if (reader.peek() != '{') {
        return unexpected(reader.invalid_type("a map of window states"));
    }
    reader.take();
    json::ObjectState object{reader};
    SavedWindowStates states;
    std::string scratch;
    for (;;) {
        auto key = json::step_to_key_text(object, scratch);
        if (!key) {
            return unexpected(std::move(key).error());
        }
        if (!*key) {
            break;
        }
        std::string label(**key);
        if (auto colon = json::take_colon(reader); !colon) {
            return unexpected(std::move(colon).error());
        }
        auto file = json::read_record(reader, state_rules);
        if (!file) {
            return unexpected(std::move(file).error());
        }
        // Half a place is no place.
        if (file->x && file->y) {
            file->state.position = PhysicalPosition{*file->x, *file->y};
        }
        if (!states.emplace(std::move(label), file->state).second) {
            return unexpected(reader.error_here("duplicate window label"));
        }
    }
    if (auto closed = json::close_object(reader); !closed) {
        return unexpected(std::move(closed).error());
    }
    if (reader.peek()) {
        return unexpected(reader.error_at_peeked("trailing characters"));
    }
    return states;
}

void record(SavedWindowState& state, const WindowGeometry& geometry, StateFlags flags) {
    const bool maximized = geometry.is_maximized();
    const bool fullscreen = geometry.is_fullscreen();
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
        state.fullscreen = fullscreen;
    }
    // A maximized or full-screen window keeps the size and place it had before, so that leaving
    // that state after the next start returns to them.
    if (maximized || fullscreen) {
        return;
    }
    if (const LogicalSize size = geometry.inner_size();
        has(flags, StateFlags::size) && is_window_size(size)) {
        state.size = size;
    }
    // Where the display keeps positions to itself, an earlier real one stays as it was.
    if (has(flags, StateFlags::position) && geometry.has_positions()) {
        if (const auto position = geometry.outer_position()) {
            state.position = position;
        }
    }
}

bool overlaps_a_monitor(const SavedWindowState& saved, const PhysicalPosition& position,
                        const WindowGeometry& geometry) {
    const double scale = geometry.scale_factor();
    const bool sized = is_window_size(saved.size);
    const double left = position.x;
    const double top = position.y;
    const double right = left + (sized ? saved.size.width * scale : 1.0);
    const double bottom = top + (sized ? saved.size.height * scale : 1.0);
    return std::ranges::any_of(geometry.monitors(), [&](const PhysicalRect& monitor) {
        return left < monitor.x + static_cast<double>(monitor.width) && monitor.x < right &&
               top < monitor.y + static_cast<double>(monitor.height) && monitor.y < bottom;
    });
}

// What a window that never had anything saved looks like (a place of 0,0 included, as earlier
// files wrote it).
bool holds_only_defaults(const SavedWindowState& saved) {
    SavedWindowState without_place = saved;
    if (without_place.position == PhysicalPosition{}) {
        without_place.position.reset();
    }
    return without_place == SavedWindowState{};
}

void restore(const SavedWindowState& saved, WindowGeometry& geometry) {
    geometry.set_decorations(saved.decorated ? Decorations::shown : Decorations::hidden);
    if (is_window_size(saved.size)) {
        geometry.set_inner_size(saved.size);
    }
    if (saved.position && geometry.has_positions() &&
        overlaps_a_monitor(saved, *saved.position, geometry)) {
        geometry.set_outer_position(*saved.position);
    }
    if (saved.maximized) {
        geometry.maximize();
    }
    geometry.set_fullscreen(saved.fullscreen ? Fullscreen::on : Fullscreen::off);
    if (saved.visible) {
        geometry.show_and_focus();
    }
}

// The file's text, or nothing when it is missing, unreadable or larger than the bound; a file that
// grows while it is read is cut at the bound and so refused too.
std::optional<std::string> read_bounded(const std::filesystem::path& file) {
    // Not blocking: a named pipe in the file's place must not hold up the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) <= max_window_state_file_bytes) {
        text.emplace(max_window_state_file_bytes + 1, '\0');
        std::size_t length = 0;
        for (;;) {
            const ssize_t n = ::read(fd, text->data() + length, text->size() - length);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            length += static_cast<std::size_t>(n);
        }
        text->resize(length);
        if (length > max_window_state_file_bytes) {
            text.reset();
        }
    }
    ::close(fd);
    return text;
}

// Writes `text` to a new file beside `file` and renames it over `file`, so that a reader, or a
// crash at any moment, sees the old content or the new one, never a part.
Result<void> write_atomically(const std::filesystem::path& file, std::string_view text) {
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return unexpected("cannot create a file beside " + file.string() + ": " +
                          util::os_error_text(errno));
    }
    const auto fail = [&](std::string_view what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return unexpected("cannot " + std::string(what) + " " + temporary + ": " +
                          util::os_error_text(error));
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
        return unexpected("cannot close " + temporary + ": " + util::os_error_text(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return unexpected("cannot replace " + file.string() + ": " + util::os_error_text(error));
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

bool is_window_size(LogicalSize size) {
    const auto fits = [](double side) {
        return std::isfinite(side) && side >= 0.5 && side < max_window_side + 0.5;
    };
    return fits(size.width) && fits(size.height);
}

Result<SavedWindowStates> parse_window_states(std::string_view text) {
    Reader reader(text);
    auto states = read_states(reader);
    if (!states) {
        return unexpected(json::format_error(states.error()));
    }
    return std::move(*states);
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
        out += ",\"x\":";
        out += state.position ? std::to_string(state.position->x) : "null";
        out += ",\"y\":";
        out += state.position ? std::to_string(state.position->y) : "null";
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
    m_save_timer = app.make_timer([this, &app] { static_cast<void>(save(app, m_flags)); });
    // Whatever keeps the file from being read (no folder, no file, a broken or oversized file)
    // means no saved state.
    m_states.clear();
    const auto folder = state_folder(app);
    if (!folder) {
        return;
    }
    const auto text = read_bounded(std::filesystem::path(*folder) / window_state_file_name);
    if (!text) {
        return;
    }
    if (auto states = parse_window_states(*text)) {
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
    } else if (!holds_only_defaults(saved->second)) {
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
    switch (event.kind) {
    case WindowEventKind::close_requested:
        record(state, *geometry, m_flags);
        break;
    case WindowEventKind::moved:
        record(state, *geometry, StateFlags::position);
        [[fallthrough]];
    case WindowEventKind::resized:
    case WindowEventKind::state_changed:
        // The size only once the window has settled: a window manager may report the size of a
        // maximized or full-screen window before the state, which would pass it off as the normal
        // size.
        // Written once the window has settled, so that a kill or a crash keeps the last geometry
        // without a write for every step of a drag.
        if (m_save_timer) {
            m_save_timer->start(window_state_save_delay);
        }
        break;
    default:
        break;
    }
}

void WindowStatePlugin::on_exit(App& app) {
    m_save_timer.reset();
    static_cast<void>(save(app, m_flags));
}

void WindowStatePlugin::on_display_lost(App& app) {
    static_cast<void>(write(app));
}

Result<void> WindowStatePlugin::save(App& app, StateFlags flags) {
    for (const auto& label : m_tracked) {
        const auto window = app.window(label);
        if (WindowGeometry* geometry = window ? window->geometry() : nullptr) {
            record(m_states[label], *geometry, flags);
        }
    }
    return write(app);
}

Result<void> WindowStatePlugin::write(const App& app) const {
    const auto folder = state_folder(app);
    if (!folder) {
        return unexpected("cannot find the folder for the window state: " + folder.error());
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return unexpected("cannot create " + *folder + ": " + error.message());
    }
    std::string text = write_window_states(m_states);
    if (text.size() > max_window_state_file_bytes) {
        // Labels carried over from earlier files must not make the file one that is never read
        // again, nor every save slow.
        SavedWindowStates tracked;
        for (const auto& label : m_tracked) {
            if (const auto found = m_states.find(label); found != m_states.end()) {
                tracked.insert(*found);
            }
        }
        text = write_window_states(tracked);
    }
    return write_atomically(std::filesystem::path(*folder) / window_state_file_name, text);
}

} // namespace tolvex::shell
