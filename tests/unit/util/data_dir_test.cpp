// The data directory against real folders: found, created one level deep, or refused with its path.
#include "shell/temp_folder.hpp"
#include "util/data_dir.hpp"
#include "util/fatal.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::util {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
protected:
    // The fatal message that preparing the directory raises, or "" when it succeeds.
    static std::string failure_of(const Result<std::string>& roaming, std::string_view product) {
        try {
            (void)prepare_data_dir(roaming, product);
        } catch (const FatalFailure& failure) {
            return failure.message;
        }
        return "";
    }

    shell::testing::TempFolder m_folder;
    const fs::path& m_root = m_folder.path();
};

TEST_F(DataDirTest, CreatesTheMissingFolderInsideTheRoamingFolder) {
    EXPECT_EQ(prepare_data_dir(m_root.string(), "Tolvex"), (m_root / "Tolvex").string());
    EXPECT_TRUE(fs::is_directory(m_root / "Tolvex"));
    EXPECT_TRUE(fs::is_empty(m_root / "Tolvex"));
}

TEST_F(DataDirTest, KeepsWhatAlreadyHasTheName) {
    fs::create_directory(m_root / "Tolvex");
    std::ofstream(m_root / "Tolvex" / "cookies.sqlite") << "kept";
    std::ofstream(m_root / "AFile") << "kept";
    fs::create_directory_symlink(m_root / "Tolvex", m_root / "Linked");

    for (const char* name : {"Tolvex", "AFile", "Linked"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(prepare_data_dir(m_root.string(), name), (m_root / name).string());
    }
    EXPECT_TRUE(fs::is_regular_file(m_root / "AFile"));
    EXPECT_EQ(fs::file_size(m_root / "Tolvex" / "cookies.sqlite"), 4U);
}

TEST_F(DataDirTest, KeepsNonAsciiPathsAsTheyAre) {
    const fs::path roaming = m_root / "Jürgen 用户";
    fs::create_directory(roaming);
    EXPECT_EQ(prepare_data_dir(roaming.string(), "Tolvex"), (roaming / "Tolvex").string());
    EXPECT_TRUE(fs::is_directory(roaming / "Tolvex"));
}

TEST_F(DataDirTest, NoRoamingFolderIsFatal) {
    EXPECT_EQ(failure_of(unexpected(std::string("no user data folder")), "Tolvex"),
              "Failed to get data dirname");
}

TEST_F(DataDirTest, AFolderThatCannotBeCreatedIsFatalAndCreatesNoParents) {
    const fs::path roaming = m_root / "gone";
    EXPECT_EQ(failure_of(roaming.string(), "Tolvex"),
              "Can't create dir " + (roaming / "Tolvex").string());
    EXPECT_FALSE(fs::exists(roaming));
}

TEST_F(DataDirTest, ADanglingLinkCountsAsMissingAndCannotBeCreated) {
    fs::create_directory_symlink(m_root / "nowhere", m_root / "Tolvex");
    EXPECT_EQ(failure_of(m_root.string(), "Tolvex"),
              "Can't create dir " + (m_root / "Tolvex").string());
}

TEST_F(DataDirTest, BytesThatAreNotUtf8AreReportedAsReplacementCharacters) {
    struct Case {
        std::string folder;   // a missing folder inside the root
        std::string reported; // how it reads in the message
    };
    const Case cases[] = {
        {"ok-é", "ok-é"},
        {"bad-\xFF-end", "bad-\uFFFD-end"},
        {"cut-\xE2\x82", "cut-\uFFFD"},                 // a truncated sequence is one character
        {"overlong-\xC0\xAF", "overlong-\uFFFD\uFFFD"}, // no lead byte can start it
        {"surrogate-\xED\xA0\x80", "surrogate-\uFFFD\uFFFD\uFFFD"},
        {"too-high-\xF4\x90\x80\x80", "too-high-\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead-then-ascii-\xE2x", "lead-then-ascii-\uFFFDx"},
        {"four-\xF0\x9F\x98\x80", "four-\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(failure_of(m_root.string() + "/" + c.folder, "Tolvex"),
                  "Can't create dir " + m_root.string() + "/" + c.reported + "/Tolvex");
    }
}

} // namespace
} // namespace tolvex::util
