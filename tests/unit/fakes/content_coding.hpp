// Coded bodies for the decoding tests, made by the real encoders.
#pragma once

#include <string>
#include <string_view>

namespace tolvex::testing {

enum class Coding {
    gzip,
    deflate,     ///< zlib-wrapped, as the coding is defined
    raw_deflate, ///< without the zlib wrapping, as some servers send "deflate"
    br,
};

/// `document` coded with `coding`, as one whole stream.
[[nodiscard]] std::string encode(Coding coding, std::string_view document);

/// A document that the codings shrink, with a stretch of noise and every byte value.
[[nodiscard]] std::string sample_document();

} // namespace tolvex::testing
