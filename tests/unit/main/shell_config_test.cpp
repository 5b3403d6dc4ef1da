// The product name from the shell configuration document, and the faults that stop start-up.
#include "main/shell_config.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(ReadProductName, TakesThePackagesProductNameAndReadsOverEverythingElse) {
    struct Case {
        const char* document;
        std::optional<std::string> product_name;
    };
    const Case cases[] = {
        {R"({"package":{"productName":"Tolvex","version":"1.0.0"}})", "Tolvex"},
        {R"( {"build":{"x":[1,{"productName":"no"}]},
             "package":{"version":"1.0.0","productName":"Tol\u0076ex"},"shell":null} )",
         "Tolvex"},
        {R"({"productName":"not here","package":{"version":"1.0.0"}})", std::nullopt},
        {R"({"package":{"productName":null}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        auto read = read_product_name(c.document);
        // The error is formatted for the trace only when reading fails.
        ASSERT_TRUE(read.has_value()) << json::format_error(read.error());
        EXPECT_EQ(*read, c.product_name);
    }
}

TEST(ReadProductName, RefusesADocumentThatIsNotOneObjectOfTheRightShape) {
    struct Case {
        const char* document;
        const char* description;
    };
    // Refused are an empty document, a wrong type at each level, a repeated key at either level,
    // malformed JSON, and anything after the single object.
    const Case cases[] = {
        {"", "EOF while parsing a value"},
        {"[]", "invalid type: sequence, expected struct Config"},
        {R"({"package":5})", "invalid type: integer `5`, expected struct PackageConfig"},
        {R"({"package":{"productName":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"package":{},"package":{}})", "duplicate field `package`"},
        {R"({"package":{"productName":"a","productName":"b"}})", "duplicate field `productName`"},
        {R"({"shell":})", "expected value"},
        {R"({"shell":1,})", "trailing comma"},
        {R"({"package":{"productName":"Tolvex"})", "EOF while parsing an object"},
        {R"({} {})", "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        auto read = read_product_name(c.document);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().description, c.description);
    }
}

} // namespace
} // namespace tolvex
