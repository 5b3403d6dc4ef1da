// Content decoding with zlib (gzip, deflate) and the brotli decoder, streamed through fixed
// buffers: memory stays the same whatever the size of the body.
#include "shell/content_decoding.hpp"

#define ZLIB_CONST // zlib's input pointer to const

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cctype>
#include <cstdint>
#include <string>
#include <zlib.h>

namespace tolvex::shell {

// One coding's decoder; it hands its output to the next stage or to the sink under them all.
class DecodingSink::Stage : public BodySink {
public:
    /// True once the coded stream came to its end, or when no byte came at all.
    [[nodiscard]] virtual bool ended() const = 0;
    /// Whether the last failed write failed on its bytes rather than on the sink it feeds.
    [[nodiscard]] bool undecodable() const { return m_undecodable; }

protected:
    static constexpr std::size_t output_bytes = 64 * 1024;

    bool refuse() {
        m_undecodable = true;
        return false;
    }

    bool m_undecodable = false;
};

namespace {

// A zlib header: compression method 8 with a window of at most 32 KiB, and a check that makes
// the two bytes a multiple of 31.
bool is_zlib_header(std::uint8_t method, std::uint8_t flags) {
    return (method & 0x0f) == Z_DEFLATED && (method >> 4) <= 7 && (method * 256 + flags) % 31 == 0;
}

class ZlibStage final : public DecodingSink::Stage {
public:
    enum class Wrapping {
        gzip,    // one or more gzip members
        deflate, // zlib-wrapped, or raw as some servers send it; browsers take both
    };

    ZlibStage(Wrapping wrapping, BodySink& out) : m_wrapping(wrapping), m_out(out) {}
    ~ZlibStage() override {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    ZlibStage(const ZlibStage&) = delete;
    ZlibStage& operator=(const ZlibStage&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override {
        if (m_undecodable) {
            return false;
        }
        if (bytes.empty()) {
            return true;
        }
        if (!m_ready) {
            return start(bytes);
        }
        while (!bytes.empty()) {
            if (m_stream_ended) {
                // Another gzip member may follow one that ended; nothing may follow a deflate
                // stream.
                if (m_wrapping != Wrapping::gzip || inflateReset(&m_stream) != Z_OK) {
                    return refuse();
                }
                m_stream_ended = false;
            }
            if (!inflate_piece(bytes)) {
                return false;
            }
        }
        return true;
    }

    bool ended() const override { return m_stream_ended || (!m_ready && m_header_length == 0); }

private:
    // Sets zlib up once the first bytes show which form a deflate body has; gzip needs none.
    bool start(std::span<const std::uint8_t> bytes) {
        int window_bits = MAX_WBITS + 16;
        if (m_wrapping == Wrapping::deflate) {
            while (m_header_length < m_header.size() && !bytes.empty()) {
                m_header[m_header_length++] = bytes.front();
                bytes = bytes.subspan(1);
            }
            if (m_header_length < m_header.size()) {
                return true;
            }
            window_bits = is_zlib_header(m_header[0], m_header[1]) ? MAX_WBITS : -MAX_WBITS;
        }
        if (inflateInit2(&m_stream, window_bits) != Z_OK) {
            return refuse();
        }
        m_ready = true;
        const std::span<const std::uint8_t> header(m_header.data(), m_header_length);
        return write(header) && write(bytes);
    }

    // Inflates until zlib has taken the bytes it can, or its stream has ended; drops what it took.
    bool inflate_piece(std::span<const std::uint8_t>& bytes) {
        m_stream.next_in = bytes.data();
        m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
        const uInt offered = m_stream.avail_in;
        do {
            m_stream.next_out = m_buffer.data();
            m_stream.avail_out = static_cast<uInt>(m_buffer.size());
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                m_stream_ended = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                return refuse();
            }
            const std::size_t produced = m_buffer.size() - m_stream.avail_out;
            if (produced != 0 && !m_out.write(std::span(m_buffer.data(), produced))) {
                return false;
            }
        } while (m_stream.avail_out == 0 && !m_stream_ended);
        bytes = bytes.subspan(offered - m_stream.avail_in);
        return true;
    }

    Wrapping m_wrapping;
    BodySink& m_out;
    z_stream m_stream{};
    bool m_ready = false;
    bool m_stream_ended = false;
    std::array<std::uint8_t, 2> m_header{};
    std::size_t m_header_length = 0;
    std::array<std::uint8_t, output_bytes> m_buffer{};
};

class BrotliStage final : public DecodingSink::Stage {
public:
    explicit BrotliStage(BodySink& out)
        : m_out(out), m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliStage() override { BrotliDecoderDestroyInstance(m_state); }
    BrotliStage(const BrotliStage&) = delete;
    BrotliStage& operator=(const BrotliStage&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override {
        if (m_undecodable) {
            return false;
        }
        if (bytes.empty()) {
            return true;
        }
        m_started = true;
        if (m_state == nullptr || m_stream_ended) {
            return refuse();
        }
        std::size_t available_in = bytes.size();
        const std::uint8_t* next_in = bytes.data();
        for (;;) {
            std::size_t available_out = m_buffer.size();
            std::uint8_t* next_out = m_buffer.data();
            const BrotliDecoderResult result = BrotliDecoderDecompressStream(
                m_state, &available_in, &next_in, &available_out, &next_out, nullptr);
            if (result == BROTLI_DECODER_RESULT_ERROR) {
                return refuse();
            }
            const std::size_t produced = m_buffer.size() - available_out;
            if (produced != 0 && !m_out.write(std::span(m_buffer.data(), produced))) {
                return false;
            }
            if (result == BROTLI_DECODER_RESULT_SUCCESS) {
                m_stream_ended = true;
                return available_in == 0 || refuse();
            }
            if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
                return true;
            }
        }
    }

    bool ended() const override { return m_stream_ended || !m_started; }

private:
    BodySink& m_out;
    BrotliDecoderState* m_state;
    bool m_started = false;
    bool m_stream_ended = false;
    std::array<std::uint8_t, output_bytes> m_buffer{};
};

// libcurl's bound too: each stage holds its own buffers, so a long list would cost much memory.
constexpr std::size_t max_codings = 5;

std::unique_ptr<DecodingSink::Stage> make_stage(const std::string& coding, BodySink& out) {
    if (coding == "gzip" || coding == "x-gzip") {
        return std::make_unique<ZlibStage>(ZlibStage::Wrapping::gzip, out);
    }
    if (coding == "deflate") {
        return std::make_unique<ZlibStage>(ZlibStage::Wrapping::deflate, out);
    }
    if (coding == "br") {
        return std::make_unique<BrotliStage>(out);
    }
    return nullptr;
}

// The field's codings, lower-case, without identity and empty members (a header line may end
// in its line break).
std::vector<std::string> listed_codings(std::string_view field) {
    std::vector<std::string> codings;
    while (!field.empty()) {
        const std::size_t comma = field.find(',');
        std::string_view member = field.substr(0, comma);
        field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
        const std::size_t first = member.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            continue;
        }
        member = member.substr(first, member.find_last_not_of(" \t\r\n") - first + 1);
        std::string coding(member);
        std::transform(coding.begin(), coding.end(), coding.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (coding != "identity") {
            codings.push_back(std::move(coding));
        }
    }
    return codings;
}

} // namespace

DecodingSink::DecodingSink(std::string_view content_encoding, BodySink& out) : m_out(out) {
    std::vector<std::string> codings = listed_codings(content_encoding);
    if (codings.size() > max_codings) {
        m_error =
            "the response names more than " + std::to_string(max_codings) + " content codings";
        return;
    }
    // The first coding applied is undone last, into the sink under them all.
    BodySink* next = &m_out;
    for (const std::string& coding : codings) {
        auto stage = make_stage(coding, *next);
        if (!stage) { // an unknown coding: the body is kept as it came, as browsers keep it
            m_stages.clear();
            return;
        }
        next = stage.get();
        m_stages.push_back(std::move(stage));
    }
    m_codings = std::move(codings);
}

DecodingSink::~DecodingSink() = default;

bool DecodingSink::write(std::span<const std::uint8_t> bytes) {
    if (m_error) {
        return false;
    }
    if (m_stages.empty()) {
        return m_out.write(bytes);
    }
    if (m_stages.back()->write(bytes)) {
        return true;
    }
    for (std::size_t i = m_stages.size(); i-- > 0;) {
        if (m_stages[i]->undecodable()) {
            m_error = "the " + m_codings[i] + "-coded body does not decode";
            break;
        }
    }
    return false;
}

Result<void> DecodingSink::finish() const {
    if (m_error) {
        return unexpected(*m_error);
    }
    for (std::size_t i = m_stages.size(); i-- > 0;) {
        if (!m_stages[i]->ended()) {
            return unexpected("transfer closed before the end of the " + m_codings[i] +
                              "-coded body");
        }
    }
    return {};
}

} // namespace tolvex::shell
