// A staged download appears under a free name only when complete and never replaces an entry.
#include "shell/temp_folder.hpp"
#include "util/download/staged_file.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvex::util {
namespace {

using namespace std::string_literals;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Views the text's bytes as the unsigned bytes that write takes; the span points into the text,
// which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class StagedFileTest : public testing::Test {
protected:
    [[nodiscard]] std::string placed(const std::string& name) const {
        return (m_folder.path() / name).string();
    }
    shell::testing::TempFolder m_folder;
};

TEST_F(StagedFileTest, StaysHiddenUntilPublishedThenHoldsTheBytes) {
    // The umask is process-wide, so it is changed only around create and restored at once. The
    // mode checked at the end depends on it: 0640 keeps none of the bits that 027 clears.
    const mode_t old_mask = ::umask(027);
    auto file = StagedFile::create(m_folder.path().string());
    ::umask(old_mask);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write(bytes_of("one ")).has_value());
    ASSERT_TRUE(file->write(bytes_of("two")).has_value());
    // Until publish, any entry the staged file has in the folder must be hidden, so every name has
    // to start with a dot.
    for (const auto& name : names_in(m_folder.path())) {
        EXPECT_TRUE(name.starts_with(".")) << name << " shows before the file is complete";
    }

    const auto published = file->publish(placed("report.pdf"));
    ASSERT_TRUE(published.has_value()) << published.error();
    EXPECT_EQ(*published, placed("report.pdf"));
    // Only the published name remains, so publish leaves no hidden staging entry behind.
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(read_file(*published), "one two");
    struct stat attributes {};
    ASSERT_EQ(::stat(published->c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mode & 0777, 0640u);
}

// report.pdf is taken by a file and report-1.pdf by a dangling link; publish must pass both, leave
// them unchanged and land on report-2.pdf.
TEST_F(StagedFileTest, MovesOnPastTakenNamesAndDanglingLinks) {
    std::ofstream(m_folder.path() / "report.pdf") << "original";
    std::filesystem::create_symlink(m_folder.path() / "nowhere", m_folder.path() / "report-1.pdf");
    auto file = StagedFile::create(m_folder.path().string());
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write(bytes_of("new")).has_value());

    const auto published = file->publish(placed("report.pdf"));
    ASSERT_TRUE(published.has_value()) << published.error();
    EXPECT_EQ(*published, placed("report-2.pdf"));
    EXPECT_EQ(read_file(m_folder.path() / "report.pdf"), "original");
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder.path() / "report-1.pdf"));
    EXPECT_EQ(read_file(m_folder.path() / "report-2.pdf"), "new");
}

// Leaving the scope without publish must remove what was written.
TEST_F(StagedFileTest, LeavesNothingWhenDroppedOrWhenTheNameHoldsANul) {
    {
        auto dropped = StagedFile::create(m_folder.path().string());
        ASSERT_TRUE(dropped.has_value());
        ASSERT_TRUE(dropped->write(bytes_of("partial")).has_value());
    }
    EXPECT_TRUE(names_in(m_folder.path()).empty());

    std::ofstream(m_folder.path() / "a") << "original";
    {
        auto file = StagedFile::create(m_folder.path().string());
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write(bytes_of("body")).has_value());
        // A NUL in the target name is refused with EINVAL. The folder already holds "a", the part
        // before the NUL, and the test checks that it is neither replaced nor joined by a new
        // entry.
        const auto published = file->publish(placed("a\0b.txt"s));
        ASSERT_FALSE(published.has_value());
        EXPECT_EQ(published.error(), "Invalid argument (os error 22)");
    }
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string>{"a"});
    EXPECT_EQ(read_file(m_folder.path() / "a"), "original");
}

// The child writes and then ends through _exit, so no destructor or cleanup code runs; the folder
// must still be empty afterwards.
TEST_F(StagedFileTest, AProcessThatEndsBeforePublishingLeavesNothing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto file = StagedFile::create(m_folder.path().string());
        const bool written = file.has_value() && file->write(bytes_of("partial")).has_value();
        ::_exit(written ? 0 : 1); // no destructor runs, as when the program is killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms the child really created and wrote the file, so an empty folder cannot come from a
    // failed create.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(names_in(m_folder.path()).empty());
}

// Errors carry the system's message and its errno: 20 when the path is a file, 2 when the folder
// is missing.
TEST_F(StagedFileTest, ReportsTheSystemsTextWhenTheFolderRefuses) {
    std::ofstream(m_folder.path() / "not-a-folder") << "x";
    const auto in_file = StagedFile::create((m_folder.path() / "not-a-folder").string());
    ASSERT_FALSE(in_file.has_value());
    EXPECT_EQ(in_file.error(), "Not a directory (os error 20)");

    const auto missing = StagedFile::create((m_folder.path() / "missing").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace tolvex::util
