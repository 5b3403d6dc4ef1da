// The report of a fatal failure: the thread, the place it was raised and the message.
#include "main/fatal_report.hpp"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(FormatFatalReport, NamesTheMainThreadThePlaceAndTheMessageWithItsDescription) {
    std::optional<FatalFailure> raised;
    int line = 0;
    try {
        line = __LINE__ + 1;
        raise_fatal("Failed to build window", "no web view");
    } catch (const FatalFailure& failure) {
        raised = failure;
    }
    ASSERT_TRUE(raised.has_value());
    const std::string report = format_fatal_report(*raised);

    const std::string place = std::string(raised->where.file_name()) + ":" + std::to_string(line);
    EXPECT_EQ(report.rfind("thread 'main' failed at " + place + ":", 0), 0U) << report;
    EXPECT_NE(place.find("fatal_report_test.cpp"), std::string::npos);
    EXPECT_EQ(report.substr(report.find('\n')), "\nFailed to build window: no web view\n");
}

} // namespace
} // namespace tolvex
