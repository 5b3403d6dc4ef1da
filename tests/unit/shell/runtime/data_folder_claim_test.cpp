// One program per data folder against real folders and sockets: the holder's lock and socket, a
// later start handed over, and the holders that a later start cannot reach.
#include "shell/runtime/data_folder_claim.hpp"
#include "shell/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvex::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A long wait for the claims that should succeed, so a slow machine does not turn a handed-over
// start into a timeout; the tests that expect a failure pass their own short waits instead.
constexpr milliseconds long_patience{20'000};

// Each test gets a fresh temporary root, so every claim made within one test contends for the same
// data folder and the same socket folder.
class DataFolderClaimTest : public ::testing::Test {
protected:
    // Only the data folder exists beforehand; the socket folder is left absent, and the first test
    // checks that after a claim it exists with owner-only permissions.
    DataFolderClaimTest() { fs::create_directory(m_data_dir); }

    // The outer result carries a failure text; inside it, an empty optional means another program
    // holds the folder and was handed this start, and a value means this start now holds it.
    Result<std::optional<DataFolderClaim>> claim(const LaterStart& start = {},
                                                 milliseconds patience = long_patience) {
        return claim_data_folder(m_data_dir.string(), m_sockets.string(), start, patience);
    }

    // Aborts the test binary rather than returning, because no DataFolderClaim can be made up when
    // the claim fails or another program already holds the folder; ADD_FAILURE records the reason
    // first.
    DataFolderClaim holder() {
        auto held = claim();
        if (!held || !*held) {
            ADD_FAILURE() << (held ? "another holds the folder" : held.error());
            std::abort();
        }
        // The caller owns the claim from here; the first test shows that ending its scope removes
        // the socket file and lets a new holder claim the folder.
        return std::move(**held);
    }

    /// The one socket file in the socket folder.
    fs::path socket_file() const {
        // Exactly one entry is expected; on an empty folder an empty path is returned, so the
        // socket check fails instead of front() being called on an empty vector.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_sockets)) {
            found.push_back(entry.path());
        }
        EXPECT_EQ(found.size(), 1U);
        return found.empty() ? fs::path() : found.front();
    }

    testing::TempFolder m_root;
    const fs::path m_data_dir = m_root.path() / "Tolvex";
    const fs::path m_sockets = m_root.path() / "runtime";
};

/// Reads one request from the next connection on `listener`; answers it when `answer` is set.
std::string serve_one(int listener, bool answer) {
    // Blocks with no timeout until a client connects, so a claim that never connects leaves the
    // joining test waiting.
    pollfd ready{listener, POLLIN, 0};
    ::poll(&ready, 1, -1);
    const int connection = ::accept(listener, nullptr, nullptr);
    std::string received;
    char chunk[256];
    // A request may arrive over several reads, so chunks are joined until the closing newline, or
    // until the peer closes or an error ends the loop.
    while (!received.ends_with('\n')) {
        pollfd readable{connection, POLLIN, 0};
        ::poll(&readable, 1, -1);
        const ssize_t got = ::read(connection, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
    // With `answer` false the connection is closed after reading, which stands for a holder that
    // is shutting down; the cast discards the write result, which the test does not check.
    if (answer) {
        static_cast<void>(
            ::write(connection, later_start_answer.data(), later_start_answer.size()));
    }
    ::close(connection);
    return received;
}

// Ending the inner block destroys the first holder, so the second holder() call shows that the
// lock is released along with the socket file.
TEST_F(DataFolderClaimTest, TheFirstHoldsTheFolderAndListensInAPrivateSocketFolder) {
    {
        DataFolderClaim held = holder();
        EXPECT_GE(held.listener(), 0);
        EXPECT_EQ(fs::status(m_sockets).permissions(), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_socket(socket_file()));
        EXPECT_TRUE(fs::is_empty(m_data_dir)) << "nothing is written into the data folder";
    }
    EXPECT_TRUE(fs::is_empty(m_sockets)) << "the socket file goes with the holder";
    DataFolderClaim again = holder();
    EXPECT_GE(again.listener(), 0);
}

TEST_F(DataFolderClaimTest, ALaterStartIsHandedToTheHolderWhichAnswers) {
    DataFolderClaim held = holder();
    std::string received;
    // The server runs on its own thread because claim() blocks until the holder answers; the token
    // follows "show" on the one request line.
    std::thread server([&] { received = serve_one(held.listener(), true); });
    auto later = claim(LaterStart{"launcher-1_TIME42"});
    server.join();
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_FALSE(later->has_value()) << "the later start holds nothing";
    EXPECT_EQ(received, "show launcher-1_TIME42\n");
}

// The holder reads the request and closes without answering, and is released only after that, so
// the later claim sees an unanswered connection before the lock becomes free, yet must end up
// holding the folder itself.
TEST_F(DataFolderClaimTest, AHolderOnItsWayOutLeavesTheFolderToTheLaterStart) {
    // Held in an optional so that the server thread can end the holder with reset().
    auto held = std::make_optional(holder());
    std::thread server([&] {
        // It reads the request, then ends without answering, as a program that is closing.
        static_cast<void>(serve_one(held->listener(), false));
        held.reset();
    });
    auto later = claim();
    server.join();
    ASSERT_TRUE(later.has_value()) << later.error();
    ASSERT_TRUE(later->has_value());
    EXPECT_GE((*later)->listener(), 0);
}

// Three failures, each reported with its reason: a holder whose socket is never accepted, a holder
// that holds the lock but has stopped listening, and a start that has no runtime folder to look
// in.
TEST_F(DataFolderClaimTest, AHolderThatCannotBeReachedFailsTheLaterStartWithTheReason) {
    DataFolderClaim silent = holder(); // listens, but never accepts: a stopped program
    auto later = claim({}, milliseconds{300});
    ASSERT_FALSE(later.has_value());
    // The reason states the patience that was passed, so 300 ms reads as 0.3 s.
    EXPECT_EQ(later.error(), "it did not answer within 0.3 s");

    silent.stop_listening(); // still holding the lock, as during its end
    later = claim({}, milliseconds{200});
    ASSERT_FALSE(later.has_value());
    // rfind at position 0 matches only at the start, so this is a prefix check; `m_sockets / ""`
    // is the socket folder with a trailing separator, after which the socket file name follows.
    EXPECT_EQ(later.error().rfind("cannot connect to " + (m_sockets / "").string(), 0), 0U)
        << later.error();
    EXPECT_NE(later.error().find("No such file or directory"), std::string::npos) << later.error();

    auto without_runtime =
        claim_data_folder(m_data_dir.string(), unexpected(std::string("no user runtime folder")),
                          {}, milliseconds{100});
    ASSERT_FALSE(without_runtime.has_value());
    EXPECT_EQ(without_runtime.error(), "no runtime folder to reach it in: no user runtime folder");
}

// A clean holder removes its socket file when it ends, so a socket is bound again at the same path
// and closed without unlinking; nobody listens on it, and the next holder has to replace it. A
// handed-over start then shows that the new holder listens at that path.
TEST_F(DataFolderClaimTest, ASocketThatAKilledProgramLeftIsReplaced) {
    std::string path;
    {
        DataFolderClaim killed = holder();
        path = socket_file().string();
    } // its file is removed here; a killed program's stays, so one is put back in its place
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminator; value-initialising `address` leaves the last byte of sun_path
    // zero, so the path stays terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    DataFolderClaim held = holder();
    std::string received;
    std::thread server([&] { received = serve_one(held.listener(), true); });
    auto later = claim();
    server.join();
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_FALSE(later->has_value());
    // The default LaterStart carries no token, so the request is the bare word.
    EXPECT_EQ(received, "show\n");
}

TEST_F(DataFolderClaimTest, AHolderThatCannotListenStillHoldsTheFolder) {
    // A regular file in place of the socket folder prevents listening, but the claim still takes
    // the lock and reports listener -1.
    std::ofstream(m_sockets.string()) << "a file where the socket folder goes";
    DataFolderClaim held = holder();
    EXPECT_EQ(held.listener(), -1);
    auto later = claim({}, milliseconds{100});
    // The lock is held but there is no socket to reach, so the later start fails instead of taking
    // the folder.
    ASSERT_FALSE(later.has_value()) << "the folder is held";
}

// A request is one line: "show", then a space and the token when there is one. A token may contain
// spaces. The reader refuses a missing newline, an empty token after the space, any other word, a
// second line, and text that is too long: the last case is 5 + max_later_start_request + 1
// characters.
TEST(LaterStartRequest, IsOneLineWithTheTokenIfAny) {
    EXPECT_EQ(later_start_request({}), "show\n");
    EXPECT_EQ(later_start_request({"a b_TIME1"}), "show a b_TIME1\n");
    struct Case {
        std::string received;
        std::optional<LaterStart> read;
    };
    const Case cases[] = {
        {"show\n", LaterStart{}},
        {"show tok-1\n", LaterStart{"tok-1"}},
        {"show a b\n", LaterStart{"a b"}},
        {"show", std::nullopt},
        {"show \n", std::nullopt},
        {"shows\n", std::nullopt},
        {"hide\n", std::nullopt},
        {"show a\nshow\n", std::nullopt},
        {"", std::nullopt},
        {"show " + std::string(max_later_start_request, 'x') + "\n", std::nullopt},
    };
    for (const auto& [received, read] : cases) {
        SCOPED_TRACE(received);
        EXPECT_EQ(read_later_start_request(received), read);
    }
}

// XDG_ACTIVATION_TOKEN wins over DESKTOP_STARTUP_ID, and an empty value counts as absent. A chosen
// token that contains a newline or is too long is dropped outright; it does not fall back to the
// other variable, so the result is "".
TEST(ThisStart, TakesTheWaylandTokenBeforeTheX11OneAndDropsOneThatCannotTravel) {
    struct Case {
        const char* wayland;
        const char* x11;
        std::string token;
    };
    const std::string too_long(max_later_start_request, 'x');
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {nullptr, "xfce-1_TIME9", "xfce-1_TIME9"},
        {"wl-token", "xfce-1_TIME9", "wl-token"},
        {"", "xfce-1_TIME9", "xfce-1_TIME9"},
        {"two\nlines", "xfce-1_TIME9", ""},
        {nullptr, too_long.c_str(), ""},
    };
    for (const auto& [wayland, x11, token] : cases) {
        SCOPED_TRACE(token);
        // Every case sets or clears both variables, so nothing is left over from the previous
        // case.
        for (const auto& [name, value] :
             {std::pair{"XDG_ACTIVATION_TOKEN", wayland}, std::pair{"DESKTOP_STARTUP_ID", x11}}) {
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
        EXPECT_EQ(this_start().activation_token, token);
    }
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
}

} // namespace
} // namespace tolvex::shell
