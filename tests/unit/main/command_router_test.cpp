// The page command router: exact names, refusals on the spot, argument failures, answers of the
// tasks.
#include "app/invoke/download_fixture.hpp"
#include "fakes/loopback_http_server.hpp"
#include "main/command_router.hpp"
#include "shell/runtime/task_runtime.hpp"

#include <vector>

namespace tolvex {
namespace {

using namespace std::string_literals;
using testing::ReplyRecord;
using State = ReplyRecord::State;

// The fixture supplies m_app, m_window and folder_content, which the tests use to check that a
// call left no script and no file behind.
class CommandRouter : public testing::DownloadFixture {
protected:
    // Returns the reply record as soon as dispatch_page_command returns. Tests either read its
    // state at once or wait on it.
    std::shared_ptr<ReplyRecord> dispatch(std::string name, std::string args) {
        auto [call, reply] = testing::make_call(std::move(name), std::move(args), m_app);
        dispatch_page_command(std::move(call));
        return reply;
    }

    // Declared before m_server, so it is destroyed after it: connection threads joined by the
    // server's destructor never touch a destroyed gate.
    testing::Gate m_gate;
    // "/held" blocks its connection thread at the gate until the test opens it. Every other path
    // answers 200 with "body of " plus the path.
    testing::LoopbackHttpServer m_server{[this](const std::string& path) {
        if (path == "/held") {
            m_gate.pass();
        }
        testing::HttpResponse response;
        response.body = "body of " + path;
        return response;
    }};
};

TEST_F(CommandRouter, RefusesEveryOtherNameAtOnceWithTheNameAsSent) {
    // Each name differs from an accepted one only by case, surrounding space, a missing or extra
    // suffix, or an embedded NUL. The "s" literal is needed to keep the NUL, which a plain literal
    // would drop.
    const std::vector<std::string> names = {
        "Download_file",
        "DOWNLOAD_FILE_BY_BINARY",
        " download_file",
        "download_file ",
        "download_files",
        "download_file_by_binar",
        "download_file_by",
        "download_file\0"s,
        "",
        "plugin:window|start_dragging",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        // The arguments would be valid for both commands, so any refusal can only come from the
        // name.
        const auto reply = dispatch(name, R"({"params":{"filename":"a.txt","binary":[1]}})");
        EXPECT_EQ(reply->state(), State::rejected); // answered before the handler returned
        EXPECT_EQ(reply->text(), "command " + name + " not found");
        EXPECT_EQ(reply->answers(), 1);
    }
    // The empty name leaves two spaces between "command" and "not".
    EXPECT_EQ(dispatch("", "{}")->text(), "command  not found");
    EXPECT_TRUE(m_window->scripts().empty());
    EXPECT_TRUE(folder_content().empty());
}

// Each case fails while reading `params`: the whole key missing, a wrong type, a missing field, or
// a byte out of u8 range. The text is the command's frame followed by the detail.
TEST_F(CommandRouter, AnswersUnreadableParamsWithTheShellsTextAndRunsNoBody) {
    struct Case {
        std::string command;
        std::string args;
        std::string text;
    };
    const std::string file_frame = "invalid args `params` for command `download_file`: ";
    const std::string binary_frame =
        "invalid args `params` for command `download_file_by_binary`: ";
    const std::vector<Case> cases = {
        {"download_file", "{}", file_frame + "command download_file missing required key params"},
        {"download_file", R"({"params":null})",
         file_frame + "invalid type: null, expected struct DownloadFileParams"},
        {"download_file", R"({"params":5})",
         file_frame + "invalid type: integer `5`, expected struct DownloadFileParams"},
        {"download_file", R"({"params":{"filename":"a.txt"}})", file_frame + "missing field `url`"},
        {"download_file_by_binary", R"({"app":1})",
         binary_frame + "command download_file_by_binary missing required key params"},
        {"download_file_by_binary", R"({"params":{"filename":"a.txt","binary":[256]}})",
         binary_frame + "invalid value: integer `256`, expected u8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        const auto reply = dispatch(c.command, c.args);
        ASSERT_EQ(reply->wait(), State::rejected);
        EXPECT_EQ(reply->text(), c.text);
    }
    EXPECT_TRUE(m_window->scripts().empty());
    EXPECT_TRUE(folder_content().empty());
}

TEST_F(CommandRouter, AnswersNullOnSuccessAndTheBodysTextOnFailure) {
    // The object form ignores the extra "app" key. The array form takes the URL first and the file
    // name second.
    const auto by_object =
        dispatch("download_file", R"({"app":"ignored","params":{"filename":"a.txt","url":")" +
                                      m_server.url("/a") + R"("}})");
    const auto by_array =
        dispatch("download_file", R"({"params":[")" + m_server.url("/b") + R"(","b.txt"]})");
    const auto binary =
        dispatch("download_file_by_binary", R"({"params":{"filename":"c.bin","binary":[0,255]}})");
    // A URL without a scheme is refused with "Bad scheme" and writes no file.
    const auto relative =
        dispatch("download_file", R"({"params":{"url":"report.pdf","filename":"d.txt"}})");

    EXPECT_EQ(by_object->wait(), State::resolved);
    EXPECT_EQ(by_array->wait(), State::resolved);
    EXPECT_EQ(binary->wait(), State::resolved);
    ASSERT_EQ(relative->wait(), State::rejected);
    EXPECT_EQ(relative->text(), "Bad scheme");
    for (const auto& reply : {by_object, by_array, binary, relative}) {
        EXPECT_EQ(reply->answers(), 1);
    }
    // The binary [0,255] is stored as the two bytes "\0\xff", which needs the s suffix to keep the
    // NUL.
    EXPECT_EQ(folder_content(),
              (std::map<std::string, std::string>{
                  {"a.txt", "body of /a"}, {"b.txt", "body of /b"}, {"c.bin", "\0\xff"s}}));
}

TEST_F(CommandRouter, WaitingTransfersHoldNoWorker) {
    // One more held download than there are workers: if each waiting transfer held a worker, the
    // binary download below could never run. With 4 workers, 5 are held.
    const int held = static_cast<int>(shell::worker_count()) + 1;
    std::vector<std::shared_ptr<ReplyRecord>> held_replies;
    for (int i = 0; i < held; ++i) {
        held_replies.push_back(dispatch("download_file", R"({"params":{"url":")" +
                                                             m_server.url("/held") +
                                                             R"(","filename":"held.txt"}})"));
    }
    // Ensures every held request has reached the handler, so all transfers are in flight before
    // the binary call.
    ASSERT_TRUE(m_gate.wait_for_waiters(held));

    const auto binary =
        dispatch("download_file_by_binary", R"({"params":{"filename":"now.txt","binary":[110]}})");
    EXPECT_EQ(binary->wait(), State::resolved);
    EXPECT_EQ(m_gate.waiters(), held); // every transfer is still held open
    for (const auto& reply : held_replies) {
        EXPECT_EQ(reply->state(), State::pending);
    }

    m_gate.open();
    for (const auto& reply : held_replies) {
        EXPECT_EQ(reply->wait(), State::resolved);
    }
    // Every held download asks for held.txt, yet the count expects one entry per download plus
    // now.txt.
    EXPECT_EQ(folder_content().size(), static_cast<std::size_t>(held) + 1);
}

} // namespace
} // namespace tolvex
