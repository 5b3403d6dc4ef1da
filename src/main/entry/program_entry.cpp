// The process entry: runs the main routine under the failure guard and reports a fatal failure
// once.
#include "main/fatal_report.hpp"
#include "main/main_routine.hpp"

#include <cstdio>

namespace {

constexpr int fatal_exit_status = 101;

} // namespace

int main(int /*argc*/, char** /*argv*/) {
    try {
        tolvex::main_routine();
    } catch (const tolvex::FatalFailure& failure) {
        const std::string report = tolvex::format_fatal_report(failure);
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        return fatal_exit_status;
    }
    return 0;
}
