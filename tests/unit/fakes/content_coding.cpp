// Coded bodies made with zlib and the brotli encoder.
#include "fakes/content_coding.hpp"

#include <brotli/encode.h>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <zlib.h>

namespace tolvex::testing {
namespace {

// The window_bits value chooses the wrapper, as zlib defines it: MAX_WBITS+16 gives gzip, a
// positive value gives the zlib wrapper, and a negative one gives raw deflate. Memory level 8 and
// the best compression level are used.
std::string zlib_encode(std::string_view document, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound is an upper bound for the whole input, so one deflate call with Z_FINISH should
    // finish the stream.
    std::string coded(deflateBound(&stream, document.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(document.data()));
    stream.avail_in = static_cast<uInt>(document.size());
    stream.next_out = reinterpret_cast<Bytef*>(coded.data());
    stream.avail_out = static_cast<uInt>(coded.size());
    const int status = deflate(&stream, Z_FINISH);
    // The buffer is trimmed to the bytes written, and the stream is freed before the status is
    // checked, so a throw leaks nothing.
    coded.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return coded;
}

std::string brotli_encode(std::string_view document) {
    // `length` goes in as the buffer capacity and comes back as the number of bytes written.
    std::string coded(BrotliEncoderMaxCompressedSize(document.size()), '\0');
    std::size_t length = coded.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               document.size(),
                               reinterpret_cast<const std::uint8_t*>(document.data()), &length,
                               reinterpret_cast<std::uint8_t*>(coded.data()))) {
        throw std::runtime_error("BrotliEncoderCompress");
    }
    coded.resize(length);
    return coded;
}

} // namespace

std::string encode(Coding coding, std::string_view document) {
    switch (coding) {
    case Coding::gzip:
        return zlib_encode(document, MAX_WBITS + 16);
    case Coding::deflate:
        return zlib_encode(document, MAX_WBITS);
    case Coding::raw_deflate:
        return zlib_encode(document, -MAX_WBITS);
    case Coding::br:
        return brotli_encode(document);
    }
    // Reached only for a value outside the four enumerators.
    throw std::logic_error("coding");
}

// The result is 9 bytes of header, 4000 lines of 42 bytes (168000, which compresses well), 40000
// pseudo-random bytes, bytes 0 to 255 once each, and a 7-byte trailer: 208272 bytes in all. The
// fixed seed 7 makes the noise identical on every run.
std::string sample_document() {
    std::string document = "%PDF-1.4\n";
    for (int i = 0; i < 4000; ++i) {
        document += "stream of a document that compresses well\n";
    }
    std::mt19937 noise(7);
    for (int i = 0; i < 40000; ++i) {
        document += static_cast<char>(noise() & 0xff);
    }
    for (int i = 0; i < 256; ++i) {
        document += static_cast<char>(i);
    }
    return document + "\n%%EOF\n";
}

} // namespace tolvex::testing
