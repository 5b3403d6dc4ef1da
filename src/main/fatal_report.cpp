// Fatal failures are raised on the main thread only, so the report always names it.
#include "main/fatal_report.hpp"

namespace tolvex {

std::string format_fatal_report(const FatalFailure& failure) {
    std::string report = "thread 'main' failed at ";
    report += failure.where.file_name();
    report += ':';
    report += std::to_string(failure.where.line());
    report += ':';
    report += std::to_string(failure.where.column());
    report += ":\n";
    report += failure.message;
    report += '\n';
    return report;
}

} // namespace tolvex
