// Placing a page's file name in the download folder, and the numbering of taken names.
#include "util/download/free_name.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <sys/stat.h>

namespace tolvex::util {
namespace {

constexpr std::string_view separators = "\\/";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Trailing separators are skipped first, so "a/b/" gives "b" and "a\\b" gives "b". A name that is
// empty or made only of separators gives an empty piece.
std::string_view last_piece(std::string_view name) {
    const std::size_t end = name.find_last_not_of(separators);
    if (end == std::string_view::npos) {
        return {};
    }
    const std::size_t separator = name.find_last_of(separators, end);
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    return name.substr(start, end + 1 - start);
}

// Accepts an optional '+' followed only by decimal digits. Signs such as '-', blanks and empty
// text give nullopt. from_chars reports values above 4294967295 as out of range, so those give
// nullopt too.
std::optional<std::uint32_t> trailing_number(std::string_view digits) {
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Examples: "report-2" gives "report-3", and "report" gives "report-1". "a-b" gives "a-b-1"
// because "b" is not a number. "x-99999999999" does not fit 32 bits, so it gives
// "x-99999999999-1".
std::string following_stem(std::string_view stem) {
    const std::size_t dash = stem.rfind('-');
    if (dash != std::string_view::npos) {
        if (const auto number = trailing_number(stem.substr(dash + 1))) {
            const std::uint32_t next = *number + 1; // 4294967295 wraps to 0
            return std::string(stem.substr(0, dash + 1)) + std::to_string(next);
        }
    }
    return std::string(stem) + "-1";
}

bool is_taken(const std::string& path) {
    // A C path would stop at a NUL and ask about a shorter name; no entry can hold one.
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0;
}

} // namespace

Result<std::string> place_download_name(std::string_view folder, std::string_view name) {
    std::string_view piece = last_piece(name);
    // The drive prefix is removed only from the last piece, so "C:report.pdf" becomes "report.pdf"
    // and "C:" alone becomes empty.
    if (piece.size() >= 2 && is_ascii_letter(piece[0]) && piece[1] == ':') {
        piece.remove_prefix(2);
    }
    // Empty text, ".", "..", and names made only of dots and blanks fail here. The piece holds no
    // separator, so the result can name neither the folder nor its parent.
    if (piece.find_first_not_of(". ") == std::string_view::npos) {
        return unexpected(std::string("the file name cannot be used"));
    }
    std::string path(folder);
    // An empty folder yields a bare relative name. A folder that already ends in either separator
    // gets none added.
    if (!path.empty() && separators.find(path.back()) == std::string_view::npos) {
        path += '/';
    }
    path += piece;
    return path;
}

std::string following_download_path(std::string_view path) {
    const std::size_t name_start = [&] {
        const std::size_t separator = path.find_last_of(separators);
        return separator == std::string_view::npos ? 0 : separator + 1;
    }();
    const std::string_view name = path.substr(name_start);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension: ".bashrc" becomes ".bashrc-1".
    // "a.tar.gz" splits at its last dot into stem "a.tar" and becomes "a.tar-1.gz".
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;

    std::string next(path.substr(0, name_start));
    next += following_stem(stem);
    if (has_extension) {
        next += name.substr(dot);
    }
    return next;
}

std::string next_free_download_path(std::string_view path) {
    std::string candidate(path);
    // Each taken candidate is advanced from itself, so a taken report-1.pdf leads to report-2.pdf.
    // The loop ends at the first name that stat cannot find.
    while (is_taken(candidate)) {
        candidate = following_download_path(candidate);
    }
    return candidate;
}

} // namespace tolvex::util
