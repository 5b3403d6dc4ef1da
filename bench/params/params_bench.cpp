// Decode rate of `{"params":{"filename":"x","binary":[...]}}` holding 64 MiB of bytes (about 230 MB
// of text): the program's reader beside simdjson on-demand, and the reader's peak memory beyond the
// text.
#include "app/invoke/download_params.hpp"
#include "shell/bridge/command_args.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <simdjson.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvex;

// 64 MiB, so the array holds 67108864 elements.
constexpr std::size_t byte_count = 64u << 20;
constexpr int runs = 5;

// The same pseudo-random bytes for every decoder (xorshift64).
struct Bytes {
    // The seed is fixed, so every fresh Bytes yields the same sequence; make_text and matches rely
    // on this to agree without storing the bytes.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint8_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Returns bits 24 to 31 of the state.
        return static_cast<std::uint8_t>(state >> 24);
    }
};

std::string make_text() {
    std::string text = R"({"params":{"filename":"x","binary":[)";
    // Each value takes at most four characters: up to three digits and a comma.
    text.reserve(byte_count * 4);
    Bytes bytes;
    char digits[4];
    for (std::size_t i = 0; i < byte_count; ++i) {
        const unsigned value = bytes.next();
        int length = 0;
        // Leading zeros are dropped, so 207 writes "2", "0", "7" and 5 writes only "5"; only the
        // last value has no comma after it.
        if (value >= 100) {
            digits[length++] = static_cast<char>('0' + value / 100);
        }
        if (value >= 10) {
            digits[length++] = static_cast<char>('0' + value / 10 % 10);
        }
        digits[length++] = static_cast<char>('0' + value % 10);
        if (i + 1 < byte_count) {
            digits[length++] = ',';
        }
        text.append(digits, static_cast<std::size_t>(length));
    }
    text += "]}}";
    return text;
}

bool matches(const std::vector<std::uint8_t>& decoded) {
    Bytes bytes;
    // The size is checked first, so all_of never asks for more than byte_count values, and it
    // compares them in order.
    return decoded.size() == byte_count &&
           std::all_of(decoded.begin(), decoded.end(),
                       [&](std::uint8_t b) { return b == bytes.next(); });
}

std::vector<std::uint8_t> decode_ours(const std::string& text) {
    // On a read failure the process exits, so no timing is reported for a decoder that failed.
    auto params = shell::read_command_arg(text, "params", "download_file_by_binary",
                                          &app::invoke::read_binary_download_params);
    if (!params) {
        std::fprintf(stderr, "ours failed: %s\n", params.error().c_str());
        std::exit(1);
    }
    return std::move(params->binary);
}

// simdjson on-demand iterating the array of uint64 and pushing bytes, with the same reservation.
std::vector<std::uint8_t> decode_simdjson(simdjson::ondemand::parser& parser,
                                          const simdjson::padded_string& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1u << 20);
    simdjson::ondemand::document doc = parser.iterate(text);
    simdjson::ondemand::object params = doc["params"].get_object();
    // The filename is read and discarded, so this decoder parses the same members as the other.
    std::string_view filename = params["filename"].get_string();
    (void)filename;
    for (auto element : params["binary"].get_array()) {
        const std::uint64_t value = element.get_uint64();
        // A value above 255 ends the run, just as a failure of the program's reader does.
        if (value > 255) {
            std::fprintf(stderr, "simdjson: %llu is no byte\n",
                         static_cast<unsigned long long>(value));
            std::exit(1);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

template <typename Decode> double best_seconds(Decode decode) {
    // Any real run is shorter than this starting value.
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> bytes = decode();
        // Only decode is timed: bytes is freed at the end of the iteration, after took is taken,
        // and the check below runs outside the timed span.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        // Only the first run is checked; the other runs repeat the same input.
        if (run == 0 && !matches(bytes)) {
            std::fprintf(stderr, "decoded bytes differ\n");
            std::exit(1);
        }
    }
    return best;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the high-water resident size in KiB, so a later reading is never below
    // an earlier one.
    return usage.ru_maxrss;
}

// The reader's peak memory beyond the text, measured in a fresh process so that nothing else
// counts.
long ours_peak_beyond_text_kib() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        // The text is built before the first reading, so only the decode's growth of the peak
        // counts.
        const std::string text = make_text();
        const long before = peak_kib();
        const std::vector<std::uint8_t> bytes = decode_ours(text);
        const long beyond = peak_kib() - before;
        // The child sends its figure through the pipe, then leaves with _exit, which runs no
        // destructors or atexit handlers.
        if (write(pipe_ends[1], &beyond, sizeof beyond) != sizeof beyond) {
            _exit(1);
        }
        _exit(bytes.size() == byte_count ? 0 : 1);
    }
    long beyond = -1;
    // The result is -1 when the child wrote nothing, for example after decode_ours exited on a
    // failed read.
    if (read(pipe_ends[0], &beyond, sizeof beyond) != sizeof beyond) {
        beyond = -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return beyond;
}

} // namespace

int main() {
    // Measured first, before this process builds its own text and parser.
    const long beyond_kib = ours_peak_beyond_text_kib();
    const std::string text = make_text();
    const double megabytes = static_cast<double>(text.size()) / 1e6;

    const double ours = best_seconds([&] { return decode_ours(text); });
    simdjson::ondemand::parser parser;
    // simdjson needs padding past the end of the text, so a padded copy is made once, outside the
    // timed runs; the parser is reused across them.
    const simdjson::padded_string padded(text);
    const double simd = best_seconds([&] { return decode_simdjson(parser, padded); });

    const double bytes_mib = static_cast<double>(byte_count) / (1 << 20);
    std::printf("text: %.1f MB holding %zu bytes; best of %d runs\n", megabytes, byte_count, runs);
    std::printf("tolvex reader : %8.1f MB/s  (%.3f s)\n", megabytes / ours, ours);
    std::printf("simdjson      : %8.1f MB/s  (%.3f s)\n", megabytes / simd, simd);
    // A ratio above 1 means the program's reader was faster.
    std::printf("ratio         : %8.2f (tolvex / simdjson)\n", simd / ours);
    std::printf("peak memory beyond the text: %.1f MiB = %.2f x the byte count (target < 1.2)\n",
                static_cast<double>(beyond_kib) / 1024,
                static_cast<double>(beyond_kib) / 1024 / bytes_mib);
    return 0;
}
