// Result holds a value or an error, move-only values included.
#include "util/result.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace tolvex {
namespace {

// The error string passes through unexpected so that it converts to the failing Result.
Result<std::unique_ptr<int>> make(bool ok) {
    if (!ok) {
        return unexpected(std::string("no value"));
    }
    return std::make_unique<int>(7);
}

TEST(Result, HoldsAMoveOnlyValueOrAnError) {
    auto good = make(true);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(**good, 7);
    // The rvalue value() moves the unique_ptr out, since it cannot be copied.
    std::unique_ptr<int> taken = std::move(good).value();
    EXPECT_EQ(*taken, 7);

    auto bad = make(false);
    // The boolean conversion reports the same thing as has_value.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no value");
}

TEST(Result, VoidCarriesOnlyTheError) {
    // A default-constructed Result<void> counts as success.
    Result<void> ok;
    EXPECT_TRUE(ok.has_value());
    Result<void> failed = unexpected(std::string("disk full"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
}

} // namespace
} // namespace tolvex
