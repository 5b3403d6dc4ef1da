#include "main/main_routine.hpp"

#include "util/fatal.hpp"

namespace tolvex {

void main_routine() { raise_fatal("the main routine is not built yet"); }

} // namespace tolvex
