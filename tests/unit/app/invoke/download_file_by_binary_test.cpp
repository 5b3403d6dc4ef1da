// The download_file_by_binary body with a real download folder.
#include "app/invoke/download_file_by_binary.hpp"
#include "app/invoke/download_fixture.hpp"

#include <cstdlib>
#include <vector>

namespace tolvex::app::invoke {
namespace {

using namespace std::string_literals;
using Content = std::map<std::string, std::string>;

class DownloadFileByBinaryTask : public testing::DownloadFixture {
protected:
    CommandOutcome save(std::string filename, std::vector<std::uint8_t> bytes) {
        return download_file_by_binary_task(
            m_app, BinaryDownloadParams{std::move(filename), std::move(bytes)});
    }
};

TEST_F(DownloadFileByBinaryTask, SavesTheBytesUnchangedUnderAFreeName) {
    struct Case {
        std::string filename;
        std::vector<std::uint8_t> bytes;
        Content before;
        Content after;
    };
    const std::vector<Case> cases = {
        {"a.bin", {0, 255, 10, 13}, {}, {{"a.bin", "\0\xff\n\r"s}}},
        {"empty.txt", {}, {}, {{"empty.txt", ""}}},
        {"report.pdf",
         {'n'},
         {{"report.pdf", "original"}},
         {{"report.pdf", "original"}, {"report-1.pdf", "n"}}},
        {"../x.txt", {'x'}, {}, {{"x.txt", "x"}}},
        {"C:\\Temp\\x.txt", {'x'}, {}, {{"x.txt", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        empty_folder();
        for (const auto& [name, content] : c.before) {
            put_file(name, content);
        }

        const CommandOutcome outcome = save(c.filename, c.bytes);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->has_value()) << outcome->error();
        EXPECT_EQ(folder_content(), c.after);
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::success_toast}));
    }
}

TEST_F(DownloadFileByBinaryTask, FailsWithTheCausesTextAndWritesNothing) {
    put_file("not-a-folder", "x");
    struct Case {
        std::optional<std::string> folder; // nullopt: the download folder cannot be found
        std::string filename;
        std::string text;
    };
    const std::vector<Case> cases = {
        {m_folder.path().string(), "..", "the file name cannot be used"},
        {m_folder.path().string(), "", "the file name cannot be used"},
        {m_folder.path().string(), "a\0b.txt"s, "Invalid argument (os error 22)"},
        {(m_folder.path() / "not-a-folder").string(), "x", "Not a directory (os error 20)"},
        {std::nullopt, "x", "no download folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.filename));
        testing::set_download_dir(c.folder);

        const CommandOutcome outcome = save(c.filename, {'a'});

        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error(), c.text);
        EXPECT_EQ(folder_content(), (Content{{"not-a-folder", "x"}}));
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::failure_toast}));
    }
}

TEST_F(DownloadFileByBinaryTask, ShowsTheChineseMessagesWhenLangBeginsWithZh) {
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    const CommandOutcome outcome = save("a.txt", {'a'});
    ::unsetenv("LANG");
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ(m_window->scripts(),
              (std::vector{testing::toast_call("开始下载中~"),
                           testing::toast_call("下载成功，已保存到下载目录~")}));
}

TEST_F(DownloadFileByBinaryTask, StopsWithoutAnOutcomeWhenThereIsNoWindowOrNoLoop) {
    m_window->refuse_after(0);
    EXPECT_FALSE(save("a.txt", {'a'}).has_value());
    EXPECT_FALSE(download_file_by_binary_task(std::make_shared<testing::FakeAppHandle>(),
                                              BinaryDownloadParams{"b.txt", {'b'}})
                     .has_value());
    EXPECT_TRUE(folder_content().empty());
}

} // namespace
} // namespace tolvex::app::invoke
