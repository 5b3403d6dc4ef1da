// The JSON reader: strings, literals, numbers, reading over values, found-value descriptions,
// errors.
#include "util/json/reader.hpp"

#include "util/json/writer.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tolvex::json {
namespace {

constexpr std::string_view eof_in_string = "EOF while parsing a string";
constexpr std::string_view eof_in_value = "EOF while parsing a value";
constexpr std::string_view eof_in_list = "EOF while parsing a list";
constexpr std::string_view eof_in_object = "EOF while parsing an object";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives the value 0 to 15 of one hex digit in either case, and -1 for any other byte, which
// read_hex4 reports as an invalid escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// For a decimal that from_chars found out of range: true when it lies above the double range, false
// when it is merely too small and so reads as zero.
bool above_double_range(std::string_view number) {
    // The text is a number that scan_number accepted, so it is non-empty. After the digits and the
    // fraction, the only byte that can follow is 'e' or 'E'.
    std::size_t i = number.front() == '-' ? 1 : 0;
    long long whole_digits = 0;
    long long leading_fraction_zeros = 0;
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        significant = significant || number[i] != '0';
        whole_digits += significant ? 1 : 0;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (!significant && number[i] == '0') {
                ++leading_fraction_zeros;
            }
            significant = significant || number[i] != '0';
        }
    }
    long long exponent = 0;
    if (i < number.size()) {
        ++i; // the e or E
        const bool negative = number[i] == '-';
        i += (number[i] == '-' || number[i] == '+') ? 1 : 0;
        // Digits stop being added once the exponent reaches 1'000'000'000, so no exponent length
        // can overflow the long long.
        for (; i < number.size() && exponent < 1'000'000'000; ++i) {
            exponent = exponent * 10 + (number[i] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    // The sign of the decimal magnitude decides. "1e400" gives 1 + 400 > 0, which is too large.
    // "1e-400" gives 1 - 400, and "0.001e-400" gives -2 - 400; both are only too small.
    return (whole_digits > 0 ? whole_digits : -leading_fraction_zeros) + exponent > 0;
}

} // namespace

// Integers above 2^53 may not have an exact double and are rounded by the conversion.
double Number::as_double() const {
    switch (kind) {
    case Kind::unsigned_integer:
        return static_cast<double>(unsigned_value);
    case Kind::signed_integer:
        return static_cast<double>(signed_value);
    case Kind::floating:
        break;
    }
    return float_value;
}

// Integers are shown in decimal, as in integer `42`, and floats with the text that write_double
// makes, inside backticks.
std::string describe_number(const Number& number) {
    switch (number.kind) {
    case Number::Kind::unsigned_integer:
        return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::signed_integer:
        return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Kind::floating:
        break;
    }
    std::string text = "floating point `";
    write_double(text, number.float_value);
    return text + "`";
}

std::string escape_quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u{";
                if (byte >= 0x10) {
                    out += hex[byte >> 4];
                }
                out += hex[byte & 0xF];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The result has the form Error("expected value", line: 2, column: 5), with the description
// escaped by escape_quoted.
std::string format_error(const Error& error) {
    return "Error(\"" + escape_quoted(error.description) +
           "\", line: " + std::to_string(error.line) + ", column: " + std::to_string(error.column) +
           ")";
}

Error Reader::error_at(std::size_t offset, std::string description) const {
    const std::string_view before = m_text.substr(0, offset);
    const std::size_t last_line_feed = before.rfind('\n');
    Error error{std::move(description), 1, offset};
    if (last_line_feed != std::string_view::npos) {
        error.line += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        error.column = offset - last_line_feed - 1;
    }
    return error;
}

Error Reader::error_here(std::string description) const {
    return error_at(m_pos, std::move(description));
}

// error_here after a byte is taken and this call before it is taken report the same column.
// std::min keeps the offset within the text when the reader is at its end.
Error Reader::error_at_peeked(std::string description) const {
    return error_at(std::min(m_pos + 1, m_text.size()), std::move(description));
}

Result<void, Error> Reader::enter_level() {
    // m_depth_left counts the levels still allowed. When only one is left, entering would use it
    // up, so the error is raised and nothing is decremented.
    if (m_depth_left == 1) {
        return unexpected(error_at_peeked("recursion limit exceeded"));
    }
    --m_depth_left;
    return {};
}

Result<std::uint32_t, Error> Reader::read_hex4() {
    // Fewer than four bytes left counts as the end of the string, even if some digits are present.
    // m_pos is moved to the end so the error points there.
    if (m_text.size() - m_pos < 4) {
        m_pos = m_text.size();
        return unexpected(error_here(std::string(eof_in_string)));
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(m_text[m_pos++]);
        if (digit < 0) {
            // m_pos is already past the bad digit, so the reported column is that digit's own.
            return unexpected(error_here("invalid escape"));
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Moves over plain characters and well-formed UTF-8 to the closing quote or a backslash, which it
// leaves for the caller; fails at the end of the text, a control character or malformed UTF-8.
Result<char, Error> Reader::scan_string_run() {
    for (;;) {
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            // ASCII bytes are passed in this tight loop. Bytes from 0x80 up leave it so that their
            // whole UTF-8 sequence can be checked below.
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
                break;
            }
            ++m_pos;
        }
        if (m_pos == m_text.size()) {
            return unexpected(error_here(std::string(eof_in_string)));
        }
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"' || c == '\\') {
            return static_cast<char>(c);
        }
        if (c < 0x20) {
            ++m_pos;
            return unexpected(
                error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        // A length of 0 marks malformed UTF-8. Otherwise the whole sequence, given in bytes, is
        // stepped over at once.
        const std::size_t length = util::utf8_sequence_length(m_text.substr(m_pos));
        if (length == 0) {
            return unexpected(error_at_peeked("invalid unicode code point"));
        }
        m_pos += length;
    }
}

// m_pos must be on the opening quote. With no escape, the result views m_text directly and scratch
// is left as it was. After an escape it views `scratch`, which must outlive it. For example, the
// text ab\ncd gives "ab", a line feed and "cd" in scratch.
Result<std::string_view, Error> Reader::read_string_view(std::string& scratch) {
    ++m_pos; // the opening quote
    const std::size_t start = m_pos;
    std::size_t run_start = start;
    bool decoded = false;
    for (;;) {
        auto stop = scan_string_run();
        if (!stop) {
            return unexpected(std::move(stop).error());
        }
        if (*stop == '"') {
            ++m_pos;
            if (!decoded) {
                return m_text.substr(start, m_pos - 1 - start);
            }
            // The final run, between the last escape and the closing quote, is appended here.
            scratch.append(m_text, run_start, m_pos - 1 - run_start);
            return std::string_view(scratch);
        }
        // A backslash: from here on the string is decoded into the scratch text.
        if (!decoded) {
            // scratch is cleared only at the first escape, so one buffer can be reused across
            // calls.
            scratch.clear();
            decoded = true;
        }
        // Copies the plain run that precedes this backslash.
        scratch.append(m_text, run_start, m_pos - run_start);
        ++m_pos;
        if (m_pos == m_text.size()) {
            return unexpected(error_here(std::string(eof_in_string)));
        }
        switch (m_text[m_pos++]) {
        case '"':
            scratch += '"';
            break;
        case '\\':
            scratch += '\\';
            break;
        case '/':
            scratch += '/';
            break;
        case 'b':
            scratch += '\b';
            break;
        case 'f':
            scratch += '\f';
            break;
        case 'n':
            scratch += '\n';
            break;
        case 'r':
            scratch += '\r';
            break;
        case 't':
            scratch += '\t';
            break;
        case 'u': {
            auto high = read_hex4();
            if (!high) {
                return unexpected(std::move(high).error());
            }
            // A trailing surrogate (DC00 to DFFF) cannot start a pair, so it fails here.
            if (*high >= 0xDC00 && *high <= 0xDFFF) {
                return unexpected(error_here("lone leading surrogate in hex escape"));
            }
            if (*high < 0xD800 || *high > 0xDBFF) {
                util::append_utf8(scratch, *high);
                break;
            }
            for (const char expected : {'\\', 'u'}) {
                if (m_pos == m_text.size()) {
                    return unexpected(error_here(std::string(eof_in_string)));
                }
                if (m_text[m_pos++] != expected) {
                    return unexpected(error_here("unexpected end of hex escape"));
                }
            }
            auto low = read_hex4();
            if (!low) {
                return unexpected(std::move(low).error());
            }
            if (*low < 0xDC00 || *low > 0xDFFF) {
                return unexpected(error_here("lone leading surrogate in hex escape"));
            }
            util::append_utf8(scratch, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
            break;
        }
        default:
            return unexpected(error_here("invalid escape"));
        }
        run_start = m_pos;
    }
}

Result<std::string, Error> Reader::read_string() {
    std::string scratch;
    auto view = read_string_view(scratch);
    if (!view) {
        return unexpected(std::move(view).error());
    }
    // Comparing pointers tells which buffer the view points into. If it points into scratch,
    // scratch is returned and nothing is copied again; otherwise the slice of the text is copied.
    // An escape always appends at least one byte, so a decoded view never shares the empty
    // buffer's address by accident.
    if (view->data() == scratch.data()) {
        return scratch;
    }
    return std::string(*view);
}

// Checks the string as read_string_view does (UTF-8, control characters, escapes) but builds
// nothing. This lets keys and skipped values be passed over without allocating.
Result<void, Error> Reader::skip_string() {
    ++m_pos; // the opening quote
    for (;;) {
        auto stop = scan_string_run();
        if (!stop) {
            return unexpected(std::move(stop).error());
        }
        if (*stop == '"') {
            ++m_pos;
            return {};
        }
        ++m_pos;
        if (m_pos == m_text.size()) {
            return unexpected(error_here(std::string(eof_in_string)));
        }
        const char escape = m_text[m_pos++];
        if (escape == 'u') {
            // Read over: only the four hex digits are tested, not the pairing of surrogates.
            if (auto hex = read_hex4(); !hex) {
                return unexpected(std::move(hex).error());
            }
        } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
            return unexpected(error_here("invalid escape"));
        }
    }
}

// `rest` is the literal without its first byte, which the caller has already taken; for example,
// "rue" for true.
Result<void, Error> Reader::read_literal(std::string_view rest) {
    for (const char expected : rest) {
        if (m_pos == m_text.size()) {
            return unexpected(error_here(std::string(eof_in_value)));
        }
        if (m_text[m_pos++] != expected) {
            return unexpected(error_here("expected ident"));
        }
    }
    return {};
}

Result<bool, Error> Reader::read_bool() {
    // The current byte must be 't' or 'f'. Any other byte would be read as false and then checked
    // against "alse".
    const bool value = m_text[m_pos++] == 't';
    if (auto rest = read_literal(value ? "rue" : "alse"); !rest) {
        return unexpected(std::move(rest).error());
    }
    return value;
}

// Follows the JSON number grammar: an optional minus, then "0" or a run of digits, then an
// optional fraction and an optional exponent. `integral` becomes false as soon as a fraction or an
// exponent appears.
Result<void, Error> Reader::scan_number(bool& integral) {
    const auto digits = [this] {
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            ++m_pos;
        }
    };
    // Where a digit must follow: the end of the text, or another byte.
    const auto digit_required = [this](bool taken) -> Result<void, Error> {
        // Both branches below report the same column; `taken` only decides whether m_pos also
        // moves past the bad byte.
        if (m_pos == m_text.size()) {
            return unexpected(error_here(std::string(eof_in_value)));
        }
        if (!is_digit(m_text[m_pos])) {
            if (taken) {
                ++m_pos;
                return unexpected(error_here("invalid number"));
            }
            return unexpected(error_at_peeked("invalid number"));
        }
        return {};
    };

    integral = true;
    if (m_text[m_pos] == '-') {
        ++m_pos;
    }
    if (auto first = digit_required(true); !first) {
        return first;
    }
    // A leading zero may not be followed by another digit, so "01" fails with its second byte
    // reported.
    if (m_text[m_pos++] == '0') {
        if (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            return unexpected(error_at_peeked("invalid number"));
        }
    } else {
        digits();
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        integral = false;
        ++m_pos;
        if (auto fraction = digit_required(false); !fraction) {
            return fraction;
        }
        digits();
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        integral = false;
        ++m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            ++m_pos;
        }
        if (auto exponent = digit_required(true); !exponent) {
            return exponent;
        }
        digits();
    }
    return {};
}

// An integer without fraction or exponent becomes unsigned_integer when it is non-negative and
// fits 64 bits. It becomes signed_integer when it is negative with a magnitude up to 2^63.
// Anything else is a double, so "18446744073709551616" and "-9223372036854775809" are read as
// floating.
Result<Number, Error> Reader::read_number() {
    const std::size_t start = m_pos;
    bool integral = true;
    if (auto scanned = scan_number(integral); !scanned) {
        return unexpected(std::move(scanned).error());
    }
    const std::string_view text = m_text.substr(start, m_pos - start);
    const bool negative = text.front() == '-';
    Number number;
    if (integral) {
        std::uint64_t magnitude = 0;
        const char* digits = text.data() + (negative ? 1 : 0);
        const auto parsed = std::from_chars(digits, text.data() + text.size(), magnitude);
        constexpr auto most_negative_magnitude =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (parsed.ec == std::errc() && !negative) {
            number.kind = Number::Kind::unsigned_integer;
            number.unsigned_value = magnitude;
            return number;
        }
        // A minus zero has no integer form; it is the float -0.0.
        if (parsed.ec == std::errc() && magnitude != 0 && magnitude <= most_negative_magnitude) {
            number.kind = Number::Kind::signed_integer;
            // The unsigned subtraction wraps to the two's-complement bit pattern, so a magnitude
            // of 2^63 gives the smallest int64_t.
            number.signed_value = static_cast<std::int64_t>(0 - magnitude);
            return number;
        }
    }
    number.kind = Number::Kind::floating;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number.float_value);
    // from_chars leaves the value untouched when it reports out of range, so the zero for a value
    // that is merely too small is stored below.
    if (parsed.ec == std::errc::result_out_of_range) {
        if (above_double_range(text)) {
            return unexpected(error_here("number out of range"));
        }
        // The sign is kept: "-1e-400" reads as -0.0.
        number.float_value = negative ? -0.0 : 0.0;
    }
    return number;
}

// Returns the slice of the text from where the value starts to its end, checked with the same
// errors as a full read. Nesting is tracked only in `open`, and enter_level is not called here.
Result<std::string_view, Error> Reader::skip_value() {
    // Iterative, so that no depth of nesting can exhaust the stack; `open` holds the open brackets.
    std::string open;
    std::optional<char> next = peek();
    const std::size_t start = m_pos;
    for (;;) {
        // A value is to be read.
        if (!next) {
            return unexpected(error_here(std::string(eof_in_value)));
        }
        bool value_done = true;
        switch (*next) {
        case '"':
            if (auto skipped = skip_string(); !skipped) {
                return unexpected(std::move(skipped).error());
            }
            break;
        case 't':
        case 'f':
        case 'n': {
            const char first = m_text[m_pos++];
            const std::string_view rest = first == 't' ? "rue" : first == 'f' ? "alse" : "ull";
            if (auto literal = read_literal(rest); !literal) {
                return unexpected(std::move(literal).error());
            }
            break;
        }
        case '[':
        case '{': {
            // An empty [] or {} is closed at once and counts as a finished value. Otherwise the
            // bracket stays in `open` and the loop goes on to its first element, or in an object
            // to its first key.
            const bool list = *next == '[';
            take();
            open += *next;
            next = peek();
            if (!next) {
                return unexpected(error_here(std::string(list ? eof_in_list : eof_in_object)));
            }
            if (*next == (list ? ']' : '}')) {
                take();
                open.pop_back();
            } else {
                value_done = false;
            }
            break;
        }
        default:
            if (*next == '-' || is_digit(*next)) {
                bool integral = true;
                if (auto number = scan_number(integral); !number) {
                    return unexpected(std::move(number).error());
                }
                break;
            }
            return unexpected(error_at_peeked("expected value"));
        }

        // After a value, or just inside an opened bracket: find where the next value starts.
        bool need_key = !value_done && open.back() == '{';
        // Closes as many brackets as follow one another. In [[1]], both closing brackets after the
        // 1 are taken in turn; once `open` is empty, the whole value is complete and returned.
        while (value_done) {
            if (open.empty()) {
                return m_text.substr(start, m_pos - start);
            }
            const bool in_list = open.back() == '[';
            next = peek();
            if (!next) {
                return unexpected(error_here(std::string(in_list ? eof_in_list : eof_in_object)));
            }
            if (*next == (in_list ? ']' : '}')) {
                take();
                open.pop_back();
                continue;
            }
            if (*next != ',') {
                return unexpected(
                    error_at_peeked(in_list ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            take();
            next = peek();
            if (!next) {
                return unexpected(error_here(std::string(eof_in_value)));
            }
            // A comma must be followed by another element, so "[1,]" and "{\"a\":1,}" fail here.
            if (*next == (in_list ? ']' : '}')) {
                return unexpected(error_at_peeked("trailing comma"));
            }
            value_done = false;
            need_key = !in_list;
        }
        // Each member of an object is read as a key string, a colon and then the value, which the
        // next turn of the outer loop reads. Keys are checked but not kept.
        if (need_key) {
            if (*next != '"') {
                return unexpected(error_at_peeked("key must be a string"));
            }
            if (auto key = skip_string(); !key) {
                return unexpected(std::move(key).error());
            }
            next = peek();
            if (!next) {
                return unexpected(error_here(std::string(eof_in_object)));
            }
            if (*next != ':') {
                return unexpected(error_at_peeked("expected `:`"));
            }
            take();
            next = peek();
        }
    }
}

// Reads the next value only far enough to name it in an error. Scalars are read fully and shown
// with their value. Lists and objects are only named, and their opening bracket is not taken.
Result<std::string, Error> Reader::describe_value() {
    const std::optional<char> next = peek();
    if (!next) {
        return unexpected(error_here(std::string(eof_in_value)));
    }
    switch (*next) {
    case 'n': {
        take();
        if (auto literal = read_literal("ull"); !literal) {
            return unexpected(std::move(literal).error());
        }
        return std::string("null");
    }
    case 't':
    case 'f': {
        auto value = read_bool();
        if (!value) {
            return unexpected(std::move(value).error());
        }
        return std::string(*value ? "boolean `true`" : "boolean `false`");
    }
    case '"': {
        std::string scratch;
        auto text = read_string_view(scratch);
        if (!text) {
            return unexpected(std::move(text).error());
        }
        return "string \"" + escape_quoted(*text) + "\"";
    }
    case '[':
        return std::string("sequence");
    case '{':
        return std::string("map");
    default:
        break;
    }
    if (*next != '-' && !is_digit(*next)) {
        return unexpected(error_at_peeked("expected value"));
    }
    auto number = read_number();
    if (!number) {
        return unexpected(std::move(number).error());
    }
    return describe_number(*number);
}

// With the value 7 and `expected` "a boolean", this gives "invalid type: integer `7`, expected a
// boolean", reported after the value. A malformed value's own read error is returned in its place.
Error Reader::invalid_type(std::string_view expected) {
    auto found = describe_value();
    if (!found) {
        return std::move(found).error();
    }
    return error_here("invalid type: " + *found + ", expected " + std::string(expected));
}

} // namespace tolvex::json
