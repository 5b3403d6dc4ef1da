// The OAuth-redirect listener over real loopback sockets.
#include "shell/plugins/oauth_plugin.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::shell {
namespace {

using namespace std::chrono_literals;

// Connects to 127.0.0.1:port; -1 when the connection is refused.
int connect_to(std::uint16_t port) {
    // The ten-second receive timeout bounds each recv in exchange, so a listener that never
    // answers or never closes fails the test instead of hanging it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed here and -1 is returned; exchange turns that into the
    // answer "refused".
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and reads the answer to its end.
std::string exchange(std::uint16_t port, std::string_view request) {
    const int fd = connect_to(port);
    if (fd < 0) {
        // "refused" cannot be mistaken for any HTTP answer, so the tests compare against it
        // directly to show the listener is gone.
        return "refused";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    // The loop stops only when recv returns 0 (the peer closed) or -1 (error or timeout), so the
    // whole answer arrives only because the listener closes after answering.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Carries the request target from the handler, which may run on the listener's thread, to the test
// thread through a promise; a second call would make set_value throw std::future_error.
struct Caught {
    std::promise<std::string> target;
    RedirectHandler handler() {
        // The lambda captures this, so the Caught object has to outlive every call the plugin
        // makes to the handler.
        return [this](std::string request_target) {
            target.set_value(std::move(request_target));
        };
    }
};

TEST(OAuthPlugin, HandsOneRedirectToTheHandlerThenCloses) {
    OAuthPlugin plugin;
    Caught caught;
    auto future = caught.target.get_future();
    // With no port given, start must report the nonzero port it actually bound, which every later
    // exchange connects to.
    const auto port = plugin.start(caught.handler());
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_NE(*port, 0);

    // Not a redirect: refused, and the listener waits on for the real one.
    for (const std::string_view bad :
         {"garbage\r\n\r\n", "POST /callback HTTP/1.1\r\n\r\n", "GET http://x/ HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(bad);
        // Each bad request gets its own 400 and its own connection, and the listener stays open,
        // so the next request in the loop still reaches it.
        EXPECT_TRUE(exchange(*port, bad).starts_with("HTTP/1.1 400 ")) << bad;
    }

    const std::string answer =
        exchange(*port, "GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("Sign-in finished"), std::string::npos) << answer;
    // The handler is bounded by the same ten seconds; without the wait, get could block forever if
    // the handler never ran.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "/callback?code=abc&state=xyz");

    // After one handled redirect the listener has closed, so a fresh connection is refused.
    EXPECT_EQ(exchange(*port, "GET /again HTTP/1.1\r\n\r\n"), "refused");
    // Cancel still succeeds for a port whose listener has already closed after a redirect.
    EXPECT_TRUE(plugin.cancel(*port).has_value());
}

TEST(OAuthPlugin, CancelClosesTheListenerWithoutCallingTheHandler) {
    OAuthPlugin plugin;
    bool called = false;
    const auto port = plugin.start([&called](std::string) { called = true; });
    ASSERT_TRUE(port.has_value()) << port.error();

    // A client that connected and said nothing does not keep the cancel waiting.
    const int silent = connect_to(*port);
    ASSERT_GE(silent, 0);
    // Cancel returns while the silent client is still connected; it is closed only afterwards.
    ASSERT_TRUE(plugin.cancel(*port).has_value());
    ::close(silent);

    EXPECT_EQ(exchange(*port, "GET /callback HTTP/1.1\r\n\r\n"), "refused");
    EXPECT_FALSE(called);
    // Once cancelled, the port is no longer known, so a second cancel fails with a message naming
    // it.
    const auto again = plugin.cancel(*port);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "no sign-in listener on port " + std::to_string(*port));
}

TEST(OAuthPlugin, TakenPortIsAnError) {
    OAuthPlugin plugin;
    const auto first = plugin.start([](std::string) {});
    ASSERT_TRUE(first.has_value()) << first.error();
    // Asking for the port the first listener holds makes start fail instead of sharing or moving
    // the port.
    const auto second = plugin.start([](std::string) {}, *first);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().starts_with("cannot listen on 127.0.0.1:" + std::to_string(*first)))
        << second.error();
}

} // namespace
} // namespace tolvex::shell
