// The argument records of the two download commands and their readers from the `params` JSON value.
#pragma once

#include "util/json/reader.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex::app::invoke {

/// The argument of `download_file`: the address to fetch and the proposed file name, as sent.
struct DownloadFileParams {
    std::string url;
    std::string filename;
};

/// The argument of `download_file_by_binary`: the proposed file name and the whole file content.
struct BinaryDownloadParams {
    std::string filename;
    std::vector<std::uint8_t> binary;
};

/// Reads a DownloadFileParams (object, or array [url, filename]) where the reader stands. Any
/// thread.
Result<DownloadFileParams, json::Error> read_download_file_params(json::Reader& reader);

/// Reads a BinaryDownloadParams (object, or array [filename, binary]) where the reader stands; the
/// bytes are decoded straight from the text, reserving at most 1,048,576 bytes ahead. Any thread.
Result<BinaryDownloadParams, json::Error> read_binary_download_params(json::Reader& reader);

} // namespace tolvex::app::invoke
