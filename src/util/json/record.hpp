// Reading records from JSON: the object form keyed by member name and the array form in declared
// order, written once over a member table and shared by every record of the program.
#pragma once

#include "util/json/reader.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvex::json {

/// Where a reader stands inside an object: whether its first key is still to come.
struct ObjectState {
    Reader& reader;
    bool first_key_pending = true;
};

/// Where a reader stands inside an array: whether its first element is still to come.
struct ArrayState {
    Reader& reader;
    bool first_element_pending = true;
};

/// The outcome of stepping to an object's next key.
struct KeyStep {
    enum class Kind { member, unknown_key, end };
    Kind kind = Kind::end;
    std::size_t index = 0; ///< the member index, for Kind::member
};

/// Looks a decoded key up among a record's members: its index, or nothing.
using KeyMatcher = std::optional<std::size_t> (*)(std::string_view key);

/// Steps to the next key of an object (the comma before it included) and reads it, decoded: the
/// view points into the text, or into `scratch` when the key holds escapes; nothing at the closing
/// brace (not taken).
Result<std::optional<std::string_view>, Error> step_to_key_text(ObjectState& object,
                                                                std::string& scratch);
/// Steps to the next key of an object (the comma before it included), reads it and matches it; at
/// the closing brace (not taken) gives Kind::end. The key is compared in place when it holds no
/// escape.
Result<KeyStep, Error> step_to_key(ObjectState& object, KeyMatcher match);
/// step_to_key with a fixed matcher, for a record's rules.
template <KeyMatcher match> Result<KeyStep, Error> next_key_matching(ObjectState& object) {
    return step_to_key(object, match);
}
/// Takes the colon after a key.
Result<void, Error> take_colon(Reader& reader);
/// Steps to an array's next element (the comma before it included): true when an element is next,
/// false at the closing bracket (not taken).
Result<bool, Error> step_to_element(ArrayState& array);
/// Takes an object's closing brace, or gives the fault that stands there instead.
Result<void, Error> close_object(Reader& reader);
/// Takes an array's closing bracket, or gives the fault that stands there instead.
Result<void, Error> close_array(Reader& reader);

/// Reads a JSON array where the reader stands (anything else is an invalid type expecting "a
/// sequence"): counts one nesting level, takes the bracket, has `read_elements(ArrayState&)` step
/// through the elements up to the closing bracket, then makes the array's closing step. An error of
/// the elements is the result, a fault of the closing step only after them.
template <typename ReadElements>
Result<void, Error> read_sequence(Reader& reader, ReadElements&& read_elements) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next != '[') {
        return unexpected(reader.invalid_type("a sequence"));
    }
    if (auto entered = reader.enter_level(); !entered) {
        return entered;
    }
    reader.take();
    ArrayState array{reader};
    Result<void, Error> elements = read_elements(array);
    Result<void, Error> closed = close_array(reader);
    reader.leave_level();
    return elements ? std::move(closed) : std::move(elements);
}

/// A JSON string, decoded; any other value is an invalid type expecting "a string".
Result<std::string, Error> read_text_value(Reader& reader);
/// `true` or `false`; any other value is an invalid type expecting "a boolean".
Result<bool, Error> read_flag_value(Reader& reader);
/// Any JSON number as the nearest double; any other value is an invalid type expecting "f64".
Result<double, Error> read_f64_value(Reader& reader);

/// A record error that takes its position from where the reader stands after the record's closing
/// step.
inline Error unplaced_error(std::string description) {
    return Error{std::move(description), 0, 0};
}
/// Gives an unplaced error the reader's current position; placed errors keep theirs.
inline void place(Error& error, const Reader& reader) {
    if (error.line == 0) {
        error = reader.error_here(std::move(error.description));
    }
}

/// "invalid length N, expected <expected>".
std::string invalid_length(std::size_t length, std::string_view expected);

/// What an array form with more elements than the record has members gives.
enum class LongArray {
    trailing_characters, ///< "trailing characters" at the first surplus element
    count_elements, ///< "invalid length N, expected fewer elements in array", N the whole length
};

/// One member of a record: its key and its value rule, which reads the value into the record.
template <typename Record> struct Member {
    std::string_view key;
    Result<void, Error> (*read)(Reader& reader, Record& record);
};

/// Everything the record scheme needs to know about one record type.
template <typename Record, std::size_t N> struct RecordRules {
    std::string_view expectation;     ///< e.g. "struct WindowConfig"
    std::string_view expected_length; ///< e.g. "struct WindowConfig with 11 elements"
    std::array<Member<Record>, N> members;
    Result<KeyStep, Error> (*next_key)(ObjectState& object);
    LongArray long_array = LongArray::trailing_characters;
};

template <typename> struct MemberPointer;
template <typename R, typename T> struct MemberPointer<T R::*> { using Record = R; };

/// A member's value rule made of a field and a value reader, e.g.
/// `read_field<&WindowConfig::url, &read_text_value>`.
template <auto field, auto rule>
Result<void, Error> read_field(Reader& reader,
                               typename MemberPointer<decltype(field)>::Record& record) {
    auto value = rule(reader);
    if (!value) {
        return unexpected(std::move(value).error());
    }
    record.*field = std::move(*value);
    return {};
}

/// The index of the member whose key equals `key` byte for byte.
template <typename Record, std::size_t N>
std::optional<std::size_t> find_member(const RecordRules<Record, N>& rules, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rules.members[i].key == key) {
            return i;
        }
    }
    return std::nullopt;
}

namespace detail {

template <typename Record, std::size_t N>
Result<void, Error> read_object_members(Reader& reader, const RecordRules<Record, N>& rules,
                                        Record& record) {
    std::bitset<N> filled;
    ObjectState object{reader};
    for (;;) {
        auto step = rules.next_key(object);
        if (!step) {
            return unexpected(std::move(step).error());
        }
        if (step->kind == KeyStep::Kind::end) {
            break;
        }
        if (step->kind == KeyStep::Kind::member && filled[step->index]) {
            return unexpected(unplaced_error("duplicate field `" +
                                             std::string(rules.members[step->index].key) + "`"));
        }
        if (auto colon = take_colon(reader); !colon) {
            return colon;
        }
        if (step->kind == KeyStep::Kind::member) {
            if (auto value = rules.members[step->index].read(reader, record); !value) {
                return value;
            }
            filled.set(step->index);
        } else if (auto skipped = reader.skip_value(); !skipped) {
            return unexpected(std::move(skipped).error());
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!filled[i]) {
            return unexpected(
                unplaced_error("missing field `" + std::string(rules.members[i].key) + "`"));
        }
    }
    return {};
}

template <typename Record, std::size_t N>
Result<void, Error> read_array_members(Reader& reader, const RecordRules<Record, N>& rules,
                                       Record& record) {
    ArrayState array{reader};
    for (std::size_t i = 0; i < N; ++i) {
        auto more = step_to_element(array);
        if (!more) {
            return unexpected(std::move(more).error());
        }
        if (!*more) {
            return unexpected(unplaced_error(invalid_length(i, rules.expected_length)));
        }
        if (auto value = rules.members[i].read(reader, record); !value) {
            return value;
        }
    }
    if (rules.long_array == LongArray::count_elements) {
        std::size_t length = N;
        for (;;) {
            auto more = step_to_element(array);
            if (!more) {
                return unexpected(std::move(more).error());
            }
            if (!*more) {
                break;
            }
            if (auto skipped = reader.skip_value(); !skipped) {
                return unexpected(std::move(skipped).error());
            }
            ++length;
        }
        if (length > N) {
            return unexpected(unplaced_error(invalid_length(length, "fewer elements in array")));
        }
    }
    return {};
}

} // namespace detail

/// Reads one record in object or array form where the reader stands (whitespace may come first).
/// Its bracket counts one nesting level. Of several faults the first in the text is the result; a
/// missing member is found at the closing brace, the lowest index first; a repeated member at its
/// second key.
template <typename Record, std::size_t N>
Result<Record, Error> read_record(Reader& reader, const RecordRules<Record, N>& rules) {
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next != '{' && *next != '[') {
        return unexpected(reader.invalid_type(rules.expectation));
    }
    const bool object_form = *next == '{';
    if (auto entered = reader.enter_level(); !entered) {
        return unexpected(std::move(entered).error());
    }
    reader.take();
    Record record{};
    Result<void, Error> members = object_form ? detail::read_object_members(reader, rules, record)
                                              : detail::read_array_members(reader, rules, record);
    // The closing step runs after a failure too, so that a record error is placed after it; its own
    // fault then gives way to the first one.
    Result<void, Error> closed = object_form ? close_object(reader) : close_array(reader);
    reader.leave_level();
    if (!members) {
        place(members.error(), reader);
        return unexpected(std::move(members).error());
    }
    if (!closed) {
        return unexpected(std::move(closed).error());
    }
    return record;
}

} // namespace tolvex::json
