// Content decoding of streamed bodies: whole streams in any split, streams cut short, bytes that
// do not decode, and fields that name no known coding.
#include "fakes/content_coding.hpp"
#include "shell/content_decoding.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::shell {
namespace {

using testing::Coding;
using testing::encode;

// Sits at the bottom of the chain and collects what DecodingSink passes down, or refuses every
// write when m_refuse is set.
class CollectingSink final : public BodySink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        if (m_refuse) {
            return false;
        }
        m_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    std::string m_bytes;
    bool m_refuse = false;
};

// Error texts name the coding in lower case, so "Deflate" is expected as "deflate".
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds `body` in pieces of `piece` bytes; the decoded text, or the first error.
Result<std::string> decode(std::string_view field, std::string_view body, std::size_t piece) {
    CollectingSink out;
    DecodingSink sink(field, out);
    // The last piece may be shorter, because substr clamps to the end; an empty body skips the
    // loop and goes straight to finish().
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!sink.write(as_bytes(body.substr(at, piece)))) {
            // A write that returns false with no error of its own means the sink below refused.
            return unexpected(sink.error().value_or("refused without a reason"));
        }
    }
    // Writes alone can succeed on a cut stream, so finish() is what reports a body that ends
    // early.
    if (auto finished = sink.finish(); !finished) {
        return unexpected(std::move(finished).error());
    }
    return out.m_bytes;
}

struct Coded {
    const char* field;
    Coding coding;
};
// Field names ignore case. "deflate" is given zlib-wrapped data, while "Deflate" is given raw
// deflate data, so the decoder must accept both forms under the one name.
const Coded codings[] = {
    {"gzip", Coding::gzip},           {"x-gzip", Coding::gzip}, {"deflate", Coding::deflate},
    {"Deflate", Coding::raw_deflate}, {"br", Coding::br},
};
// Pieces run from one byte, which splits every header and block boundary, up to one MiB, which
// takes the whole body in one write.
const std::size_t pieces[] = {1, 7, 4096, 1 << 20};

TEST(DecodingSink, GivesTheDocumentOfAWholeStreamInAnySplit) {
    const std::string document = testing::sample_document();
    for (const auto& [field, coding] : codings) {
        const std::string body = encode(coding, document);
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE(std::string(field) + " in pieces of " + std::to_string(piece));
            const auto decoded = decode(field, body, piece);
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            // Compared with == so that a mismatch prints only the size, not the whole document.
            EXPECT_TRUE(*decoded == document) << decoded->size() << " bytes";
        }
    }
}

TEST(DecodingSink, FailsAStreamCutBeforeItsEnd) {
    const std::string document = testing::sample_document();
    for (const auto& [field, coding] : codings) {
        const std::string body = encode(coding, document);
        for (const std::size_t cut :
             {std::size_t{1}, std::size_t{2}, std::size_t{11}, body.size() / 2, body.size() - 1}) {
            SCOPED_TRACE(std::string(field) + " cut after " + std::to_string(cut));
            const auto decoded = decode(field, std::string_view(body).substr(0, cut), 4096);
            ASSERT_FALSE(decoded.has_value());
            // Each cut body must fail at finish() with a text that names the coding.
            EXPECT_EQ(decoded.error(),
                      "transfer closed before the end of the " + lower(field) + "-coded body");
        }
    }
}

// A body that is not a coded stream at all, bytes left over after a complete stream, and one
// damaged byte in the middle all give "does not decode", with the field written as given.
TEST(DecodingSink, FailsBytesThatDoNotDecodeOrFollowTheEnd) {
    const std::string document = "a short document\n";
    const std::string gzip = encode(Coding::gzip, document);
    const std::string br = encode(Coding::br, document);
    std::string flipped = encode(Coding::deflate, testing::sample_document());
    // XOR with 0x55 flips four bits of the middle byte, so the deflate data is damaged but keeps
    // its length.
    flipped[flipped.size() / 2] ^= 0x55;
    const std::pair<std::string, std::string> cases[] = {
        {"gzip", "plain text, no coded stream"},
        {"gzip", gzip + "plain text after the end"},
        {"br", "plain text, no coded stream"},
        {"br", br + "x"},
        {"deflate", encode(Coding::deflate, document) + "x"},
        {"deflate", flipped},
    };
    for (const auto& [field, body] : cases) {
        SCOPED_TRACE(field + " body of " + std::to_string(body.size()) + " bytes");
        const auto decoded = decode(field, body, 4096);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), "the " + field + "-coded body does not decode");
    }
}

// Gzip members placed one after another decode to their texts joined. Codings listed in a field
// are undone last-listed first, identity in the list is skipped, and spaces after commas are
// optional.
TEST(DecodingSink, TakesConcatenatedGzipMembersAndStackedCodings) {
    const std::string first = "the first member\n";
    const std::string second = testing::sample_document();
    const std::string members = encode(Coding::gzip, first) + encode(Coding::gzip, second);
    const auto joined = decode("gzip", members, 100);
    ASSERT_TRUE(joined.has_value()) << joined.error();
    EXPECT_TRUE(*joined == first + second);

    // Dropping four bytes cuts into the trailer of the second member, so the whole body must fail.
    const auto cut_in_second = decode("gzip", members.substr(0, members.size() - 4), 100);
    ASSERT_FALSE(cut_in_second.has_value());

    // "deflate, br": deflate applied first, so br is undone first.
    const std::string stacked = encode(Coding::br, encode(Coding::deflate, second));
    const auto unstacked = decode("deflate, identity,br", stacked, 333);
    ASSERT_TRUE(unstacked.has_value()) << unstacked.error();
    EXPECT_TRUE(*unstacked == second);

    const std::string inner_cut =
        encode(Coding::br, encode(Coding::deflate, second).substr(0, 1000));
    // The outer br stream is complete but the deflate data inside it stops at 1000 bytes, so the
    // error names deflate, the inner coding.
    const auto failed = decode("deflate, br", inner_cut, 333);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "transfer closed before the end of the deflate-coded body");
}

// If any token in the field is unknown (zstd, x-custom, compress), or the field holds only
// identity or blanks, the body passes through unchanged; "gzip, x-custom" is not partly decoded.
TEST(DecodingSink, PassesBodiesWithoutAKnownCodingAsTheyCame) {
    const std::string body = encode(Coding::gzip, "coded, but named otherwise");
    for (const std::string field :
         {"", " ", "identity", "IDENTITY, ", "zstd", "gzip, x-custom", "compress"}) {
        SCOPED_TRACE("\"" + field + "\"");
        const auto decoded = decode(field, body, 5);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, body);
    }
}

// An empty body with a known coding is taken as an empty document, not as a stream that was cut.
TEST(DecodingSink, TakesAnEmptyBodyAsAnEmptyDocument) {
    for (const auto& [field, coding] : codings) {
        SCOPED_TRACE(field);
        const auto decoded = decode(field, "", 1);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, "");
    }
}

TEST(DecodingSink, RefusesMoreThanFiveCodingsAndLeavesARefusalToTheSinkUnder) {
    // Six codings is one more than the limit of 5. The body is empty, so here the refusal comes
    // from finish().
    const auto many = decode("gzip,gzip,gzip,gzip,gzip,gzip", "", 1);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(), "the response names more than 5 content codings");

    CollectingSink out;
    out.m_refuse = true;
    DecodingSink sink("gzip", out);
    EXPECT_FALSE(sink.write(as_bytes(encode(Coding::gzip, "document"))));
    // A refusal from the sink below leaves error() empty, because the failure belongs to that
    // sink, not to the decoder.
    EXPECT_FALSE(sink.error().has_value());
}

} // namespace
} // namespace tolvex::shell
