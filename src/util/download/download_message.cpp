// The six download messages and the choice of language by LANG.
#include "util/download/download_message.hpp"

#include "util/utf8.hpp"

#include <array>
#include <cstdlib>

namespace tolvex::util {
namespace {

// The two texts of one message; lang_chooses_chinese picks which of them is returned.
struct MessageTexts {
    std::string_view english;
    std::string_view chinese;
};

// The rows are indexed by the DownloadMessage value (start 0, success 1, failure 2), so their
// order must follow the enum's numbering.
constexpr std::array<MessageTexts, 3> messages{{
    {"Start downloading~", "开始下载中~"},
    {"Download successful, saved to download directory~", "下载成功，已保存到下载目录~"},
    {"Download failed, please check your network connection~", "下载失败，请检查你的网络连接~"},
}};

bool lang_chooses_chinese() {
    const char* lang = std::getenv("LANG");
    if (lang == nullptr) {
        return false;
    }
    const std::string_view value(lang);
    // A LANG such as "zh_CN.UTF-8" picks Chinese, while "en_US", an empty or an unset LANG picks
    // English. A value starting with "zh" but holding malformed bytes also falls back to English.
    return value.starts_with("zh") && is_valid_utf8(value);
}

} // namespace

std::string localized_download_text(DownloadMessage kind) {
    // at() throws std::out_of_range for a value with no row, instead of reading past the table.
    const MessageTexts& texts = messages.at(static_cast<std::size_t>(kind));
    return std::string(lang_chooses_chinese() ? texts.chinese : texts.english);
}

std::string toast_script(std::string_view message) {
    std::string script = "welkToast(\"";
    script += message;
    script += "\");";
    return script;
}

} // namespace tolvex::util
