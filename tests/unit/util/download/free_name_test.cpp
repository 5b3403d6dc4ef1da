// Placing the page's file name in the download folder and finding the first free numbered name.
#include "shell/temp_folder.hpp"
#include "util/download/free_name.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace tolvex::util {
namespace {

using namespace std::string_literals;

// The name is cut at the last '/' or '\\', and a trailing separator is ignored. A letter with a
// colon in front is dropped, so "C:x.txt" gives "x.txt", but "1:x.txt" stays whole. A result that
// is empty or made only of dots and spaces, such as ".." or ". . .", fails. Inner spaces and even
// a NUL byte stay in the name.
TEST(PlaceDownloadName, KeepsOnlyTheLastUsableComponent) {
    struct Case {
        std::string given;
        std::optional<std::string> placed; // nullopt: the placement fails
    };
    const std::vector<Case> cases = {
        {"x.txt", "/dl/x.txt"},
        {"dir\\x.txt", "/dl/x.txt"},
        {"../../x.txt", "/dl/x.txt"},
        {"C:\\Temp\\x.txt", "/dl/x.txt"},
        {"C:x.txt", "/dl/x.txt"},
        {"x.txt/", "/dl/x.txt"},
        {"\\\\server\\share\\x.txt", "/dl/x.txt"},
        {" a .txt", "/dl/ a .txt"},
        {"1:x.txt", "/dl/1:x.txt"},
        {"a\0b.txt"s, "/dl/a\0b.txt"s},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"C:", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"...", std::nullopt},
        {"x/. . .", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto placed = place_download_name("/dl", c.given);
        if (c.placed) {
            ASSERT_TRUE(placed.has_value()) << placed.error();
            EXPECT_EQ(*placed, *c.placed);
        } else {
            ASSERT_FALSE(placed.has_value());
            EXPECT_EQ(placed.error(), "the file name cannot be used");
        }
    }
}

// Joining "/dl/" with the name must not give "/dl//x.txt".
TEST(PlaceDownloadName, AddsNoSeparatorToAFolderThatEndsWithOne) {
    EXPECT_EQ(place_download_name("/dl/", "x.txt").value(), "/dl/x.txt");
}

// The kind of entry that takes a name; each test runs with both kinds, so files and folders must
// both count as taken.
enum class TakenBy { file, folder };

// Failure reports and test names say what takes the names.
void PrintTo(TakenBy taken_by, std::ostream* out) {
    *out << (taken_by == TakenBy::file ? "file" : "folder");
}

class NextFreeDownloadPath : public testing::TestWithParam<TakenBy> {
protected:
    // Makes the entry for a taken name, either a file holding "original" or an empty folder, as
    // the parameter says.
    void take(const std::string& name) const {
        const auto path = m_folder.path() / name;
        if (GetParam() == TakenBy::file) {
            std::ofstream(path) << "original";
        } else {
            std::filesystem::create_directory(path);
        }
    }
    [[nodiscard]] std::string in_folder(const std::string& name) const {
        return (m_folder.path() / name).string();
    }

    shell::testing::TempFolder m_folder;
};

// Per the cases, a trailing "-N" before the extension, where N is decimal digits after at most one
// '+', gives way to the first free number above N, with leading zeros dropped. Any other stem gets
// "-1", "-2" and so on, and the lowest free number is taken even past a gap. The extension starts
// at the last dot unless that dot begins the name, so ".env" becomes ".env-1" and "archive.tar.gz"
// numbers only "archive.tar". An N of 4294967295 wraps to 0, and 4294967296 is not read as a
// number.
TEST_P(NextFreeDownloadPath, FollowsTheNumberingRules) {
    struct Case {
        std::vector<std::string> taken;
        std::string given;
        std::string result;
    };
    const std::vector<Case> cases = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf"}, "report.pdf", "report-1.pdf"},
        {{"report.pdf", "report-1.pdf"}, "report.pdf", "report-2.pdf"},
        {{"report.pdf", "report-2.pdf"}, "report.pdf", "report-1.pdf"},
        {{"a-7.txt"}, "a-7.txt", "a-8.txt"},
        {{"a-b.txt"}, "a-b.txt", "a-b-1.txt"},
        {{"a-007.txt"}, "a-007.txt", "a-8.txt"},
        {{"a-+5.txt"}, "a-+5.txt", "a-6.txt"},
        {{"a-.txt"}, "a-.txt", "a--1.txt"},
        {{"a-+.txt"}, "a-+.txt", "a-+-1.txt"},
        {{"a--5.txt"}, "a--5.txt", "a--6.txt"},
        {{"a- 5.txt"}, "a- 5.txt", "a- 5-1.txt"},
        {{"-3.txt"}, "-3.txt", "-4.txt"},
        {{"2024-01-05.csv"}, "2024-01-05.csv", "2024-01-6.csv"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
        {{"a-4294967295.txt"}, "a-4294967295.txt", "a-0.txt"},
        {{"a-4294967295.txt", "a-0.txt"}, "a-4294967295.txt", "a-1.txt"},
        {{"a-4294967296.txt"}, "a-4294967296.txt", "a-4294967296-1.txt"},
        {{"README"}, "README", "README-1"},
        {{"README", "README-1"}, "README", "README-2"},
        {{".env"}, ".env", ".env-1"},
        {{"name."}, "name.", "name-1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // All cases share one folder, so it is emptied and made again to drop the names the
        // previous case took.
        std::filesystem::remove_all(m_folder.path());
        std::filesystem::create_directory(m_folder.path());
        for (const auto& name : c.taken) {
            take(name);
        }
        EXPECT_EQ(next_free_download_path(in_folder(c.given)), in_folder(c.result));
    }
}

// PrintToStringParamName uses the PrintTo overload above, so the instances are named "file" and
// "folder".
INSTANTIATE_TEST_SUITE_P(TakenBy, NextFreeDownloadPath,
                         testing::Values(TakenBy::file, TakenBy::folder),
                         testing::PrintToStringParamName());

// The query counts a dangling link as a free name, whereas StagedFile::publish in staged_file_test
// moves past one.
TEST(NextFreeDownloadPathQuery, CountsADanglingLinkAndANameWithANulAsFree) {
    shell::testing::TempFolder folder;
    const auto link = folder.path() / "report.pdf";
    std::filesystem::create_symlink(folder.path() / "nowhere", link);
    EXPECT_EQ(next_free_download_path(link.string()), link.string());

    // "a" exists, but "a\0b" is another name, which no entry can have.
    std::ofstream(folder.path() / "a") << "x";
    // Without the "s suffix the appended literal would end at its NUL, and the path would name the
    // existing "a".
    const std::string with_nul = (folder.path() / "a").string() + "\0b"s;
    EXPECT_EQ(next_free_download_path(with_nul), with_nul);
}

// Only the last component is renumbered; a hyphen-number or a dot in a folder name, as in "v-2.0"
// or "x.y", is left alone.
TEST(FollowingDownloadPath, RenumbersOnlyTheFileName) {
    EXPECT_EQ(following_download_path("/dl/v-2.0/a.txt"), "/dl/v-2.0/a-1.txt");
    EXPECT_EQ(following_download_path("/dl/x.y/README"), "/dl/x.y/README-1");
}

} // namespace
} // namespace tolvex::util
