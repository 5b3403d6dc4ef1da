// The program's one JSON reader: strict RFC 8259, streaming and forward-only, with exact error
// texts and positions. It builds no tree; callers turn each value into their own data as it is
// read.
#pragma once

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::json {

/// A reading failure: what went wrong and where (line from 1, column in bytes after the last line
/// feed).
struct Error {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;
};

/// Writes `error` as `Error("description", line: L, column: C)`, the description escaped.
std::string format_error(const Error& error);

/// Escapes double quotes, backslashes and control characters of `text` with a backslash, for
/// quoting found strings and error descriptions.
std::string escape_quoted(std::string_view text);

/// The value of a number as read: an integer when it has neither fraction nor exponent and fits 64
/// bits (unsigned, or signed when it has a minus sign and is not zero), else the nearest double.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;

    /// The value as the nearest double (integers round to nearest, ties to even).
    double as_double() const;
};

/// The found-value description of a number: "integer `5`", "integer `-5`" or "floating point
/// `1.5`".
std::string describe_number(const Number& number);

/// A forward-only reader over one JSON text, which must outlive it. Not thread-safe; one reader per
/// text. Every fault is reported once, as an Error at the position where the reader met it.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    /// Skips space, tab, line feed and carriage return; returns the next byte without taking it, or
    /// nothing at the end of the text.
    std::optional<char> peek() {
        skip_whitespace();
        if (m_pos == m_text.size()) {
            return std::nullopt;
        }
        return m_text[m_pos];
    }
    /// Takes the byte under the read position (which the caller has peeked).
    void take() { ++m_pos; }
    /// Takes `count` more bytes (which the caller has looked at through rest()).
    void take(std::size_t count) { m_pos += count; }
    /// The text not taken yet, for callers that look ahead on a hot path.
    std::string_view rest() const { return {m_text.data() + m_pos, m_text.size() - m_pos}; }
    /// Bytes taken so far.
    std::size_t offset() const { return m_pos; }
    /// The whole text being read.
    std::string_view text() const { return m_text; }

    /// Reads a string at the read position (the opening quote is next) with its escapes decoded.
    /// The view points into the text when the string holds no escape, else into `scratch`.
    Result<std::string_view, Error> read_string_view(std::string& scratch);
    /// Reads a string at the read position into a text of its own.
    Result<std::string, Error> read_string();
    /// Reads `true` or `false` at the read position (its first letter is next).
    Result<bool, Error> read_bool();
    /// Reads a number at the read position (a minus sign or digit is next).
    Result<Number, Error> read_number();
    /// Takes a plain unsigned integer of at most 19 digits followed by no fraction or exponent and
    /// returns its value; takes nothing and returns nothing for anything else (read it with
    /// read_number then).
    std::optional<std::uint64_t> take_plain_unsigned() {
        const char* begin = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        const char* p = begin;
        std::uint64_t value = 0;
        while (p != end && p - begin < 19 && is_digit(*p)) {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        if (p == begin || (*begin == '0' && p - begin > 1) ||
            (p != end && (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) {
            return std::nullopt;
        }
        m_pos += static_cast<std::size_t>(p - begin);
        return value;
    }

    /// Reads over one complete value of any kind and depth, testing its form (not number ranges nor
    /// surrogate pairing), and returns its raw text.
    Result<std::string_view, Error> skip_value();

    /// The invalid-type error for the value at the read position: "invalid type: <found>, expected
    /// <expected>". Strings, numbers and literals are taken; arrays and objects are not entered.
    Error invalid_type(std::string_view expected);
    /// Describes the value at the read position as found-value texts do ("null", "boolean `true`",
    /// "integer `5`", "floating point `1.5`", "string \"text\"", "sequence", "map"), taking
    /// scalars.
    Result<std::string, Error> describe_value();

    /// An error placed after the bytes taken so far.
    Error error_here(std::string description) const;
    /// An error placed just after the byte under the read position (looked at, not taken).
    Error error_at_peeked(std::string description) const;

    /// Counts one nesting level down before a record or list opens its bracket (the bracket is
    /// next); fails with "recursion limit exceeded" when 127 levels are open already.
    Result<void, Error> enter_level();
    /// Gives back the level of enter_level.
    void leave_level() { ++m_depth_left; }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    void skip_whitespace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }
    Error error_at(std::size_t offset, std::string description) const;
    Result<void, Error> read_literal(std::string_view word);
    Result<void, Error> scan_number(bool& integral);
    Result<char, Error> scan_string_run();
    Result<void, Error> skip_string();
    Result<std::uint32_t, Error> read_hex4();

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth_left = 128;
};

} // namespace tolvex::json
