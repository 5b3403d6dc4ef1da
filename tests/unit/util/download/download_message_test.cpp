// The download messages by LANG, and the toast call that carries them.
#include "util/download/download_message.hpp"
#include "util/utf8.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace tolvex::util {
namespace {

using namespace std::string_literals;

struct Texts {
    std::string start;
    std::string success;
    std::string failure;
};

// Expected texts, compared byte for byte with what localized_download_text returns; the byte-size
// test below pins their lengths so a change on either side shows up.
const Texts english{"Start downloading~", "Download successful, saved to download directory~",
                    "Download failed, please check your network connection~"};
const Texts chinese{"开始下载中~", "下载成功，已保存到下载目录~", "下载失败，请检查你的网络连接~"};

// Each case sets or unsets LANG in the same process just before the calls, so the language must be
// chosen from LANG at every call rather than once. Per the cases, Chinese is chosen only when LANG
// begins with lower-case "zh" at its very first byte and is well-formed UTF-8. Upper or mixed
// case, a leading space, a lone "z", an empty value or ill-formed bytes all give English.
TEST(LocalizedDownloadText, ChoosesTheLanguageByLangAtEveryCall) {
    struct Case {
        std::optional<std::string> lang; // nullopt: unset
        const Texts* texts;
    };
    const std::vector<Case> cases = {
        {std::nullopt, &english},
        {"zh_CN.UTF-8", &chinese},
        {"zh", &chinese},
        {"zh_TW.Big5", &chinese},
        {"ZH_CN", &english},
        {"zH_CN", &english},
        {"en_US.UTF-8", &english},
        {"z", &english},
        {"", &english},
        {" zh_CN", &english},
        {"zh_CN.\xff", &english},
        {"zh_\xed\xa0\x80", &english}, // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(unset)"));
        if (c.lang) {
            ::setenv("LANG", c.lang->c_str(), 1);
        } else {
            ::unsetenv("LANG");
        }
        EXPECT_EQ(localized_download_text(DownloadMessage::start), c.texts->start);
        EXPECT_EQ(localized_download_text(DownloadMessage::success), c.texts->success);
        EXPECT_EQ(localized_download_text(DownloadMessage::failure), c.texts->failure);
    }
    ::unsetenv("LANG");
}

TEST(LocalizedDownloadText, HoldsTheExactBytes) {
    // Sizes count bytes, not characters: each Chinese character here takes three bytes in UTF-8,
    // so the start text is 5 × 3 + 1 = 16 bytes with its ASCII tilde.
    EXPECT_EQ(english.start.size(), 18u);
    EXPECT_EQ(english.success.size(), 49u);
    EXPECT_EQ(english.failure.size(), 54u);
    EXPECT_EQ(chinese.start.size(), 16u);
    EXPECT_EQ(chinese.success.size(), 40u);
    EXPECT_EQ(chinese.failure.size(), 43u);
    EXPECT_NE(chinese.success.find("\xef\xbc\x8c"), std::string::npos); // full-width comma
}

// The message is placed between welkToast(" and "); with no escaping, and the Chinese case keeps
// its UTF-8 bytes as they are.
TEST(ToastScript, WrapsTheMessageUnchanged) {
    EXPECT_EQ(toast_script(english.failure),
              "welkToast(\"Download failed, please check your network connection~\");");
    EXPECT_EQ(toast_script(chinese.start), "welkToast(\"开始下载中~\");");
}

// Well-formed sequences of one to four bytes and the empty string, which counts as valid, stand
// beside each way the bytes can break UTF-8: stray continuation, overlong form, surrogate, value
// past U+10FFFF, truncation, bad continuation byte and a byte never used.
TEST(IsValidUtf8, RejectsEveryIllFormedSequence) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"zh_CN.UTF-8", true},
        {"\xc3\xa9", true},          // é
        {"\xe4\xb8\xad", true},      // 中
        {"\xf0\x9f\x98\x80", true},  // U+1F600
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\x80", false},             // lone continuation byte
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xe4\xb8", false},         // cut short
        {"\xe4\x41\xad", false},     // bad continuation
        {"\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

} // namespace
} // namespace tolvex::util
