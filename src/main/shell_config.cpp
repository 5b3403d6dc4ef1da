// Only the product name is taken; the shell's other settings reach it through the shell context.
#include "main/shell_config.hpp"

#include "util/json/record.hpp"

namespace tolvex {
namespace {

using ReadResult = Result<void, json::Error>;

// Keeps only the error of a result of any value type. This lets a skipped value, a read text and
// an object read share one result type.
template <typename T> ReadResult without_value(Result<T, json::Error> result) {
    if (!result) {
        return unexpected(std::move(result).error());
    }
    return {};
}

// Reads the object where the reader stands. The one member that `match` finds (named `key`) is read
// by `read_member`; the values of other keys are read over.
template <typename ReadMember>
ReadResult read_object(json::Reader& reader, std::string_view expectation, std::string_view key,
                       json::KeyMatcher match, ReadMember read_member) {
    // peek gives nothing at the end of the input, which is reported as an unexpected end of input
    // rather than a wrong type.
    const std::optional<char> next = reader.peek();
    if (!next) {
        return unexpected(reader.error_here("EOF while parsing a value"));
    }
    if (*next != '{') {
        return unexpected(reader.invalid_type(expectation));
    }
    // enter_level can fail, and its error is passed on unchanged. On success it is paired with
    // leave_level below, before the closing brace is read.
    if (auto entered = reader.enter_level(); !entered) {
        return entered;
    }
    reader.take();
    json::ObjectState object{reader};
    // Records whether the matched key has been read. A second occurrence is refused even when the
    // first value was null.
    bool seen = false;
    for (;;) {
        auto step = json::step_to_key(object, match);
        if (!step) {
            return without_value(std::move(step));
        }
        if (step->kind == json::KeyStep::Kind::end) {
            break;
        }
        // Keys that `match` does not find come back as a step of another kind, and their values
        // are skipped whole, nested objects included.
        const bool wanted = step->kind == json::KeyStep::Kind::member;
        if (wanted && seen) {
            return unexpected(reader.error_here("duplicate field `" + std::string(key) + "`"));
        }
        if (auto colon = json::take_colon(reader); !colon) {
            return colon;
        }
        // The member reader and skip_value each consume exactly one value. The next step_to_key
        // then expects a comma or the closing brace.
        if (auto read = wanted ? read_member(reader) : without_value(reader.skip_value()); !read) {
            return read;
        }
        seen = seen || wanted;
    }
    reader.leave_level();
    return json::close_object(reader);
}

std::optional<std::size_t> match_package(std::string_view key) {
    return key == "package" ? std::optional<std::size_t>(0) : std::nullopt;
}

std::optional<std::size_t> match_product_name(std::string_view key) {
    return key == "productName" ? std::optional<std::size_t>(0) : std::nullopt;
}

// A text, or null for none.
ReadResult read_optional_text(json::Reader& reader, std::optional<std::string>& text) {
    // A value starting with 'n' is handed to skip_value, which checks that it is a valid value.
    // The text is left unset, so `null` reads the same as an absent key.
    if (reader.peek() == 'n') {
        return without_value(reader.skip_value());
    }
    auto value = json::read_text_value(reader);
    if (!value) {
        return without_value(std::move(value));
    }
    text = std::move(*value);
    return {};
}

} // namespace

Result<std::optional<std::string>, json::Error> read_product_name(std::string_view document) {
    json::Reader reader(document);
    std::optional<std::string> product_name;
    // Nesting: the outer object's `package` member is read as an object in turn, and its
    // `productName` is written into `product_name`, which is captured by reference.
    const auto read_package = [&](json::Reader& package) {
        return read_object(
            package, "struct PackageConfig", "productName", &match_product_name,
            [&](json::Reader& value) { return read_optional_text(value, product_name); });
    };
    if (auto read = read_object(reader, "struct Config", "package", &match_package, read_package);
        !read) {
        return unexpected(std::move(read).error());
    }
    // After the top-level object, any character that peek still finds is an error.
    if (reader.peek().has_value()) {
        return unexpected(reader.error_at_peeked("trailing characters"));
    }
    // Stays empty when `package` or `productName` is absent or null.
    return product_name;
}

} // namespace tolvex
