// The soft limit of 1024 that login shells give is a guard for select(), which nothing here uses.
#include "util/open_file_limit.hpp"

#include <sys/resource.h>

namespace tolvex::util {

void raise_open_file_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    limit.rlim_cur = limit.rlim_max;
    static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
}

} // namespace tolvex::util
