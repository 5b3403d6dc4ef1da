// Strict UTF-8 validation and the encoding of one code point.
#include "util/utf8.hpp"

namespace tolvex::util {

// The ranges of the second byte follow the well-formed sequences table of the Unicode standard;
// they exclude overlong forms, surrogates and code points above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view rest) {
    // byte does not check bounds, because the lead at index 0 must exist. continuation does check,
    // so a sequence cut off at the end of rest returns 0.
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(rest[i]);
    };
    const auto continuation = [&](std::size_t i) {
        return i < rest.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    // Leads C0 and C1 could only encode overlong two-byte forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be overlong. After ED, a second byte above 9F
        // would encode a surrogate from D800 to DFFF.
        second_min = lead == 0xE0 ? 0xA0 : 0x80;
        second_max = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 is overlong. After F4, a second byte above 8F passes
        // U+10FFFF. Leads from F5 up, and stray continuation bytes 80 to BF, fall through to the
        // else branch and return 0.
        second_min = lead == 0xF0 ? 0x90 : 0x80;
        second_max = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!continuation(1) || byte(1) < second_min || byte(1) > second_max) {
        return 0;
    }
    // The third and fourth bytes only need to be continuations in the range 80 to BF.
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(i)) {
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes are skipped here, so utf8_sequence_length only ever sees a lead of 0x80 or
        // above.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// For example, U+00E9 takes the two-byte branch: 0xC0|3 gives C3 and 0x80|0x29 gives A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace tolvex::util
