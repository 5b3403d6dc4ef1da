// Content decoding of streamed bodies: whole streams in any split, streams cut short, bytes that
// do not decode or follow the end, fields that name no known coding, and gzip files kept as sent.
#include "fakes/content_coding.hpp"
#include "shell/http/content_decoding.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::shell {
namespace {

using testing::Coding;
using testing::encode;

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
Result<std::string> decode(std::string_view field, std::string_view body, std::size_t piece,
                           bool gzip_file = false) {
    // gzip_file is passed to DecodingSink as its second argument and defaults to false, which
    // makes every known coding be undone.
    CollectingSink out;
    DecodingSink sink(field, gzip_file, out);
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!sink.write(as_bytes(body.substr(at, piece)))) {
            // A false write with no error of its own means CollectingSink refused.
            return unexpected(sink.error().value_or("refused without a reason"));
        }
    }
    // finish() is where a cut stream is reported, since the writes before it may all succeed.
    if (auto finished = sink.finish(); !finished) {
        return unexpected(std::move(finished).error());
    }
    return out.m_bytes;
}

struct Coded {
    const char* field;
    Coding coding;
};
// Names ignore case, and "deflate" covers both the zlib-wrapped form and raw deflate data
// ("Deflate").
const Coded codings[] = {
    {"gzip", Coding::gzip},           {"x-gzip", Coding::gzip}, {"deflate", Coding::deflate},
    {"Deflate", Coding::raw_deflate}, {"br", Coding::br},
};
// From single bytes, which split every boundary, to one write of the whole body.
const std::size_t pieces[] = {1, 7, 4096, 1 << 20};

TEST(DecodingSink, GivesTheDocumentOfAWholeStreamInAnySplit) {
    const std::string document = testing::sample_document();
    for (const auto& [field, coding] : codings) {
        const std::string body = encode(coding, document);
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE(std::string(field) + " in pieces of " + std::to_string(piece));
            const auto decoded = decode(field, body, piece);
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            // Compared with == so that a mismatch prints the size, not the document.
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
            // The coding is named in lower case whatever case the field used.
            EXPECT_EQ(decoded.error(),
                      "transfer closed before the end of the " + lower(field) + "-coded body");
        }
    }
}

TEST(DecodingSink, FailsBytesThatDoNotDecodeOrFollowTheEnd) {
    const std::string document = "a short document\n";
    const std::string gzip = encode(Coding::gzip, document);
    const std::string br = encode(Coding::br, document);
    std::string flipped = encode(Coding::deflate, testing::sample_document());
    // Flipping four bits of the middle byte damages the data without changing its length.
    flipped[flipped.size() / 2] ^= 0x55;
    // The second gzip case puts the full lead of a member (magic and method byte 08) after a
    // complete member. Because those bytes can begin another member, they are decoded as one and
    // fail, unlike the ignored trailing bytes in the next test.
    const std::pair<std::string, std::string> cases[] = {
        {"gzip", "plain text, no coded stream"},
        {"gzip", gzip + "\x1f\x8b\x08 begins a member, then garbage"},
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

// After a complete member, the following bytes are decoded as another member only if they begin
// with 1f 8b 08; anything else is dropped and the body succeeds. If the body ends with only a
// prefix of that lead, or inside a further member, the decoder cannot rule out a member, so the
// result is the cut error.
TEST(DecodingSink, IgnoresWhatFollowsAGzipMemberUnlessItCanBeginAnother) {
    const std::string document = testing::sample_document();
    const std::string member = encode(Coding::gzip, document);
    const std::string second = encode(Coding::gzip, "second\n");
    struct Case {
        const char* what;
        std::string after;
        Result<std::string> decoded;
    };
    const std::string cut = "transfer closed before the end of the gzip-coded body";
    // "\x1f\x00\x1f\x8b" matches only the first byte of the lead, so it is dropped together with
    // the magic inside it; the length 4 keeps the NUL in the string.
    const Case cases[] = {
        {"16 NULs", std::string(16, '\0'), document},
        {"garbage", "<html>trailing garbage</html>", document},
        {"garbage holding a member", "x" + second, document},
        {"the magic with another method", "\x1f\x8b\x07" + second, document},
        {"the magic's first byte, then other bytes", std::string("\x1f\x00\x1f\x8b", 4), document},
        {"another member", second, document + "second\n"},
        {"another member, then NULs", second + std::string(16, '\0'), document + "second\n"},
        {"the magic's first byte at the end", "\x1f", unexpected(cut)},
        {"the whole lead at the end", "\x1f\x8b\x08", unexpected(cut)},
        {"another member cut short", second.substr(0, 12), unexpected(cut)},
    };
    for (const Case& c : cases) {
        // Pieces of one and two bytes split the lead across writes, so the choice about what
        // follows must carry over between write calls.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            const auto decoded = decode("gzip", member + c.after, piece);
            // The outcomes are compared first by success or failure, and then by decoded text or
            // error text.
            ASSERT_EQ(decoded.has_value(), c.decoded.has_value())
                << (decoded ? "decoded" : decoded.error());
            if (decoded) {
                EXPECT_TRUE(*decoded == *c.decoded) << decoded->size() << " bytes";
            } else {
                EXPECT_EQ(decoded.error(), c.decoded.error());
            }
        }
    }
}

// With gzip_file set, the gzip bytes are kept as sent only when gzip is the sole coding; letter
// case and an identity entry do not change that. Any other stack, and deflate or br alone, is
// undone in full. Without the flag, every case decodes to the document.
TEST(DecodingSink, KeepsTheGzipCodingOfAGzipFileOnly) {
    const std::string document = "tar archive\n";
    const std::string gzip = encode(Coding::gzip, document);
    const std::string br_of_gzip = encode(Coding::br, gzip);
    struct Case {
        const char* field;
        std::string body;
        std::string saved; // for a gzip file
    };
    const Case cases[] = {
        {"gzip", gzip, gzip},
        {"X-Gzip", gzip, gzip},
        {"gzip, identity", gzip, gzip},
        {"gzip, br", br_of_gzip, document}, // not gzip alone: every coding undone
        {"deflate", encode(Coding::deflate, document), document},
        {"br", encode(Coding::br, document), document},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Odd pieces of 7 bytes make sure that keeping the gzip bytes holds across write
        // boundaries.
        const auto kept = decode(c.field, c.body, 7, true);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        EXPECT_EQ(*kept, c.saved);
        const auto decoded = decode(c.field, c.body, 7, false);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, document);
    }
}

// A gzip file is recognised by a name ending in .gz, .tgz or .gzip, in any case, or by one of four
// gzip media types. The type ignores case, surrounding whitespace, a trailing CRLF and anything
// after ";". A suffix that is not at the end, a bare "gz" with no dot, a longer type that begins
// with gzip, or gzip appearing only inside a parameter do not count.
TEST(IsGzipFile, ByTheNameItIsSavedUnderOrItsMediaType) {
    struct Case {
        const char* name;
        const char* content_type;
        bool gzip_file;
    };
    const Case cases[] = {
        {"backup.tar.gz", "", true},
        {"BACKUP.TGZ", "text/plain", true},
        {"log.GZip", "", true},
        {"backup", "application/gzip", true},
        {"backup", " Application/X-GZIP ; charset=binary\r\n", true},
        {"backup", "application/x-gunzip", true},
        {"backup", "application/x-gzip-compressed", true},
        {"page.html", "text/html; charset=utf-8", false},
        {"archive.gz.txt", "", false},
        {"file.tgz2", "", false},
        {"gz", "", false},
        {"backup", "application/gzip-archive", false},
        {"backup", "text/plain; name=application/gzip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.content_type);
        EXPECT_EQ(is_gzip_file(c.name, c.content_type), c.gzip_file);
    }
}

TEST(DecodingSink, TakesConcatenatedGzipMembersAndStackedCodings) {
    const std::string first = "the first member\n";
    const std::string second = testing::sample_document();
    const std::string members = encode(Coding::gzip, first) + encode(Coding::gzip, second);
    const auto joined = decode("gzip", members, 100);
    ASSERT_TRUE(joined.has_value()) << joined.error();
    EXPECT_TRUE(*joined == first + second);

    // Dropping four bytes cuts into the trailer of the second member, so the body as a whole
    // fails.
    const auto cut_in_second = decode("gzip", members.substr(0, members.size() - 4), 100);
    ASSERT_FALSE(cut_in_second.has_value());

    // "deflate, br": deflate applied first, so br is undone first.
    const std::string stacked = encode(Coding::br, encode(Coding::deflate, second));
    // Identity in the list is skipped, and spaces after commas are optional.
    const auto unstacked = decode("deflate, identity,br", stacked, 333);
    ASSERT_TRUE(unstacked.has_value()) << unstacked.error();
    EXPECT_TRUE(*unstacked == second);

    const std::string inner_cut =
        encode(Coding::br, encode(Coding::deflate, second).substr(0, 1000));
    // The br layer is whole but its deflate contents stop at 1000 bytes, so the error names the
    // inner coding.
    const auto failed = decode("deflate, br", inner_cut, 333);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "transfer closed before the end of the deflate-coded body");
}

TEST(DecodingSink, PassesBodiesWithoutAKnownCodingAsTheyCame) {
    const std::string body = encode(Coding::gzip, "coded, but named otherwise");
    // An unknown token anywhere, or nothing but identity and blanks, leaves the body exactly as it
    // came, with no partial decoding.
    for (const std::string field :
         {"", " ", "identity", "IDENTITY, ", "zstd", "gzip, x-custom", "compress"}) {
        SCOPED_TRACE("\"" + field + "\"");
        const auto decoded = decode(field, body, 5);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, body);
    }
}

TEST(DecodingSink, TakesAnEmptyBodyAsAnEmptyDocument) {
    for (const auto& [field, coding] : codings) {
        SCOPED_TRACE(field);
        // With an empty body the write loop never runs, so finish() alone must accept the body as
        // an empty document.
        const auto decoded = decode(field, "", 1);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, "");
    }
}

TEST(DecodingSink, RefusesMoreThanFiveCodingsAndLeavesARefusalToTheSinkUnder) {
    // Six codings is one over the limit of 5. The body is empty, so the error here comes from
    // finish().
    const auto many = decode("gzip,gzip,gzip,gzip,gzip,gzip", "", 1);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(), "the response names more than 5 content codings");

    CollectingSink out;
    out.m_refuse = true;
    // gzip_file is false, so the gzip stream is decoded and its output is offered to the sink,
    // which refuses it.
    DecodingSink sink("gzip", false, out);
    EXPECT_FALSE(sink.write(as_bytes(encode(Coding::gzip, "document"))));
    // The refusal belongs to the sink below, so the decoder reports no error of its own.
    EXPECT_FALSE(sink.error().has_value());
}

} // namespace
} // namespace tolvex::shell
