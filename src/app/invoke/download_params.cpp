// Readers of the download commands' argument records; the byte list is the hot path.
#include "app/invoke/download_params.hpp"

#include "util/json/record.hpp"

#include <algorithm>

namespace tolvex::app::invoke {
namespace {

constexpr std::size_t most_bytes_reserved_ahead = 1'048'576;

// One element of the byte list that is not a plain unsigned integer: its complaint.
json::Error byte_complaint(json::Reader& reader) {
    const std::optional<char> next = reader.peek();
    if (!next || (*next != '-' && (*next < '0' || *next > '9'))) {
        return reader.invalid_type("u8");
    }
    auto number = reader.read_number();
    if (!number) {
        return std::move(number).error();
    }
    // Integers out of the byte range are invalid values; floats, -0 included, are of the wrong
    // kind.
    const bool integer = number->kind != json::Number::Kind::floating;
    return reader.error_here((integer ? "invalid value: " : "invalid type: ") +
                             json::describe_number(*number) + ", expected u8");
}

// Room for the bytes still to come, judged from the bytes per element so far and the text left; the
// text left bounds it, so that a short list in a long text takes no more than that text allows.
std::size_t grown_capacity(std::size_t size, std::size_t text_per_element_sum,
                           std::size_t text_left) {
    const double per_element =
        std::max(2.0, static_cast<double>(text_per_element_sum) / static_cast<double>(size));
    const auto estimate =
        static_cast<std::size_t>(static_cast<double>(text_left) / per_element * 1.02);
    return size + std::clamp<std::size_t>(estimate, 4096, text_left / 2 + 1);
}

// Reads one run of "<byte>," straight into `bytes`, up to an element that the general steps must
// handle (whitespace, the closing bracket, a fault).
// One element of the byte list, by the general steps.
Result<std::uint8_t, json::Error> read_byte_value(json::Reader& reader) {
    const std::optional<std::uint64_t> value = reader.take_plain_unsigned();
    if (!value) {
        return unexpected(byte_complaint(reader));
    }
    if (*value > 255) {
        return unexpected(reader.error_here("invalid value: integer `" + std::to_string(*value) +
                                            "`, expected u8"));
    }
    return static_cast<std::uint8_t>(*value);
}

Result<void, json::Error> read_byte_run(json::Reader& reader, std::vector<std::uint8_t>& bytes,
                                        std::size_t first_offset) {
    const auto is_digit = [](char c) {
        return c >= '0' && c <= '9';
    };
    for (;;) {
        if (bytes.size() == bytes.capacity()) {
            bytes.reserve(
                grown_capacity(bytes.size(), reader.offset() - first_offset, reader.rest().size()));
        }
        // The common element: one to three digits without a leading zero, up to 255, then a comma
        // or the closing bracket. Anything else takes the general steps.
        const std::string_view rest = reader.rest();
        std::size_t length = 0;
        unsigned value = 0;
        while (length < 4 && length < rest.size() && is_digit(rest[length])) {
            value = value * 10 + static_cast<unsigned>(rest[length] - '0');
            ++length;
        }
        const bool plain = length > 0 && length < 4 && value <= 255 &&
                           (rest[0] != '0' || length == 1) && length < rest.size() &&
                           (rest[length] == ',' || rest[length] == ']');
        if (!plain) {
            auto byte = read_byte_value(reader);
            if (!byte) {
                return unexpected(std::move(byte).error());
            }
            bytes.push_back(*byte);
            return {};
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (rest[length] != ',' || length + 1 == rest.size() || !is_digit(rest[length + 1])) {
            reader.take(length);
            return {};
        }
        reader.take(length + 1);
    }
}

Result<std::vector<std::uint8_t>, json::Error> read_byte_list(json::Reader& reader) {
    std::vector<std::uint8_t> bytes;
    auto read =
        json::read_sequence(reader, [&](json::ArrayState& array) -> Result<void, json::Error> {
            const std::size_t first_offset = reader.offset();
            // Every element takes at least two bytes of text, so half the text left bounds the
            // count.
            bytes.reserve(std::min(reader.rest().size() / 2 + 1, most_bytes_reserved_ahead));
            for (;;) {
                auto more = json::step_to_element(array);
                if (!more) {
                    return unexpected(std::move(more).error());
                }
                if (!*more) {
                    return {};
                }
                if (auto run = read_byte_run(reader, bytes, first_offset); !run) {
                    return run;
                }
            }
        });
    if (!read) {
        return unexpected(std::move(read).error());
    }
    return bytes;
}

std::optional<std::size_t> download_file_key_index(std::string_view key);
std::optional<std::size_t> binary_download_key_index(std::string_view key);

const json::RecordRules<DownloadFileParams, 2> download_file_rules{
    "struct DownloadFileParams",
    "struct DownloadFileParams with 2 elements",
    {{
        {"url", &json::read_field<&DownloadFileParams::url, &json::read_text_value>},
        {"filename", &json::read_field<&DownloadFileParams::filename, &json::read_text_value>},
    }},
    &json::next_key_matching<&download_file_key_index>,
    json::LongArray::count_elements,
};

const json::RecordRules<BinaryDownloadParams, 2> binary_download_rules{
    "struct BinaryDownloadParams",
    "struct BinaryDownloadParams with 2 elements",
    {{
        {"filename", &json::read_field<&BinaryDownloadParams::filename, &json::read_text_value>},
        {"binary", &json::read_field<&BinaryDownloadParams::binary, &read_byte_list>},
    }},
    &json::next_key_matching<&binary_download_key_index>,
    json::LongArray::count_elements,
};

std::optional<std::size_t> download_file_key_index(std::string_view key) {
    return json::find_member(download_file_rules, key);
}

std::optional<std::size_t> binary_download_key_index(std::string_view key) {
    return json::find_member(binary_download_rules, key);
}

} // namespace

Result<DownloadFileParams, json::Error> read_download_file_params(json::Reader& reader) {
    return json::read_record(reader, download_file_rules);
}

Result<BinaryDownloadParams, json::Error> read_binary_download_params(json::Reader& reader) {
    return json::read_record(reader, binary_download_rules);
}

} // namespace tolvex::app::invoke
