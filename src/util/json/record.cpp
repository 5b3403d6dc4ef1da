// The steps between an object's keys and an array's elements, the closing steps and the value
// rules.
#include "util/json/record.hpp"

namespace tolvex::json {

// Moves a reader through an object's keys or an array's elements one step at a time, each step
// peeking past whitespace, taking the comma before every entry but the first, and reporting end of
// text, a trailing comma or a wrong byte where it meets them. ObjectState and ArrayState each
// carry one flag that marks the first entry, so a separator is demanded only from the second on. A
// step that finds the closing bracket leaves it for close_object or close_array to take. The value
// readers check the first byte and give an invalid-type error before handing off to the Reader.
Result<std::optional<std::string_view>, Error> step_to_key_text(ObjectState& object,
                                                                std::string& scratch) {
    Reader& reader = object.reader;
    std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing an object"));
    }
    // The brace is not taken, so "{}" ends at its first step and close_object takes the brace.
    if (*next == '}') {
        return std::optional<std::string_view>();
    }
    // The first key needs no comma, so `{"a":1 "b":2}` fails at the `"` of "b" with "expected `,`
    // or `}`".
    if (object.first_key_pending) {
        object.first_key_pending = false;
    } else {
        if (*next != ',') {
            return unexpected(reader.error_at_peeked("expected `,` or `}`"));
        }
        reader.take();
        next = reader.peek();
        if (!next) {
            return unexpected(reader.error_here("EOF while parsing a value"));
        }
        if (*next == '}') {
            return unexpected(reader.error_at_peeked("trailing comma"));
        }
    }
    if (*next != '"') {
        return unexpected(reader.error_at_peeked("key must be a string"));
    }
    auto key = reader.read_string_view(scratch);
    if (!key) {
        return unexpected(std::move(key).error());
    }
    return std::optional<std::string_view>(*key);
}

Result<KeyStep, Error> step_to_key(ObjectState& object, KeyMatcher match) {
    // The scratch text lives only for this call, so the key is matched here before its view can
    // dangle.
    std::string scratch;
    auto key = step_to_key_text(object, scratch);
    if (!key) {
        return unexpected(std::move(key).error());
    }
    if (!*key) {
        return KeyStep{};
    }
    if (const auto index = match(**key)) {
        return KeyStep{KeyStep::Kind::member, *index};
    }
    return KeyStep{KeyStep::Kind::unknown_key};
}

Result<void, Error> take_colon(Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing an object"));
    }
    if (*next != ':') {
        return unexpected(reader.error_at_peeked("expected `:`"));
    }
    reader.take();
    return {};
}

Result<bool, Error> step_to_element(ArrayState& array) {
    Reader& reader = array.reader;
    std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a list"));
    }
    if (*next == ']') {
        return false;
    }
    // Clearing the flag takes nothing, so the first element's opening byte is still next for the
    // caller.
    if (array.first_element_pending) {
        array.first_element_pending = false;
        return true;
    }
    if (*next != ',') {
        return unexpected(reader.error_at_peeked("expected `,` or `]`"));
    }
    reader.take();
    next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next == ']') {
        return unexpected(reader.error_at_peeked("trailing comma"));
    }
    return true;
}

Result<void, Error> close_object(Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing an object"));
    }
    if (*next == '}') {
        reader.take();
        return {};
    }
    // A comma where the brace should be means an entry the record did not read past, reported as a
    // trailing comma.
    return unexpected(
        reader.error_at_peeked(*next == ',' ? "trailing comma" : "trailing characters"));
}

Result<void, Error> close_array(Reader& reader) {
    std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a list"));
    }
    if (*next == ']') {
        reader.take();
        return {};
    }
    // The byte beyond the comma picks the fault: for `[1,]` it is "trailing comma" at the bracket,
    // for `[1,2]` with one element read it is "trailing characters" at the `2`.
    if (*next == ',') {
        reader.take();
        next = reader.peek();
        return unexpected(
            reader.error_at_peeked(next == ']' ? "trailing comma" : "trailing characters"));
    }
    return unexpected(reader.error_at_peeked("trailing characters"));
}

Result<std::string, Error> read_text_value(Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next != '"') {
        return unexpected(reader.invalid_type("a string"));
    }
    return reader.read_string();
}

Result<bool, Error> read_flag_value(Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next != 't' && *next != 'f') {
        return unexpected(reader.invalid_type("a boolean"));
    }
    return reader.read_bool();
}

Result<double, Error> read_f64_value(Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    // Only a minus sign or a digit can open a number, so a quoted "1" is an invalid type here.
    if (*next != '-' && (*next < '0' || *next > '9')) {
        return unexpected(reader.invalid_type("f64"));
    }
    auto number = reader.read_number();
    if (!number) {
        return unexpected(std::move(number).error());
    }
    // Integers also go through as_double, so one above 2^53 comes back rounded.
    return number->as_double();
}

// For example, 2 and "struct X with 3 elements" give "invalid length 2, expected struct X with 3
// elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

} // namespace tolvex::json
