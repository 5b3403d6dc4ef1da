// Hidden staged files: a sweep removes those that no live program holds, and nothing else.
#include "shell/temp_folder.hpp"
#include "util/download/hidden_staged_file.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvex::util {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class HiddenStagedFileTest : public testing::Test {
protected:
    [[nodiscard]] std::string folder() const { return m_folder.path().string(); }
    void put(const std::string& name, const std::string& content) const {
        std::ofstream(m_folder.path() / name, std::ios::binary) << content;
    }
    shell::testing::TempFolder m_folder;
};

TEST_F(HiddenStagedFileTest, ASweepRemovesAbandonedFilesOfTheExactNameAndTouchesNothingElse) {
    const std::vector<std::string> abandoned = {".tolvex-0123456789abcdef.part",
                                                ".tolvex-fedcba9876543210.part"};
    const std::vector<std::string> other_files = {
        "report.pdf",
        ".hidden",
        ".tolvex-0123456789ABCDEF.part",     // upper-case digits
        ".tolvex-0123456789abcde.part",      // 15 digits
        ".tolvex-0123456789abcdef0.part",    // 17 digits
        ".tolvex-0123456789abcdeg.part",     // not a hex digit
        "tolvex-0123456789abcdef.part",      // not hidden
        ".tolvex-0123456789abcdef.part.pdf", // more after the suffix
        ".Tolvex-0123456789abcdef.part",     // another prefix
    };
    for (const auto& name : abandoned) {
        put(name, "partial");
    }
    for (const auto& name : other_files) {
        put(name, "the user's " + name);
    }
    // Entries of the exact name that are no regular file: a folder, a link to the user's file, a
    // pipe (which a careless open would wait on for ever).
    fs::create_directory(m_folder.path() / ".tolvex-1111111111111111.part");
    put(".tolvex-1111111111111111.part/inside", "kept");
    fs::create_symlink(m_folder.path() / "report.pdf",
                       m_folder.path() / ".tolvex-2222222222222222.part");
    ASSERT_EQ(::mkfifo((m_folder.path() / ".tolvex-3333333333333333.part").c_str(), 0644), 0);

    remove_abandoned_staged_files(folder());

    std::vector<std::string> expected = other_files;
    expected.insert(expected.end(),
                    {".tolvex-1111111111111111.part", ".tolvex-2222222222222222.part",
                     ".tolvex-3333333333333333.part"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(m_folder.path()), expected);
    for (const auto& name : other_files) {
        EXPECT_EQ(read_file(m_folder.path() / name), "the user's " + name);
    }
    EXPECT_EQ(read_file(m_folder.path() / ".tolvex-1111111111111111.part/inside"), "kept");
    EXPECT_TRUE(fs::is_symlink(m_folder.path() / ".tolvex-2222222222222222.part"));
}

TEST_F(HiddenStagedFileTest, AFileStaysWhileItsProgramHoldsItAndGoesOnceThatProgramIsKilled) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        auto staged = create_hidden_staged_file(folder());
        const char ready = staged.has_value() ? '1' : '0';
        if (::write(pipe_ends[1], &ready, 1) != 1) {
            ::_exit(1);
        }
        ::pause(); // killed while it writes, as a program in mid-transfer
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char ready = 0;
    ASSERT_EQ(::read(pipe_ends[0], &ready, 1), 1);
    ::close(pipe_ends[0]);
    ASSERT_EQ(ready, '1');

    auto own = create_hidden_staged_file(folder());
    ASSERT_TRUE(own.has_value()) << own.error();
    const std::string own_name = fs::path(own->path).filename().string();
    EXPECT_TRUE(std::regex_match(own_name, std::regex(R"(\.tolvex-[0-9a-f]{16}\.part)")))
        << own_name;
    const auto both = names_in(m_folder.path());
    ASSERT_EQ(both.size(), 2u);

    // The sweep runs in this process too: its own descriptor of a file does not pass the lock.
    remove_abandoned_staged_files(folder());
    EXPECT_EQ(names_in(m_folder.path()), both) << "a file that a live program holds was removed";

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    remove_abandoned_staged_files(folder());
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string>{own_name});

    // Closed without being published, it is abandoned as well.
    ::close(own->fd);
    remove_abandoned_staged_files(folder());
    EXPECT_TRUE(names_in(m_folder.path()).empty());
}

TEST_F(HiddenStagedFileTest, ReportsTheSystemsTextWhenTheFolderRefuses) {
    const auto missing = create_hidden_staged_file((m_folder.path() / "missing").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    remove_abandoned_staged_files((m_folder.path() / "missing").string()); // quietly nothing
}

} // namespace
} // namespace tolvex::util
