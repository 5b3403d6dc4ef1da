// Fuzzes the JSON reader through every record read with it, and checks what must hold for any
// input.
#include "app/invoke/download_params.hpp"
#include "shell/bridge/command_args.hpp"
#include "util/config/welk_config.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace tolvex;

// Aborting makes the fuzzer record the input as a crash.
void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void check_placed(const json::Error& error, std::string_view text) {
    // Every error must point inside the text: a line from 1, a column not past its length, and a
    // non-empty description.
    require(error.line >= 1 && error.column <= text.size() && !error.description.empty());
}

void check_config(std::string_view text) {
    auto config = config::welk_config_from_json(text);
    if (!config) {
        check_placed(config.error(), text);
        return;
    }
    // A window's page form reads back into the same window.
    for (const config::WindowConfig& window : config->windows) {
        const std::string written = config::write_window_config_json(window);
        json::Reader reader(written);
        auto again = config::read_window_config_record(reader);
        // The comparison is between written texts, so any field that is lost or changed in the
        // read-back fails it.
        require(again.has_value() && config::write_window_config_json(*again) == written);
    }
}

void check_value(std::string_view text) {
    json::Reader reader(text);
    auto value = reader.skip_value();
    if (!value) {
        check_placed(value.error(), text);
        return;
    }
    // The skipped value must lie within the input's bytes.
    require(value->data() >= text.data() &&
            value->data() + value->size() <= text.data() + text.size());
    json::Reader described(*value);
    // An error built by a reader over the value alone must be placed within that value.
    const json::Error error = described.invalid_type("X");
    check_placed(error, *value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte.
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the check and the rest is the input; for example, 6 % 4 = 2 selects
    // the binary parameters.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        check_config(text);
        break;
    case 1:
        (void)shell::read_command_arg(text, "params", "download_file",
                                      &app::invoke::read_download_file_params);
        break;
    case 2:
        (void)shell::read_command_arg(text, "params", "download_file_by_binary",
                                      &app::invoke::read_binary_download_params);
        break;
    default:
        check_value(text);
        break;
    }
    return 0;
}
