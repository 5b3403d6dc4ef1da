// Content decoding with zlib (gzip, deflate) and the brotli decoder, streamed through fixed
// buffers: memory stays the same whatever the size of the body.
#include "shell/http/content_decoding.hpp"

#define ZLIB_CONST // zlib's input pointer to const

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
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
        while (!bytes.empty() && !m_ignoring_rest) {
            if (m_stream_ended) {
                // Nothing may follow a deflate stream.
                if (m_wrapping != Wrapping::gzip) {
                    return refuse();
                }
                if (!start_next_member(bytes)) {
                    return false;
                }
                continue;
            }
            if (!inflate_piece(bytes)) {
                return false;
            }
        }
        return true;
    }

    // A member's first bytes held back at the end of the body may be the start of a member cut
    // short, so they do not count as an end.
    bool ended() const override {
        return (m_stream_ended && m_lead_length == 0) || m_ignoring_rest ||
               (!m_ready && m_header_length == 0);
    }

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

    // After a gzip member: bytes that begin as a member does (magic and the deflate method, the
    // only one there is) start the next one; any other bytes, such as padding of NULs or garbage,
    // cannot begin a member, so they and all that follows are ignored, as browsers do. The
    // lead is held until it is whole, since a write may end inside it.
    bool start_next_member(std::span<const std::uint8_t>& bytes) {
        while (m_lead_length < member_lead.size() && !bytes.empty()) {
            if (bytes.front() != member_lead[m_lead_length]) {
                m_ignoring_rest = true;
                return true;
            }
            ++m_lead_length;
            bytes = bytes.subspan(1);
        }
        if (m_lead_length < member_lead.size()) {
            return true;
        }
        m_lead_length = 0;
        if (inflateReset(&m_stream) != Z_OK) {
            return refuse();
        }
        m_stream_ended = false;
        std::span<const std::uint8_t> lead(member_lead);
        return inflate_piece(lead);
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
    static constexpr std::array<std::uint8_t, 3> member_lead{0x1f, 0x8b, Z_DEFLATED};
    std::size_t m_lead_length = 0; // how much of member_lead came after the member that ended
    bool m_ignoring_rest = false;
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

// Without the white space around it, line breaks included (a header line may end in its own).
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos
               ? std::string_view{}
               : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool is_gzip_coding(const std::string& coding) {
    return coding == "gzip" || coding == "x-gzip";
}

std::unique_ptr<DecodingSink::Stage> make_stage(const std::string& coding, BodySink& out) {
    if (is_gzip_coding(coding)) {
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

// The field's codings, lower-case, without identity and empty members.
std::vector<std::string> listed_codings(std::string_view field) {
    std::vector<std::string> codings;
    while (!field.empty()) {
        const std::size_t comma = field.find(',');
        const std::string_view member = trimmed(field.substr(0, comma));
        field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
        if (member.empty()) {
            continue;
        }
        std::string coding = lower_case(member);
        if (coding != "identity") {
            codings.push_back(std::move(coding));
        }
    }
    return codings;
}

} // namespace

bool is_gzip_file(std::string_view file_name, std::string_view content_type) {
    const std::string name = lower_case(file_name);
    if (name.ends_with(".gz") || name.ends_with(".tgz") || name.ends_with(".gzip")) {
        return true;
    }
    const std::string media_type =
        lower_case(trimmed(content_type.substr(0, content_type.find(';'))));
    constexpr std::array<std::string_view, 7> gzip_types = {
        "application/gzip",    "application/x-gzip",          "application/x-gunzip",
        "application/gzipped", "application/gzip-compressed", "application/x-gzip-compressed",
        "gzip/document"};
    return std::find(gzip_types.begin(), gzip_types.end(), media_type) != gzip_types.end();
}

DecodingSink::DecodingSink(std::string_view content_encoding, bool gzip_file, BodySink& out)
    : m_out(out) {
    std::vector<std::string> codings = listed_codings(content_encoding);
    if (gzip_file && codings.size() == 1 && is_gzip_coding(codings.front())) {
        return;
    }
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
