// JSON text output.
#include "util/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace tolvex::json {

// Runs of bytes that need no escape are copied with one append each, not byte by byte. plain_from
// marks where the pending run starts.
void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The cast to unsigned char keeps bytes 0x80 and above out of the below-0x20 test, so
        // UTF-8 sequences pass through unchanged.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // The run before the escaped byte is flushed first, and the run then restarts just past
        // that byte.
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    // This appends the run after the last escape, or the whole text if nothing was escaped.
    out.append(text, plain_from);
    out += '"';
}

void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest round-trip digits come from to_chars in scientific form ("-1.2345e+03"); the
    // layout is then ours.
    std::array<char, 32> buffer;
    const auto converted = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    const std::string_view sci(buffer.data(),
                               static_cast<std::size_t>(converted.ptr - buffer.data()));
    // For 1234.5, to_chars gives "1.2345e+03", so e_at is 6 and the exponent read after it is 3.
    const std::size_t e_at = sci.find('e');
    int exponent = 0;
    const char* exponent_at = sci.data() + e_at + 1;
    exponent_at += *exponent_at == '+' ? 1 : 0; // from_chars takes a minus sign but no plus sign
    std::from_chars(exponent_at, sci.data() + sci.size(), exponent);
    std::string_view mantissa = sci.substr(0, e_at);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    // The decimal point is dropped, so "1.2345" becomes "12345" and count is 5. A one-digit
    // mantissa such as "0" in "0e+00" has no point, which is why the size is checked before taking
    // substr(2).
    std::string digits(1, mantissa.front());
    if (mantissa.size() > 2) {
        digits.append(mantissa.substr(2));
    }
    const int count = static_cast<int>(digits.size());

    // 1e16 gives digits "1" and count 1, so the output is "1e16". 1.5e-7 gives "1.5e-7".
    // std::to_string writes no plus sign and no leading zeros in the exponent.
    if (exponent < -5 || exponent >= 16) {
        out += digits.front();
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
    } else if (exponent >= count - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent) + 1 - static_cast<std::size_t>(count), '0');
        out += ".0";
    } else if (exponent >= 0) {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole);
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
}

} // namespace tolvex::json
