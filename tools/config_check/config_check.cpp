// tolvex-config-check FILE: reads a program configuration document as the program does, before a
// build.
#include "util/config/welk_config.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr int exit_unreadable = 1;
constexpr int exit_usage = 2;
constexpr int exit_refused = 101; // the status with which the program itself would end

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tolvex-config-check FILE\n"
                     "Reads a program configuration document (welk.config.json) and prints ok and "
                     "the first window entry as pages receive it.\n";
        return exit_usage;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        std::cerr << "tolvex-config-check: cannot read " << argv[1] << ": " << std::strerror(errno)
                  << "\n";
        return exit_unreadable;
    }
    auto config = tolvex::config::welk_config_from_json(document);
    if (!config) {
        std::cerr << "Failed to parse welk config: " << tolvex::json::format_error(config.error())
                  << "\n";
        return exit_refused;
    }
    std::cout << "ok\n";
    if (!config->windows.empty()) {
        std::cout << tolvex::config::write_window_config_json(config->windows.front()) << "\n";
    }
    return 0;
}
