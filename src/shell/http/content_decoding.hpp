// Undoes the content codings of a response body while it streams, and tells whether the coded
// stream reached its own end: a body cut inside its coding is not the whole document, even when
// the transfer that carried it ended without a fault.
#pragma once

#include "shell/http/http.hpp"
#include "util/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::shell {

/// The Accept-Encoding value that names the codings DecodingSink undoes.
inline constexpr const char* decodable_codings = "gzip, deflate, br";

/// Whether a body saved as `file_name` (a name ending in .gz, .tgz or .gzip, in any case) or sent
/// with `content_type` (a gzip media type such as application/gzip or application/x-gzip) is a
/// gzip file in its own right, whose gzip coding the saved file keeps, as browsers keep it.
[[nodiscard]] bool is_gzip_file(std::string_view file_name, std::string_view content_type);

/// Decodes a body for the sink under it, as a browser does: the codings that the Content-Encoding
/// field lists (gzip or x-gzip, deflate with or without its zlib wrapping, br) are undone in
/// reverse order and identity is skipped; a field that names any other coding leaves the body as
/// it came, and so does gzip as the only coding of a gzip file. Bytes after the end of a gzip
/// member that cannot begin another one (anything but 1f 8b 08) are ignored, with all that
/// follows them. Used on one thread at a time, like the sink under it.
class DecodingSink final : public BodySink {
public:
    class Stage;

    /// `content_encoding`: the field's values joined with commas, the empty text for none;
    /// `gzip_file`: what is_gzip_file says of the body.
    DecodingSink(std::string_view content_encoding, bool gzip_file, BodySink& out);
    ~DecodingSink() override;
    DecodingSink(const DecodingSink&) = delete;
    DecodingSink& operator=(const DecodingSink&) = delete;

    /// Hands the decoded bytes on; false when they do not decode (error() says why) or when the
    /// sink under it refused them (its own reason stands).
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;

    /// After the last write: success when every coded stream came to its end with nothing after
    /// it, or when no byte came; otherwise the reason, e.g. "transfer closed before the end of
    /// the gzip-coded body".
    [[nodiscard]] Result<void> finish() const;

    /// Why a write failed when the decoding failed it, e.g. "the br-coded body does not decode".
    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

private:
    BodySink& m_out;
    std::vector<std::string> m_codings;           // in the order the server applied them
    std::vector<std::unique_ptr<Stage>> m_stages; // m_stages[i] undoes m_codings[i]
    std::optional<std::string> m_error;
};

} // namespace tolvex::shell
