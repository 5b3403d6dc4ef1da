// The JSON reader: what it accepts, every syntax fault with its position, decoding, numbers, found
// values.
#include "util/json/reader.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <string_view>

namespace tolvex::json {
namespace {

using namespace std::string_literals;

// One malformed input, with the description, line and column the reader must report for it.
struct Fault {
    std::string text;
    std::string description;
    std::size_t line;
    std::size_t column;
};

void expect_fault(const Error& error, const Fault& fault) {
    EXPECT_EQ(error.description, fault.description);
    EXPECT_EQ(error.line, fault.line);
    EXPECT_EQ(error.column, fault.column);
}

TEST(JsonReader, ReadsOverEveryKindOfValueAndGivesItsText) {
    const std::string values[] = {
        "null",
        "true",
        "false",
        "0",
        "-0.0e-0",
        "123456789012345678901234567890",
        R"("")",
        R"("\"\\\/\b\f\n\r\t\u00e9 lone \udc00 é 😀")",
        "[]",
        "{}",
        R"([1, -2.5E+3, {"b": [null, {}]}, "x"])",
        R"({"a" : {"b" : [true]} , "a" : 1})",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string text = " \t\r\n" + value + " ,";
        Reader reader(text);
        auto skipped = reader.skip_value();
        ASSERT_TRUE(skipped.has_value()) << format_error(skipped.error());
        EXPECT_EQ(*skipped, value);
        EXPECT_EQ(reader.peek(), ',');
    }
}

// 100 000 open brackets, far past the 127 levels enter_level allows, must still be skipped as one
// value, so skip_value is not bound by that limit.
TEST(JsonReader, ReadsOverNestingOfAnyDepth) {
    const std::size_t depth = 100'000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    Reader reader(text);
    auto skipped = reader.skip_value();
    ASSERT_TRUE(skipped.has_value()) << format_error(skipped.error());
    EXPECT_EQ(skipped->size(), text.size());
}

TEST(JsonReader, RefusesMalformedTextAtThePlaceOfTheFault) {
    const Fault faults[] = {
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"#", "expected value", 1, 1},
        {"+1", "expected value", 1, 1},
        {"True", "expected value", 1, 1},
        {"nul", "EOF while parsing a value", 1, 3},
        {"nulx", "expected ident", 1, 4},
        {"fals", "EOF while parsing a value", 1, 4},
        {R"("abc)", "EOF while parsing a string", 1, 4},
        {R"("a\x")", "invalid escape", 1, 4},
        {R"("\u12G4")", "invalid escape", 1, 6},
        {R"("\u12)", "EOF while parsing a string", 1, 5},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 2},
        {"[\"\xff\"]", "invalid unicode code point", 1, 3},
        {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2},
        {"\"\xc3\"", "invalid unicode code point", 1, 2},
        {"-", "EOF while parsing a value", 1, 1},
        {"-x", "invalid number", 1, 2},
        {"01", "invalid number", 1, 2},
        {"1.", "EOF while parsing a value", 1, 2},
        {"1.e5", "invalid number", 1, 3},
        {"1e", "EOF while parsing a value", 1, 2},
        {"1e+", "EOF while parsing a value", 1, 3},
        {"1ex", "invalid number", 1, 3},
        {"[", "EOF while parsing a list", 1, 1},
        {"[1", "EOF while parsing a list", 1, 2},
        {"[1,", "EOF while parsing a value", 1, 3},
        {"[1,]", "trailing comma", 1, 4},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{", "EOF while parsing an object", 1, 1},
        {R"({"a")", "EOF while parsing an object", 1, 4},
        {R"({"a" 1})", "expected `:`", 1, 6},
        {"{1:2}", "key must be a string", 1, 2},
        {R"({"a":1)", "EOF while parsing an object", 1, 6},
        {R"({"a":1,})", "trailing comma", 1, 8},
        {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
        {R"({"a":1,,"b":2})", "key must be a string", 1, 8},
        {"[\n  1,\n  x]", "expected value", 3, 3},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.text);
        Reader reader(fault.text);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped.has_value());
        expect_fault(skipped.error(), fault);
    }
}

TEST(JsonReader, DecodesStringsAndKeepsPlainOnesInPlace) {
    const std::pair<std::string, std::string> strings[] = {
        {R"("plain text")", "plain text"},
        {R"("")", ""},
        {R"("q\"b\\s\/b\bf\fn\nr\rt\t")", "q\"b\\s/b\bf\fn\nr\rt\t"},
        {R"("\u00e9\u20AC")", "é€"},
        {R"("\ud83d\ude00 and 😀")", "😀 and 😀"},
        {R"("nul\u0000byte")", "nul\0byte"s},
    };
    for (const auto& [text, decoded] : strings) {
        SCOPED_TRACE(text);
        Reader reader(text);
        std::string scratch;
        auto view = reader.read_string_view(scratch);
        ASSERT_TRUE(view.has_value()) << format_error(view.error());
        EXPECT_EQ(*view, decoded);
        EXPECT_EQ(reader.offset(), text.size());
        const bool has_escape = text.find('\\') != std::string::npos;
        EXPECT_EQ(view->data() == scratch.data(), has_escape);
    }
}

// read_string checks surrogate pairs: a trailing half alone is refused, and so is a leading half
// followed by a non-matching escape, by no escape at all, or by the end of the text. Each case
// fails at the column where the problem shows.
TEST(JsonReader, RefusesBrokenSurrogateEscapes) {
    const Fault faults[] = {
        {R"("\udc00")", "lone leading surrogate in hex escape", 1, 7},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape", 1, 13},
        {R"("\ud800")", "unexpected end of hex escape", 1, 8},
        {R"("\ud800x")", "unexpected end of hex escape", 1, 8},
        {R"("\ud800\n")", "unexpected end of hex escape", 1, 9},
        {R"("\ud800)", "EOF while parsing a string", 1, 7},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.text);
        Reader reader(fault.text);
        auto text = reader.read_string();
        ASSERT_FALSE(text.has_value());
        expect_fault(text.error(), fault);
    }
}

// Integers take the unsigned kind up to 2^64 − 1 and, when negative, the signed kind down to
// −2^63; one past either bound becomes the nearest double. "-0" is floating so its sign survives,
// which only the signbit check can see, since -0.0 == 0.0. Underflow gives a zero of the right
// sign, but overflow is an error.
TEST(JsonReader, ReadsNumbersAsIntegersWhenTheyFitElseAsNearestDoubles) {
    using Kind = Number::Kind;
    struct Case {
        std::string text;
        Kind kind;
        double value;
    };
    const Case cases[] = {
        {"0", Kind::unsigned_integer, 0.0},
        {"18446744073709551615", Kind::unsigned_integer, 18446744073709551615.0},
        {"18446744073709551616", Kind::floating, 18446744073709551616.0},
        {"-9223372036854775808", Kind::signed_integer, -9223372036854775808.0},
        {"-9223372036854775809", Kind::floating, -9223372036854775809.0},
        {"-5", Kind::signed_integer, -5.0},
        {"-0", Kind::floating, -0.0},
        {"1.5", Kind::floating, 1.5},
        {"12e2", Kind::floating, 1200.0},
        {"1.2E+3", Kind::floating, 1200.0},
        {"0.1", Kind::floating, 0.1},
        {"1e-400", Kind::floating, 0.0},
        {"-1e-400", Kind::floating, -0.0},
        {"0.000001e-320", Kind::floating, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        auto number = reader.read_number();
        ASSERT_TRUE(number.has_value()) << format_error(number.error());
        EXPECT_EQ(number->kind, c.kind);
        EXPECT_EQ(number->as_double(), c.value);
        EXPECT_EQ(std::signbit(number->as_double()), std::signbit(c.value));
    }
    // As doubles the bounds round, so as_double cannot prove them exact; the integer fields are
    // checked directly.
    EXPECT_EQ(Reader("18446744073709551615").read_number()->unsigned_value,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(Reader("-9223372036854775808").read_number()->signed_value,
              std::numeric_limits<std::int64_t>::min());
    // "1000e306" is 1e309, so it overflows even though its exponent alone would fit.
    for (const std::string text : {"1e999", "-1e999", "1000e306"}) {
        SCOPED_TRACE(text);
        auto number = Reader(text).read_number();
        ASSERT_FALSE(number.has_value());
        EXPECT_EQ(number.error().description, "number out of range");
    }
}

TEST(JsonReader, DescribesTheValueFoundWhereAnotherKindWasExpected) {
    struct Case {
        std::string text;
        std::string description;
        std::size_t column;
    };
    const Case cases[] = {
        {" null", "invalid type: null, expected X", 5},
        {"true", "invalid type: boolean `true`, expected X", 4},
        {"false", "invalid type: boolean `false`, expected X", 5},
        {"5", "invalid type: integer `5`, expected X", 1},
        {"-5", "invalid type: integer `-5`, expected X", 2},
        {"1.5", "invalid type: floating point `1.5`, expected X", 3},
        {"1e20", "invalid type: floating point `1e20`, expected X", 4},
        {R"("a\"b\\c\n\u001b")", R"(invalid type: string "a\"b\\c\n\u{1b}", expected X)", 17},
        {"  [1]", "invalid type: sequence, expected X", 2},
        {"{}", "invalid type: map, expected X", 0},
        {"?", "expected value", 1},
        {"nil", "expected ident", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        const Error error = reader.invalid_type("X");
        EXPECT_EQ(error.description, c.description);
        EXPECT_EQ(error.line, 1u);
        EXPECT_EQ(error.column, c.column);
    }
}

// Each enter_level is followed by take, so the column moves on with the brackets. The 128th call
// is refused at column 128, and after one leave_level, entering works again.
TEST(JsonReader, AllowsAtMost127OpenLevels) {
    const std::string text(200, '[');
    Reader reader(text);
    for (int level = 1; level <= 127; ++level) {
        ASSERT_TRUE(reader.enter_level().has_value()) << level;
        reader.take();
    }
    auto refused = reader.enter_level();
    ASSERT_FALSE(refused.has_value());
    expect_fault(refused.error(), {"", "recursion limit exceeded", 1, 128});
    reader.leave_level();
    EXPECT_TRUE(reader.enter_level().has_value());
}

TEST(JsonReader, FormatsErrorsWithTheDescriptionEscaped) {
    EXPECT_EQ(format_error({"missing field `url`", 3, 7}),
              R"(Error("missing field `url`", line: 3, column: 7))");
    EXPECT_EQ(format_error({"a \"q\" \\ b\nc\td\x7f", 1, 0}),
              R"(Error("a \"q\" \\ b\nc\td\u{7f}", line: 1, column: 0))");
}

} // namespace
} // namespace tolvex::json
