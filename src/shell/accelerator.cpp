// Translation of user-written accelerator texts into GTK's accelerator form and into the XDG
// shortcuts notation that the desktop portal reads.
#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <span>
#include <vector>

namespace tolvex::shell {
namespace {

// The modifiers are bit flags, so a repeated or synonymous modifier ORs in the same bit.
// "Ctrl+Control+K" reads the same as "Ctrl+K".
enum Modifier : unsigned { ctrl = 1U << 0U, shift = 1U << 1U, alt = 1U << 2U, super = 1U << 3U };

struct Name {
    std::string_view written;
    std::string_view keysym;
};

struct ModifierName {
    std::string_view written;
    Modifier modifier;
};

// The written names are lowercase because each part is lowered before lookup. cmdorctrl and
// commandorcontrol map to ctrl, while meta, cmd and command map to super.
constexpr std::array modifier_names{
    ModifierName{"ctrl", ctrl},      ModifierName{"control", ctrl},
    ModifierName{"cmdorctrl", ctrl}, ModifierName{"commandorcontrol", ctrl},
    ModifierName{"alt", alt},        ModifierName{"option", alt},
    ModifierName{"shift", shift},    ModifierName{"super", super},
    ModifierName{"meta", super},     ModifierName{"cmd", super},
    ModifierName{"command", super},
};

struct ModifierTag {
    Modifier modifier;
    std::string_view tag;
};

// Emitted in these orders whatever order the user wrote them in; GTK and the portals do not care,
// tests and logs do.
constexpr std::array gtk_modifier_tags{
    ModifierTag{ctrl, "<Ctrl>"},
    ModifierTag{shift, "<Shift>"},
    ModifierTag{alt, "<Alt>"},
    ModifierTag{super, "<Super>"},
};
// The portal order is Ctrl, Alt, Shift, Logo, which differs from the GTK order above. Each tag
// gets its own '+' when written out.
constexpr std::array xdg_modifier_tags{
    ModifierTag{ctrl, "CTRL"},
    ModifierTag{alt, "ALT"},
    ModifierTag{shift, "SHIFT"},
    ModifierTag{super, "LOGO"},
};

// Maps lowered names and single punctuation characters to X keysym names. "-" and "minus" both
// give minus. '+' itself can only be reached through "plus" or the trailing "++" form, since '+'
// splits parts.
constexpr std::array key_names{
    Name{"space", "space"},
    Name{"enter", "Return"},
    Name{"return", "Return"},
    Name{"esc", "Escape"},
    Name{"escape", "Escape"},
    Name{"tab", "Tab"},
    Name{"backspace", "BackSpace"},
    Name{"delete", "Delete"},
    Name{"del", "Delete"},
    Name{"insert", "Insert"},
    Name{"home", "Home"},
    Name{"end", "End"},
    Name{"pageup", "Page_Up"},
    Name{"pagedown", "Page_Down"},
    Name{"up", "Up"},
    Name{"down", "Down"},
    Name{"left", "Left"},
    Name{"right", "Right"},
    Name{"plus", "plus"},
    Name{"minus", "minus"},
    Name{"printscreen", "Print"},
    Name{",", "comma"},
    Name{".", "period"},
    Name{"/", "slash"},
    Name{";", "semicolon"},
    Name{"'", "apostrophe"},
    Name{"[", "bracketleft"},
    Name{"]", "bracketright"},
    Name{"\\", "backslash"},
    Name{"-", "minus"},
    Name{"=", "equal"},
    Name{"`", "grave"},
};

// X11 has function keys F1 to F35.
constexpr int last_function_key = 35;

// Each character is passed to std::tolower as unsigned char, so bytes above 0x7F do not become
// negative arguments.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Every '+' yields a split, so consecutive or edge pluses produce empty parts. "Ctrl+" gives
// {"Ctrl", ""}, and an empty text gives {""}, so the vector always has at least one element.
std::vector<std::string_view> split_on_plus(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('+', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Accepts "f1" to "f35" only. The size bounds rule out longer digit strings, the key[1] check
// refuses "f0" and "f01", and the range check refuses "f36".
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') {
        return false;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
    return error == std::errc{} && end == key.data() + key.size() && key[1] != '0' && number >= 1 &&
           number <= last_function_key;
}

// A single letter or digit is kept lowercase ("K" → "k"). A function key gets its capital F back
// ("f5" → "F5"). Any other name goes through the table ("Enter" → "Return").
Result<std::string> key_name(std::string_view written) {
    const std::string key = lower(written);
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        return key;
    }
    if (is_function_key(key)) {
        std::string function_key = key;
        function_key[0] = 'F';
        return function_key;
    }
    for (const auto& name : key_names) {
        if (name.written == key) {
            return std::string(name.keysym);
        }
    }
    // Quotes the text as the user wrote it, not the lowered form.
    return unexpected("unknown key \"" + std::string(written) + "\"");
}

/// A key combination read from what the user wrote: a set of Modifier bits and the key's name as
/// X keysyms name it (GTK and the XDG shortcuts notation both use these names).
struct KeyCombination {
    unsigned modifiers = 0;
    std::string key;
};

Result<KeyCombination> read_accelerator(std::string_view text) {
    const auto fail = [text](const std::string& why) {
        return unexpected("cannot read the accelerator \"" + std::string(text) + "\": " + why);
    };
    // A text ending in "++" names the plus key; every other '+' separates two parts.
    const bool plus_key = text.size() >= 2 && text.ends_with("++");
    std::vector<std::string_view> parts =
        split_on_plus(plus_key ? text.substr(0, text.size() - 2) : text);
    if (plus_key) {
        parts.push_back("plus");
    }
    if (std::ranges::any_of(parts, &std::string_view::empty)) {
        return fail("an empty part");
    }

    KeyCombination combination;
    // All parts but the last must be modifiers. split_on_plus always returns at least one part, so
    // the span of size-1 is valid.
    for (const std::string_view part : std::span(parts).first(parts.size() - 1)) {
        const std::string name = lower(part);
        const auto* known = std::ranges::find(modifier_names, name, &ModifierName::written);
        if (known == modifier_names.end()) {
            return fail("unknown modifier \"" + std::string(part) + "\"");
        }
        combination.modifiers |= known->modifier;
    }
    const std::string last = lower(parts.back());
    // A trailing modifier such as "Ctrl+Shift" gets this clearer message instead of "unknown key".
    if (std::ranges::find(modifier_names, last, &ModifierName::written) != modifier_names.end()) {
        return fail("no key after the modifiers");
    }
    // The unlowered part is passed so that key_name's error quotes the user's spelling.
    auto key = key_name(parts.back());
    if (!key) {
        return fail(key.error());
    }
    combination.key = std::move(*key);
    return combination;
}

} // namespace

Result<std::string> to_gtk_accelerator(std::string_view text) {
    auto combination = read_accelerator(text);
    if (!combination) {
        return unexpected(std::move(combination).error());
    }
    std::string accelerator;
    // Tags follow the table order, not the user's. "Shift+Ctrl+K" gives "<Ctrl><Shift>k".
    for (const auto& [modifier, tag] : gtk_modifier_tags) {
        if ((combination->modifiers & modifier) != 0) {
            accelerator += tag;
        }
    }
    return accelerator + combination->key;
}

Result<std::string> to_xdg_trigger(std::string_view text) {
    auto combination = read_accelerator(text);
    if (!combination) {
        return unexpected(std::move(combination).error());
    }
    std::string trigger;
    // "Shift+Ctrl+K" gives "CTRL+SHIFT+k". With no modifiers the trigger is the bare key name.
    for (const auto& [modifier, tag] : xdg_modifier_tags) {
        if ((combination->modifiers & modifier) != 0) {
            trigger += tag;
            trigger += '+';
        }
    }
    return trigger + combination->key;
}

} // namespace tolvex::shell
