// The process entry: runs the main routine under the failure guard and reports a fatal failure once.
#include "main/main_routine.hpp"
#include "util/fatal.hpp"

#include <cstdio>

namespace {

constexpr int fatal_exit_status = 101;

void report(const tolvex::FatalFailure& failure) {
    std::fprintf(stderr, "thread 'main' failed at %s:%u:%u:\n%s\n", failure.where.file_name(),
                 static_cast<unsigned>(failure.where.line()),
                 static_cast<unsigned>(failure.where.column()), failure.message.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int /*argc*/, char** /*argv*/) {
    try {
        tolvex::main_routine();
    } catch (const tolvex::FatalFailure& failure) {
        report(failure);
        return fatal_exit_status;
    }
    return 0;
}
