// A strict reader: a version that a package tool would refuse is refused here too.
#include "main/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace tolvex {
namespace {

// Compares raw character codes instead of calling std::isdigit, so the result never depends on the
// locale or on the sign of `char`.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII letters, digits and '-' are accepted. An underscore or a non-ASCII byte makes the
// whole identifier list fail.
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_numeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_digit);
}

// A number of the core or a numeric pre-release identifier: digits, no leading zero, fits 64 bits.
Result<std::uint64_t> read_number(std::string_view text, std::string_view what) {
    // std::from_chars runs before the character checks, but its outcome is only looked at once
    // those checks pass. So "too large" is reported only for a well-formed digit string, e.g.
    // "18446744073709551616" (2^64) gives result_out_of_range.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty text, any non-digit (a sign included) or a leading zero is refused as invalid. "0"
    // is accepted, "01" and "+1" are not.
    if (text.empty() || !is_numeric(text) || (text.size() > 1 && text.front() == '0')) {
        return unexpected("invalid " + std::string(what) + " `" + std::string(text) + "`");
    }
    if (error != std::errc{} || end != text.data() + text.size()) {
        return unexpected(std::string(what) + " `" + std::string(text) + "` is too large");
    }
    return value;
}

enum class Part { pre_release, build };

// Checks a dot-separated list of identifiers of the pre-release or build part.
Result<void> check_identifiers(std::string_view text, Part part) {
    // The same walk serves both parts. Only the error wording and the leading-zero rule differ.
    const std::string what = part == Part::pre_release ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        // find returns npos for the last identifier. Clamping it to the size makes `dot - start`
        // that identifier's length and lets the check at the loop's end stop the walk.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view identifier = text.substr(start, dot - start);
        // An empty identifier covers a trailing '-' or '+' with nothing after it ("1.0.0-"), a
        // doubled dot ("rc..1") and a trailing dot.
        if (identifier.empty() ||
            !std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
            return unexpected("invalid " + what + " `" + std::string(text) + "`");
        }
        // Leading zeros are refused only in purely numeric pre-release identifiers. "rc.01" fails,
        // while "rc.0a" and build metadata such as "001" pass.
        if (part == Part::pre_release && is_numeric(identifier) && identifier.size() > 1 &&
            identifier.front() == '0') {
            return unexpected("invalid leading zero in pre-release identifier `" +
                              std::string(identifier) + "`");
        }
        if (dot == text.size()) {
            return {};
        }
        start = dot + 1;
    }
}

} // namespace

Result<shell::SemanticVersion> parse_semantic_version(std::string_view text) {
    shell::SemanticVersion version;
    std::string_view rest = text;

    // The '+' is split off first because build metadata may hold hyphens. In "1.0.0-rc+b-1" the
    // build is "b-1" and only "1.0.0-rc" is left for the '-' search.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (auto checked = check_identifiers(version.build, Part::build); !checked) {
            return unexpected(std::move(checked).error());
        }
        rest = rest.substr(0, plus);
    }
    // The core numbers hold no '-', so the first hyphen left starts the pre-release. "1.0.0-rc-1"
    // gives the pre-release "rc-1".
    if (const std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
        version.pre_release = rest.substr(minus + 1);
        if (auto checked = check_identifiers(version.pre_release, Part::pre_release); !checked) {
            return unexpected(std::move(checked).error());
        }
        rest = rest.substr(0, minus);
    }

    // Pointers to the three fields let one loop read major, minor and patch with matching names
    // for the error texts.
    std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    constexpr std::string_view names[] = {"major version", "minor version", "patch version"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
        // "1.2" reads the major, then finds no second dot in "2" and fails here.
        if (dot == std::string_view::npos) {
            return unexpected("version `" + std::string(text) +
                              "` needs major, minor and patch numbers");
        }
        auto number = read_number(rest.substr(0, dot), names[i]);
        if (!number) {
            return unexpected(std::move(number).error());
        }
        *parts[i] = *number;
        // After the patch, dot equals rest.size(). Clamping keeps substr's start within range
        // instead of one past the end.
        rest = rest.substr(std::min(dot + 1, rest.size()));
    }
    return version;
}

} // namespace tolvex
