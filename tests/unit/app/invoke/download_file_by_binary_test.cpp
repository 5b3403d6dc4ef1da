// The download_file_by_binary body with a real download folder.
#include "app/invoke/download_file_by_binary.hpp"
#include "app/invoke/download_fixture.hpp"

#include <cstdlib>
#include <vector>

namespace tolvex::app::invoke {
namespace {

using namespace std::string_literals;
using Content = std::map<std::string, std::string>;

// The fixture supplies the download folder, m_app and m_window.
class DownloadFileByBinaryTask : public testing::DownloadFixture {
protected:
    // CommandOutcome has two levels. The outer has_value tells whether an outcome was produced at
    // all, and the inner one is the command's own success or error text.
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
    // The bytes include NUL and 0xff to show they are written unchanged, and an empty file is
    // still created. A taken name gets "-1" before its extension. Path parts are stripped with
    // either separator, so "../x.txt" and "C:\Temp\x.txt" both land as "x.txt".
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
        // Each case's expected content lists the whole folder, so the folder is emptied first.
        empty_folder();
        for (const auto& [name, content] : c.before) {
            put_file(name, content);
        }

        const CommandOutcome outcome = save(c.filename, c.bytes);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->has_value()) << outcome->error();
        EXPECT_EQ(folder_content(), c.after);
        // Each save shows a start toast and then a success toast, in that order.
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::success_toast}));
    }
}

TEST_F(DownloadFileByBinaryTask, FailsWithTheCausesTextAndWritesNothing) {
    // This regular file serves as the download folder in the fourth case, which gives ENOTDIR. It
    // is also the only entry every case expects to find afterwards.
    put_file("not-a-folder", "x");
    struct Case {
        std::optional<std::string> folder; // nullopt: the download folder cannot be found
        std::string filename;
        std::string text;
    };
    // ".." and "" leave no usable name. The s suffix keeps the embedded NUL in "a\0b.txt", which
    // the system rejects with EINVAL (22). nullopt makes the folder lookup fail.
    const std::vector<Case> cases = {
        {m_folder.path().string(), "..", "the file name cannot be used"},
        {m_folder.path().string(), "", "the file name cannot be used"},
        {m_folder.path().string(), "a\0b.txt"s, "Invalid argument (os error 22)"},
        {(m_folder.path() / "not-a-folder").string(), "x", "Not a directory (os error 20)"},
        {std::nullopt, "x", "no download folder"},
    };
    for (const auto& c : cases) {
        // PrintToString makes the empty name and the NUL visible in the trace.
        SCOPED_TRACE(::testing::PrintToString(c.filename));
        testing::set_download_dir(c.folder);

        const CommandOutcome outcome = save(c.filename, {'a'});

        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error(), c.text);
        // Only the file put before the loop remains, so a failed save leaves no partial file
        // behind.
        EXPECT_EQ(folder_content(), (Content{{"not-a-folder", "x"}}));
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::failure_toast}));
    }
}

// LANG is set only around the save and removed before the assertions. The toasts are then checked
// as the scripts the window ran.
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
    // refuse_after(0) makes the window refuse from the first script. A fresh FakeAppHandle serves
    // the no-window case. Both give no outcome at all, and nothing is written.
    m_window->refuse_after(0);
    EXPECT_FALSE(save("a.txt", {'a'}).has_value());
    EXPECT_FALSE(download_file_by_binary_task(std::make_shared<testing::FakeAppHandle>(),
                                              BinaryDownloadParams{"b.txt", {'b'}})
                     .has_value());
    EXPECT_TRUE(folder_content().empty());
}

class ReceivePageFile : public testing::DownloadFixture {};

// Pieces go into a file that is not visible under its name. finish publishes them in order only
// when the page's handover succeeded, and otherwise keeps nothing.
TEST_F(ReceivePageFile, PublishesThePiecesInOrderOnlyWhenTheHandoverEndsWell) {
    const std::vector<std::uint8_t> first = {0, 1, 2};
    const std::vector<std::uint8_t> second = {255, 10};
    struct Case {
        std::string name;
        Result<void> handed_over;
        Content after;
        std::string last_toast;
    };
    const std::vector<Case> cases = {
        {"complete", Result<void>{}, {{"page.bin", "\0\1\2\xff\n"s}}, testing::success_toast},
        {"broken off",
         unexpected(std::string("the page could not read the file")),
         {},
         testing::failure_toast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        empty_folder();
        auto receiver = receive_page_file(m_app, "page.bin");
        ASSERT_NE(receiver, nullptr);
        // The start toast appears as soon as the receiver is made, before any piece is written.
        EXPECT_EQ(new_toasts(), std::vector{testing::start_toast});
        ASSERT_TRUE(receiver->write(first).has_value());
        ASSERT_TRUE(receiver->write(second).has_value());
        // Nothing shows under a name before the end.
        EXPECT_FALSE(folder_content().contains("page.bin"));

        const auto outcome = receiver->finish(c.handed_over);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->has_value(), c.handed_over.has_value());
        EXPECT_EQ(folder_content(), c.after);
        EXPECT_EQ(new_toasts(), std::vector{c.last_toast});
    }
}

TEST_F(ReceivePageFile, AnAbandonedOrUnplaceableHandoverKeepsNothing) {
    {
        auto receiver = receive_page_file(m_app, "left.bin");
        ASSERT_NE(receiver, nullptr);
        ASSERT_TRUE(receiver->write(std::vector<std::uint8_t>{1, 2}).has_value());
    } // the page went away mid-way
    EXPECT_TRUE(folder_content().empty());
    EXPECT_EQ(new_toasts(), std::vector{testing::start_toast});

    // A receiver is still returned for "..", but its write fails and finish reports the name
    // error.
    auto unplaceable = receive_page_file(m_app, "..");
    ASSERT_NE(unplaceable, nullptr);
    EXPECT_FALSE(unplaceable->write(std::vector<std::uint8_t>{1}).has_value());
    const auto outcome = unplaceable->finish({});
    ASSERT_TRUE(outcome.has_value() && !outcome->has_value());
    EXPECT_EQ(outcome->error(), "the file name cannot be used");
    EXPECT_TRUE(folder_content().empty());
    EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::failure_toast}));

    // When the window refuses scripts, receive_page_file returns no receiver.
    m_window->refuse_after(0);
    EXPECT_EQ(receive_page_file(m_app, "closing.bin"), nullptr);
}

} // namespace
} // namespace tolvex::app::invoke
