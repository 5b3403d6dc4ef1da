// The download_file body against a loopback HTTP server and a real download folder.
#include "app/invoke/download_file.hpp"
#include "app/invoke/download_fixture.hpp"
#include "fakes/content_coding.hpp"
#include "fakes/loopback_http_server.hpp"
#include "fakes/run_task.hpp"

#include <arpa/inet.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tolvex::app::invoke {
namespace {

using namespace std::string_literals;
using testing::HttpResponse;

// Holds an embedded NUL, a 0x01 byte, a 0xff byte and a CR LF pair. The s suffix keeps the length
// past the NUL, so a save that stops at a NUL or rewrites line ends fails the byte-for-byte
// comparison.
const std::string file_bytes = "%PDF\0\x01\xff body\r\n"s;
// "%PDF coded body\n" as gzip.
const std::string gzip_bytes =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x0d\x70\x71\x53\x48\xce\x4f"
    "\x49\x4d\x51\x48\xca\x4f\xa9\xe4\x02\x00\x3e\xd3\x42\x8b\x10\x00\x00\x00"s;

const std::string coded_document = testing::sample_document();

// "/coded/br/chunked/cut": the document br-coded, sent chunked, its coded stream cut mid-way
// (the transfer itself ends in the ordinary way); "whole" sends it all, "garbage" text that is
// no coded stream.
HttpResponse coded_response(const std::string& path) {
    // The second path segment names the coding. map::at throws std::out_of_range for any name not
    // listed, so only these three codings can be routed.
    const std::map<std::string, testing::Coding> codings = {{"gzip", testing::Coding::gzip},
                                                            {"deflate", testing::Coding::deflate},
                                                            {"br", testing::Coding::br}};
    // The third segment chooses how the body's end is marked: by a declared length, by closing the
    // connection, or by chunked framing.
    const std::map<std::string, testing::BodyFraming> framings = {
        {"length", testing::BodyFraming::length},
        {"close", testing::BodyFraming::close},
        {"chunked", testing::BodyFraming::chunked}};
    // Splits the path at each slash after the leading one. For "/coded/br/chunked/cut" the finds
    // give 6, 9, 17 and npos, so parts become coded, br, chunked and cut; the last substr takes
    // the rest because its length runs past the end.
    std::vector<std::string> parts;
    for (std::size_t start = 1, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
    }
    HttpResponse response;
    // The header spells the coding exactly as the path does, so the header and the encoder agree
    // on every route.
    response.headers = {"Content-Encoding: " + parts.at(1)};
    response.framing = framings.at(parts.at(2));
    const std::string body = testing::encode(codings.at(parts.at(1)), coded_document);
    // "cut" keeps the first half of the coded bytes, so a 41-byte stream sends 20. Any fourth
    // segment other than whole or cut sends plain text under the coded header, which the client
    // must fail to decode.
    response.body = parts.at(3) == "whole" ? body
                    : parts.at(3) == "cut" ? body.substr(0, body.size() / 2)
                                           : "plain text, no coded stream";
    return response;
}

// Answers for the fixture's server. Each known path gets its canned answer, "/empty" keeps the
// default response with its empty body, and every other path gets a 500.
HttpResponse route(const std::string& path) {
    HttpResponse response;
    if (path.starts_with("/coded/")) {
        return coded_response(path);
    }
    // The client does not know this coding name, and the success cases expect these bytes saved
    // undecoded.
    if (path == "/unknown-coding") {
        response.headers = {"Content-Encoding: x-custom"};
        response.body = file_bytes;
    } else if (path == "/file") {
        response.body = file_bytes;
    } else if (path == "/missing") {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<html>missing</html>";
    } else if (path == "/gzip-padded") {
        response.headers = {"Content-Encoding: gzip"};
        response.body = gzip_bytes + std::string(16, '\0');
    } else if (path == "/gzip-typed") {
        response.headers = {"Content-Encoding: gzip", "Content-Type: application/gzip"};
        response.body = gzip_bytes;
    } else if (path.starts_with("/status/")) {
        const std::map<std::string, std::pair<int, std::string>> statuses = {
            {"204", {204, "No Content"}},
            {"206", {206, "Partial Content"}},
            {"304", {304, "Not Modified"}}};
        // substr(8) drops the eight characters of "/status/", so "/status/206" looks up "206". An
        // unlisted code throws from at().
        std::tie(response.status, response.reason) = statuses.at(path.substr(8));
        // Only 206 gets a body, a real 100-byte part with its range, so its failure comes from the
        // status itself.
        if (response.status == 206) {
            response.headers = {"Content-Range: bytes 0-99/1000"};
            response.body = std::string(100, 'p');
        }
    } else if (path == "/gzip" || path == "/gzip-cut") {
        response.headers = {"Content-Encoding: gzip"};
        response.body = path == "/gzip" ? gzip_bytes : gzip_bytes.substr(0, 20);
        response.declared_length = gzip_bytes.size();
    } else if (path == "/cut") {
        response.body = "only part";
        response.declared_length = 1000;
    } else if (path.starts_with("/redirect/")) {
        // substr(10) drops "/redirect/". Each answer points one step lower until 1 points at
        // /file, so "/redirect/9" takes nine redirects and ten requests, while "/redirect/10"
        // needs a tenth redirect, which the failure cases expect refused.
        const int left = std::stoi(path.substr(10));
        response.status = 302;
        response.reason = "Found";
        response.headers = {"Location: " +
                            (left == 1 ? "/file"s : "/redirect/" + std::to_string(left - 1))};
    } else if (path != "/empty") {
        response.status = 500;
        response.reason = "Internal Server Error";
    }
    return response;
}

// A port on which nothing listens: bound, never listened on, so a connection is refused.
class RefusingPort {
public:
    // The zeroed address has port 0, so bind lets the system pick a free loopback port;
    // getsockname then writes that port back into address.
    RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    [[nodiscard]] std::string url() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/x";
    }

private:
    int m_socket;
    std::uint16_t m_port = 0;
};

class DownloadFileTask : public testing::DownloadFixture {
protected:
    // Runs the body to its end. An empty result means either that the body never ended, which the
    // expectation also flags, or that it ended without an outcome; the callers' has_value checks
    // catch both.
    CommandOutcome download(std::string url, std::string filename) {
        auto ended = testing::run_to_end(
            download_file_task(m_app, DownloadFileParams{std::move(url), std::move(filename)}));
        EXPECT_TRUE(ended.has_value()) << "the body did not end";
        return ended.value_or(std::nullopt);
    }

    // Every test's requests go through route. The server keeps each request it receives, and the
    // tests count and inspect them.
    testing::LoopbackHttpServer m_server{&route};
};

TEST_F(DownloadFileTask, SavesExactlyTheResponseBytesUnderTheNamesPlace) {
    struct Case {
        std::string url_path;
        std::string filename;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
    };
    // In these cases a taken name gets -1 before its last extension (report-1.pdf,
    // backup.tar-1.gz), and a name with path parts is cut to its last component. Coded answers are
    // decoded unless the name ends in .gz or the answer is typed application/gzip, and an unknown
    // coding is saved as sent.
    const std::vector<Case> cases = {
        {"/file", "report.pdf", {}, {{"report.pdf", file_bytes}}},
        {"/file",
         "report.pdf",
         {{"report.pdf", "original"}},
         {{"report.pdf", "original"}, {"report-1.pdf", file_bytes}}},
        {"/file", "../x.txt", {}, {{"x.txt", file_bytes}}},
        {"/file", "C:\\Temp\\x.txt", {}, {{"x.txt", file_bytes}}},
        {"/empty", "empty.bin", {}, {{"empty.bin", ""}}},
        {"/redirect/9", "chain.pdf", {}, {{"chain.pdf", file_bytes}}},
        {"/gzip", "coded.pdf", {}, {{"coded.pdf", "%PDF coded body\n"}}},
        {"/gzip-padded", "coded.pdf", {}, {{"coded.pdf", "%PDF coded body\n"}}},
        {"/gzip", "backup.tar.gz", {}, {{"backup.tar.gz", gzip_bytes}}},
        {"/gzip",
         "backup.tar.gz",
         {{"backup.tar.gz", "x"}},
         {{"backup.tar.gz", "x"}, {"backup.tar-1.gz", gzip_bytes}}},
        {"/gzip-typed", "backup", {}, {{"backup", gzip_bytes}}},
        {"/coded/deflate/close/whole", "d.pdf", {}, {{"d.pdf", coded_document}}},
        {"/coded/br/chunked/whole", "b.pdf", {}, {{"b.pdf", coded_document}}},
        {"/unknown-coding", "raw.bin", {}, {{"raw.bin", file_bytes}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url_path + " as " + c.filename);
        // Emptying the folder first keeps a file from an earlier case from causing -1 naming or
        // showing up in the whole-folder comparison, which also fails on any leftover partial
        // file.
        empty_folder();
        for (const auto& [name, content] : c.before) {
            put_file(name, content);
        }

        const CommandOutcome outcome = download(m_server.url(c.url_path), c.filename);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->has_value()) << outcome->error();
        EXPECT_EQ(folder_content(), c.after);
        // new_toasts returns only what was posted since its last call, so each success must post
        // exactly start and then success.
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::success_toast}));
    }
}

// The value of the header field `name` in a request's header block, if it is there.
std::optional<std::string> field(const std::string& request, const std::string& name) {
    // Searching with the preceding CR LF keeps the request line and the tails of longer names from
    // matching. Only the first occurrence is found, and the match is case-sensitive.
    const std::size_t start = request.find("\r\n" + name + ": ");
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t value = start + name.size() + 4;
    return request.substr(value, request.find("\r\n", value) - value);
}

TEST_F(DownloadFileTask, SendsTheSessionsUserAgentAndToEachHostOnlyItsOwnCookies) {
    // What the store holds; the cookie engine picks what each request's address may carry (Secure
    // ones it sends to loopback addresses as to https, as browsers do).
    const std::vector<shell::HttpCookie> cookies = {
        {"127.0.0.1", "/", "session", "s3cr3t", 0, false, true},
        {"127.0.0.1", "/", "theme", "dark", 4102444800, false, false}, // expires in 2100
        {"127.0.0.1", "/", "gone", "1", 1, false, false},              // expired
        {"127.0.0.1", "/account", "narrow", "1", 0, false, false},     // another path
        {"127.0.0.1", "/", "tab", "a\tb", 0, false, false},            // no Netscape line
        {"localhost", "/", "other_host", "b", 0, false, true},
        {".example.com", "/", "elsewhere", "1", 0, false, false},
    };
    m_window->set_session(shell::RequestSession{cookies, "TolvexTest/1.0 (unit)"});
    // A server on 127.0.0.1 that sends the download to the file server under another host name.
    const std::string on_localhost =
        "http://localhost:" + std::to_string(m_server.port()) + "/file";
    testing::LoopbackHttpServer redirecting([&](const std::string&) {
        HttpResponse response;
        response.status = 302;
        response.reason = "Found";
        response.headers = {"Location: " + on_localhost};
        return response;
    });
    struct Case {
        std::string url;
        std::optional<std::string> cookie; // the Cookie field that reaches the file server
    };
    const std::vector<Case> cases = {
        {m_server.url("/file"), "session=s3cr3t; theme=dark"},
        {on_localhost, "other_host=b"},
        {redirecting.url("/moved"), "other_host=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        empty_folder();
        // m_server keeps the requests from earlier cases, so each case looks only at the one
        // request it adds.
        const auto before = m_server.requests().size();

        const CommandOutcome outcome = download(c.url, "a.bin");

        ASSERT_TRUE(outcome.has_value() && outcome->has_value());
        const auto requests = m_server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::string& request = requests.back();
        EXPECT_TRUE(request.starts_with("GET /file HTTP/1.1\r\n")) << request;
        EXPECT_EQ(field(request, "Accept"), "*/*");
        EXPECT_EQ(field(request, "Accept-Encoding"), "gzip, deflate, br");
        EXPECT_EQ(field(request, "User-Agent"), "TolvexTest/1.0 (unit)");
        EXPECT_EQ(field(request, "Cookie"), c.cookie);
    }
    ASSERT_EQ(redirecting.requests().size(), 1u);
    EXPECT_EQ(field(redirecting.requests()[0], "Cookie"), "session=s3cr3t; theme=dark");
    // The session is read once per download, and there are three downloads.
    EXPECT_EQ(m_window->session_reads(), 3);
}

// With no session set on the window, neither field appears at all.
TEST_F(DownloadFileTask, WithoutASessionSendsNoCookieAndNoUserAgent) {
    const CommandOutcome outcome = download(m_server.url("/file"), "a.bin");
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(field(requests[0], "User-Agent"), std::nullopt);
    EXPECT_EQ(field(requests[0], "Cookie"), std::nullopt);
}

TEST_F(DownloadFileTask, FailsWithTheCausesTextAndLeavesNothingBehind) {
    const RefusingPort refusing;
    struct Case {
        std::string url;
        std::string filename;
        std::string text;     // the answer's text, or its beginning when it ends in "…"
        std::size_t requests; // how many reached the server
    };
    // Name and scheme checks end the body before any connection, so those rows expect 0 requests,
    // and the refused port records none. /redirect/10 records ten. The NUL in "a\0b.txt" is
    // refused only when the file is created after the transfer, so that row expects one.
    const std::vector<Case> cases = {
        {m_server.url("/file"), "..", "the file name cannot be used", 0},
        {m_server.url("/file"), "", "the file name cannot be used", 0},
        {"report.pdf", "report.pdf", "Bad scheme", 0},
        {"ftp://127.0.0.1/x", "x",
         "Network Error: Protocol \"ftp\" not supported or disabled in libcurl", 0},
        {"file:///etc/hostname", "x",
         "Network Error: Protocol \"file\" not supported or disabled in libcurl", 0},
        {"data:text/plain,hi", "x",
         "Network Error: Protocol \"data\" not supported or disabled in libcurl", 0},
        {"JavaScript:alert(1)", "x",
         "Network Error: Protocol \"javascript\" not supported or disabled in libcurl", 0},
        {"blob:" + m_server.url("/0b4c"), "x",
         "Network Error: Protocol \"blob\" not supported or disabled in libcurl", 0},
        {refusing.url(), "x", "Network Error: Failed to connect to 127.0.0.1 port…", 0},
        {m_server.url("/redirect/10"), "x", "Network Error: Maximum (9) redirects followed", 10},
        {m_server.url("/cut"), "x", "Network Error: transfer closed with…", 1},
        {m_server.url("/gzip-cut"), "x", "Network Error: transfer closed with…", 1},
        {m_server.url("/coded/gzip/close/cut"), "x",
         "Network Error: transfer closed before the end of the gzip-coded body", 1},
        {m_server.url("/coded/deflate/close/cut"), "x",
         "Network Error: transfer closed before the end of the deflate-coded body", 1},
        {m_server.url("/coded/br/close/cut"), "x",
         "Network Error: transfer closed before the end of the br-coded body", 1},
        {m_server.url("/coded/gzip/chunked/cut"), "x",
         "Network Error: transfer closed before the end of the gzip-coded body", 1},
        {m_server.url("/coded/gzip/close/garbage"), "x",
         "Network Error: the gzip-coded body does not decode", 1},
        {m_server.url("/missing"), "x", "HTTP error: 404 Not Found", 1},
        {m_server.url("/status/204"), "x", "HTTP error: 204 No Content (the answer holds no file)",
         1},
        {m_server.url("/status/206"), "x",
         "HTTP error: 206 Partial Content (the answer holds only part of the file)", 1},
        {m_server.url("/status/304"), "x",
         "HTTP error: 304 Not Modified (the answer holds no file)", 1},
        {m_server.url("/file"), "a\0b.txt"s, "Invalid argument (os error 22)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " as " + ::testing::PrintToString(c.filename));
        const auto requests_before = m_server.requests().size();

        const CommandOutcome outcome = download(c.url, c.filename);

        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        // The ellipsis is three bytes in UTF-8, so dropping the last three leaves the prefix the
        // error must start with. Rows that end this way cover text that varies, such as the
        // refused port's number.
        if (c.text.ends_with("…")) {
            EXPECT_TRUE(outcome->error().starts_with(c.text.substr(0, c.text.size() - 3)))
                << outcome->error();
        } else {
            EXPECT_EQ(outcome->error(), c.text);
        }
        EXPECT_EQ(m_server.requests().size() - requests_before, c.requests);
        EXPECT_TRUE(folder_content().empty());
        // Every failure posts the start toast and then the failure toast, even one that ends
        // before any request.
        EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::failure_toast}));
    }
}

// A session that cannot be read stops the body before any request, and its text becomes the error
// verbatim.
TEST_F(DownloadFileTask, FailsWhenTheSessionCannotBeReadAndSendsNothing) {
    m_window->set_session(
        unexpected(std::string("the web view's cookies could not be read: gone")));
    const CommandOutcome outcome = download(m_server.url("/file"), "x");
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), "the web view's cookies could not be read: gone");
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(folder_content().empty());
    EXPECT_EQ(new_toasts(), (std::vector{testing::start_toast, testing::failure_toast}));
}

TEST_F(DownloadFileTask, ReportsAFolderThatRefusesTheFile) {
    const auto not_a_folder = m_folder.path() / "not-a-folder";
    put_file("not-a-folder", "x");
    // The download folder is pointed at a regular file, so creating the download inside it fails
    // with the system's ENOTDIR text.
    testing::set_download_dir(not_a_folder.string());
    const CommandOutcome in_file = download(m_server.url("/file"), "x");
    ASSERT_TRUE(in_file.has_value());
    ASSERT_FALSE(in_file->has_value());
    EXPECT_EQ(in_file->error(), "Not a directory (os error 20)");

    testing::set_download_dir(std::nullopt);
    const CommandOutcome no_folder = download(m_server.url("/file"), "x");
    ASSERT_TRUE(no_folder.has_value());
    ASSERT_FALSE(no_folder->has_value());
    EXPECT_EQ(no_folder->error(), "no download folder");

    // Neither failure sends a request, so the folder is checked before the transfer, and the
    // regular file is left unchanged.
    EXPECT_EQ(folder_content(), (std::map<std::string, std::string>{{"not-a-folder", "x"}}));
    EXPECT_TRUE(m_server.requests().empty());
}

// Twenty threads ask for the same name at once. Each must get its own complete file: report.pdf,
// then report-1.pdf through report-19.pdf.
TEST_F(DownloadFileTask, TwentySameNameDownloadsAtOnceEndInTwentyCompleteFiles) {
    constexpr int downloads = 20;
    std::vector<std::thread> callers;
    std::vector<CommandOutcome> outcomes(downloads);
    for (int i = 0; i < downloads; ++i) {
        // outcomes is sized up front and i is captured by value, so each thread writes only its
        // own element and the vector never grows while threads run.
        callers.emplace_back([&, i] {
            outcomes[static_cast<std::size_t>(i)] = download(m_server.url("/file"), "report.pdf");
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    std::map<std::string, std::string> expected{{"report.pdf", file_bytes}};
    for (int i = 1; i < downloads; ++i) {
        expected["report-" + std::to_string(i) + ".pdf"] = file_bytes;
    }
    EXPECT_EQ(folder_content(), expected);
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->has_value());
    }
}

TEST_F(DownloadFileTask, StopsWithoutAnOutcomeWhenAToastCannotBePosted) {
    struct Case {
        std::size_t posts_taken;
        std::map<std::string, std::string> after;
    };
    const std::vector<Case> cases = {
        {0, {}},                         // no start message: nothing else happens
        {1, {{"done.pdf", file_bytes}}}, // the result message: the file is already saved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posts_taken);
        empty_folder();
        // Each case uses its own app whose single window accepts posts_taken posts and then
        // refuses the rest, so the fixture's window is not involved.
        const auto app = std::make_shared<testing::FakeAppHandle>();
        app->add_window("welk")->refuse_after(c.posts_taken);
        auto ended = testing::run_to_end(
            download_file_task(app, DownloadFileParams{m_server.url("/file"), "done.pdf"}));
        ASSERT_TRUE(ended.has_value());
        EXPECT_FALSE(ended->has_value());
        EXPECT_EQ(folder_content(), c.after);
    }

    // An app with no window at all gives no outcome either and saves nothing, so a missing window
    // stops the body before the download.
    empty_folder();
    const auto no_window =
        testing::run_to_end(download_file_task(std::make_shared<testing::FakeAppHandle>(),
                                               DownloadFileParams{m_server.url("/file"), "x"}));
    ASSERT_TRUE(no_window.has_value());
    EXPECT_FALSE(no_window->has_value());
    EXPECT_TRUE(folder_content().empty());
}

} // namespace
} // namespace tolvex::app::invoke
