// The window-state plug-in: its file format, the restore and record rules, and the atomic save.
#include "shell/window_state.hpp"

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
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace tolvex::shell {
namespace {

using json::Error;
using json::read_field;
using json::Reader;

// Reads one of the two sizes of a saved state into the member that `side` names, so width and
// height share one body. A length must be finite and not negative: NaN and both infinities fail
// `isfinite`, -1 fails the second test, and 0 is kept (restore then leaves the size alone).
template <double LogicalSize::*side>
Result<void, Error> read_side(Reader& reader, SavedWindowState& state) {
    auto value = json::read_f64_value(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    if (!std::isfinite(*value) || *value < 0) {
        return unexpected(reader.error_here("a length must be a finite number of at least 0"));
    }
    state.size.*side = *value;
    return {};
}

// Reads x or y into the member that `axis` names. The number arrives as a double, so it must have
// no fraction and lie within int. For example, 12.5 fails because trunc gives 12, and 3e9 is above
// 2147483647. NaN fails because trunc(NaN) never compares equal to itself. Only a value that
// passes reaches the cast, so the cast is exact.
template <int PhysicalPosition::*axis>
Result<void, Error> read_axis(Reader& reader, SavedWindowState& state) {
    auto value = json::read_f64_value(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    using Limits = std::numeric_limits<int>;
    if (std::trunc(*value) != *value || *value < Limits::min() || *value > Limits::max()) {
        return unexpected(reader.error_here("a coordinate must be an integer that fits 32 bits"));
    }
    state.position.*axis = static_cast<int>(*value);
    return {};
}

// The eight keys of a saved state. Their positions are the indices that match_state_key returns,
// and the entries of state_rules must follow the same order, so reordering one list means
// reordering the other.
constexpr std::array<std::string_view, 8> state_keys{
    "width", "height", "x", "y", "maximized", "visible", "decorated", "fullscreen"};

// A linear search over the eight keys, giving the index of an exact match or nothing for any other
// key.
std::optional<std::size_t> match_state_key(std::string_view key) {
    const auto* found = std::ranges::find(state_keys, key);
    if (found == state_keys.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - state_keys.begin());
}

// The rules for one saved state: the two names used in messages, one reader per key in the order
// of state_keys, and the key matcher built from match_state_key.
const json::RecordRules<SavedWindowState, 8> state_rules{
    "a window state",
    "a window state with 8 elements",
    {{
        {state_keys[0], &read_side<&LogicalSize::width>},
        {state_keys[1], &read_side<&LogicalSize::height>},
        {state_keys[2], &read_axis<&PhysicalPosition::x>},
        {state_keys[3], &read_axis<&PhysicalPosition::y>},
        {state_keys[4], &read_field<&SavedWindowState::maximized, &json::read_flag_value>},
        {state_keys[5], &read_field<&SavedWindowState::visible, &json::read_flag_value>},
        {state_keys[6], &read_field<&SavedWindowState::decorated, &json::read_flag_value>},
        {state_keys[7], &read_field<&SavedWindowState::fullscreen, &json::read_flag_value>},
    }},
    &json::next_key_matching<&match_state_key>,
};

// The file: one object whose keys are window labels and whose values are window states.
Result<SavedWindowStates, Error> read_states(Reader& reader) {
    // The whole file must be a single object; any other first value is reported as the wrong type.
    if (reader.peek() != '{') {
        return unexpected(reader.invalid_type("a map of window states"));
    }
    reader.take();
    json::ObjectState object{reader};
    SavedWindowStates states;
    std::string scratch;
    for (;;) {
        // Steps past a comma or to the closing brace; an empty optional means the object has
        // ended. The key is copied into its own string before the colon and the value are read.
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
        auto state = json::read_record(reader, state_rules);
        if (!state) {
            return unexpected(std::move(state).error());
        }
        // A label seen twice makes the whole file fail, rather than one of the two values silently
        // winning.
        if (!states.emplace(std::move(label), *state).second) {
            return unexpected(reader.error_here("duplicate window label"));
        }
    }
    if (auto closed = json::close_object(reader); !closed) {
        return unexpected(std::move(closed).error());
    }
    // Anything that peek still reports after the closing brace makes the file fail as a whole.
    if (reader.peek()) {
        return unexpected(reader.error_at_peeked("trailing characters"));
    }
    return states;
}

// Copies into `state` the parts of the window's current state that `flags` select. The maximized
// flag is read even when it is not recorded, because it decides whether size and position are
// taken at all.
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
    // A size with a zero side is not recorded, so an earlier nonzero size stays.
    if (const LogicalSize size = geometry.inner_size();
        has(flags, StateFlags::size) && size.width > 0 && size.height > 0) {
        state.size = size;
    }
    if (has(flags, StateFlags::position)) {
        state.position = geometry.outer_position();
    }
}

// Tells whether the saved frame shares any area with a monitor. The logical size is scaled to
// physical pixels, and each side is at least 1, so a zero size still tests its corner. Example: x
// 1900 and width 800 at scale 2 give a right edge of 3500, which overlaps monitor {0, 0, 1920,
// 1080}. A frame at x 1920 does not overlap, because the test against the monitor's right edge is
// strict.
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

// Applies a saved state in a set order: decorations, then a nonzero size, then the position only
// if it lands on a monitor, then maximize, fullscreen, and finally showing. Size and place are set
// before maximize so that they are the values the window returns to when un-maximized, which is
// what record keeps.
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
    // Called for both values, so a saved off is applied as well.
    geometry.set_fullscreen(saved.fullscreen ? Fullscreen::on : Fullscreen::off);
    if (saved.visible) {
        geometry.show_and_focus();
    }
}

// Writes `text` to a new file beside `file` and renames it over `file`, so that a reader, or a
// crash at any moment, sees the old content or the new one, never a part.
Result<void> write_atomically(const std::filesystem::path& file, std::string_view text) {
    // mkostemp replaces the six X's in place with a unique suffix, which is why the name is a
    // writable string. The file is created beside the target so that the rename stays within one
    // file system.
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return unexpected("cannot create a file beside " + file.string() + ": " +
                          util::os_error_text(errno));
    }
    // Saves errno before close and unlink can change it, then removes the temporary file so that
    // no stray copy remains.
    const auto fail = [&](std::string_view what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return unexpected("cannot " + std::string(what) + " " + temporary + ": " +
                          util::os_error_text(error));
    };
    // write may take only part of the text, so the loop continues from `written`. An interrupted
    // call (EINTR) adds nothing and is tried again.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) {
            return fail("write");
        }
        written += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    }
    // The data must be on the disk before the rename; otherwise a crash could leave the name
    // pointing at an empty or partial file.
    if (::fsync(fd) != 0) {
        return fail("flush");
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return unexpected("cannot close " + temporary + ": " + util::os_error_text(error));
    }
    // After the rename the new content is in place. The folder sync that follows has its result
    // ignored, and success is reported either way.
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

// Turns a reader error into the message text of json::format_error, so callers get one string.
Result<SavedWindowStates> parse_window_states(std::string_view text) {
    Reader reader(text);
    auto states = read_states(reader);
    if (!states) {
        return unexpected(json::format_error(states.error()));
    }
    return std::move(*states);
}

// Writes one object per label with the eight keys that the reader accepts. The comma test relies
// on the opening brace: the string is longer than one character only once an entry has been
// written.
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
    // Reading from a file that could not be opened, or from an empty one, inserts no characters,
    // which sets the stream's failbit. The plug-in then starts with no saved states.
    if (!(text << file.rdbuf())) {
        return;
    }
    // A parse error is dropped in the same way, leaving m_states empty.
    if (auto states = parse_window_states(text.view())) {
        m_states = std::move(*states);
    }
}

// Only windows that offer geometry are tracked. A label that is not in the file gets its current
// state recorded at once, so the next save writes an entry for it, and the window is shown. A
// saved entry equal to a default SavedWindowState is left unapplied.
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

// Follows only tracked windows. A close request records every part that the constructor's flags
// allow, so the entry stays even when the exit save can no longer find that window. A move records
// the position alone, keeping the entry current between saves.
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

// The save result is dropped; exit goes on whether or not the file was written.
void WindowStatePlugin::on_exit(App& app) {
    static_cast<void>(save(app, m_flags));
}

// First takes the state of each tracked window that app.window still finds. It then writes every
// known label, including labels read from the file for windows not opened this run, in one atomic
// replace. create_directories also makes any missing parent folders and reports no error when the
// folder already exists.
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
