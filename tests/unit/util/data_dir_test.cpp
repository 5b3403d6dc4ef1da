// The data directory against real folders: found, created one level deep and private, or refused
// with its path and the reason.
#include "shell/temp_folder.hpp"
#include "util/data_dir.hpp"
#include "util/fatal.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tolvex::util {
namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary root, which is removed with everything in it when the test
// ends.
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

// The missing folder is made inside the root, left empty, and given owner-only permissions.
TEST_F(DataDirTest, CreatesTheMissingFolderInsideTheRoamingFolderForItsOwnerOnly) {
    EXPECT_EQ(prepare_data_dir(m_root.string(), "Tolvex"), (m_root / "Tolvex").string());
    EXPECT_TRUE(fs::is_directory(m_root / "Tolvex"));
    EXPECT_TRUE(fs::is_empty(m_root / "Tolvex"));
    EXPECT_EQ(fs::status(m_root / "Tolvex").permissions(), fs::perms::owner_all);
}

// A folder that is already there is kept with its contents (the 4-byte file is untouched), and its
// group and others bits are removed. A symlink to it is accepted and returned under the link's own
// name.
TEST_F(DataDirTest, KeepsTheFolderThatAlreadyHasTheNameAndClosesItToOthers) {
    fs::create_directory(m_root / "Tolvex");
    fs::permissions(m_root / "Tolvex", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    std::ofstream(m_root / "Tolvex" / "cookies.sqlite") << "kept";
    fs::create_directory_symlink(m_root / "Tolvex", m_root / "Linked");

    for (const char* name : {"Tolvex", "Linked"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(prepare_data_dir(m_root.string(), name), (m_root / name).string());
    }
    EXPECT_EQ(fs::file_size(m_root / "Tolvex" / "cookies.sqlite"), 4U);
    EXPECT_EQ(fs::status(m_root / "Tolvex").permissions(), fs::perms::owner_all);
}

// A regular file in the folder's place is refused. A root that is not valid UTF-8 is reported with
// U+FFFD, and nothing is created inside it.
TEST_F(DataDirTest, APlaceThatCannotHoldTheSiteDataIsFatalWithItsReason) {
    std::ofstream(m_root / "AFile") << "kept";
    fs::create_directory(m_root / "bad-\xFF");
    const std::string root = m_root.string();
    EXPECT_EQ(failure_of(root, "AFile"), "Can't use dir " + root + "/AFile: it is not a folder");
    EXPECT_EQ(failure_of(root + "/bad-\xFF", "Tolvex"),
              "Can't use dir " + root + "/bad-\uFFFD/Tolvex: the path is not valid UTF-8");
    EXPECT_FALSE(fs::exists(m_root / "bad-\xFF" / "Tolvex"));
    EXPECT_EQ(fs::file_size(m_root / "AFile"), 4U);

    // The expectations above still count when the skip is taken.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions bind no root; the end-to-end suite mounts a read-only folder";
    }
    fs::create_directory(m_root / "ReadOnly");
    fs::permissions(m_root / "ReadOnly", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(failure_of(root, "ReadOnly"),
              "Can't use dir " + root +
                  "/ReadOnly: the site's data cannot be written there: Permission denied (os error "
                  "13)");
    // Restores full owner permissions on the read-only folder before the temporary root is
    // removed.
    fs::permissions(m_root / "ReadOnly", fs::perms::owner_all);
}

TEST_F(DataDirTest, KeepsNonAsciiPathsAsTheyAre) {
    const fs::path roaming = m_root / "Jürgen 用户";
    fs::create_directory(roaming);
    EXPECT_EQ(prepare_data_dir(roaming.string(), "Tolvex"), (roaming / "Tolvex").string());
    EXPECT_TRUE(fs::is_directory(roaming / "Tolvex"));
}

// The error text of the missing roaming folder is not repeated; the fatal message is a fixed one.
TEST_F(DataDirTest, NoRoamingFolderIsFatal) {
    EXPECT_EQ(failure_of(unexpected(std::string("no user data folder")), "Tolvex"),
              "Failed to get data dirname");
}

// Only the last level is created: a missing roaming folder makes creation fail and leaves no
// parent behind.
TEST_F(DataDirTest, AFolderThatCannotBeCreatedIsFatalAndCreatesNoParents) {
    const fs::path roaming = m_root / "gone";
    EXPECT_EQ(failure_of(roaming.string(), "Tolvex"),
              "Can't create dir " + (roaming / "Tolvex").string());
    EXPECT_FALSE(fs::exists(roaming));
}

// The link's target does not exist, so the folder counts as missing; creating it then fails,
// because the link occupies the name.
TEST_F(DataDirTest, ADanglingLinkCountsAsMissingAndCannotBeCreated) {
    fs::create_directory_symlink(m_root / "nowhere", m_root / "Tolvex");
    EXPECT_EQ(failure_of(m_root.string(), "Tolvex"),
              "Can't create dir " + (m_root / "Tolvex").string());
}

// Each case is reported as the expected replacement text shows: a truncated prefix of a valid
// sequence gives one U+FFFD, each byte that cannot start or continue a valid sequence gives one of
// its own, and an ASCII byte after a cut sequence is kept.
TEST_F(DataDirTest, BytesThatAreNotUtf8AreReportedAsReplacementCharacters) {
    struct Case {
        std::string folder;   // a missing folder inside the root
        std::string reported; // how it reads in the message
    };
    const Case cases[] = {
        {"bad-\xFF-end", "bad-\uFFFD-end"},
        {"cut-\xE2\x82", "cut-\uFFFD"},                 // a truncated sequence is one character
        {"overlong-\xC0\xAF", "overlong-\uFFFD\uFFFD"}, // no lead byte can start it
        {"surrogate-\xED\xA0\x80", "surrogate-\uFFFD\uFFFD\uFFFD"},
        {"too-high-\xF4\x90\x80\x80", "too-high-\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead-then-ascii-\xE2x", "lead-then-ascii-\uFFFDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(failure_of(m_root.string() + "/" + c.folder, "Tolvex"),
                  "Can't use dir " + m_root.string() + "/" + c.reported +
                      "/Tolvex: the path is not valid UTF-8");
    }
    // Well-formed text that cannot be created is reported as it is.
    for (const std::string folder : {"ok-é", "four-\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(failure_of(m_root.string() + "/" + folder, "Tolvex"),
                  "Can't create dir " + m_root.string() + "/" + folder + "/Tolvex");
    }
}

} // namespace
} // namespace tolvex::util
