// The loopback receiver against raw requests: it takes exactly the one expected redirect
// (its own host name and port, the root path, the state of this step), answers it with the
// result page, refuses everything else without taking a code, and closes after it.
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "auth/redirect.h"
#include "i18n.h"

namespace {

using auth::redirect::Loopback;
using namespace std::chrono_literals;

// Sends `request` to 127.0.0.1:port and returns everything the receiver answers.
std::string ask(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "<refused>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::string get(std::uint16_t port, const std::string& target, const std::string& host) {
    return ask(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: t\r\n\r\n");
}

std::unique_ptr<Loopback> open_receiver() {
    auto r = Loopback::bind(std::nullopt);
    return std::move(std::get<0>(r));
}

TEST(AuthRedirect, TakesOnlyTheExpectedRedirectAndClosesAfterIt) {
    i18n::set_locale("en");
    auto rx = open_receiver();
    const auto port = rx->port();
    const std::string me = "localhost:" + std::to_string(port);
    EXPECT_EQ(rx->redirect_uri(), "http://localhost:" + std::to_string(port));
    rx->expect_state("S1");
    std::vector<std::string> refused;
    std::string page;
    std::thread browser([&] {
        std::this_thread::sleep_for(50ms);
        refused.push_back(get(port, "/favicon.ico", me));
        refused.push_back(get(port, "/", me));
        refused.push_back(ask(port, "GET\r\n\r\n"));
        refused.push_back(get(port, "/?code=stolen&state=S1", "evil.example"));
        refused.push_back(get(port, "/?code=stolen&state=S1", "localhost:1"));
        refused.push_back(get(port, "/other?code=stolen&state=S1", me));
        refused.push_back(get(port, "/?code=stolen&state=S2", me));
        refused.push_back(get(port, "/?code=stolen", me));
        page = get(port, "/??code=abc&state=S1&x=y%20z+w", "127.0.0.1:" + std::to_string(port));
    });
    auto got = rx->wait(10s);
    browser.join();
    ASSERT_TRUE(auth::oauth::ok(got));
    auto params = std::get<auth::redirect::Params>(got);
    EXPECT_EQ(params.at("code"), "abc");
    EXPECT_EQ(params.at("x"), "y z w");
    for (const auto& r : refused) EXPECT_EQ(r, Loopback::NOT_FOUND);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'none'; style-src 'sha256-"));
    EXPECT_NE(page.find("Signed in"), std::string::npos);
    EXPECT_NE(page.find("#4dab7a"), std::string::npos);
    // After the one redirect nobody listens any more.
    rx.reset();
    EXPECT_EQ(get(port, "/?code=second&state=S1", me), "<refused>");
}

TEST(AuthRedirect, ErrorsGetTheFailurePageWithMatchingLengthAndHashes) {
    i18n::set_locale("de");
    auto rx = open_receiver();
    const auto port = rx->port();
    std::string page;
    std::thread browser([&] {
        page = get(port, "/?error=access_denied&error_description=nein&state=S", "[::1]:" + std::to_string(port));
    });
    rx->expect_state("S");
    auto got = rx->wait(10s);
    browser.join();
    ASSERT_TRUE(auth::oauth::ok(got));
    EXPECT_EQ(std::get<auth::redirect::Params>(got).at("error_description"), "nein");
    const auto split = page.find("\r\n\r\n");
    const std::string body = page.substr(split + 4);
    EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(body.find("Zur\xC3\xBC" "ck zu drov:anta Zivevuve"), std::string::npos);
    EXPECT_NE(body.find("#ca984d"), std::string::npos);
    // The hashes in the policy are those of exactly the inline style and script sent.
    auto inner = [&](const std::string& open, const std::string& close) {
        auto s = body.find(open) + open.size();
        return body.substr(s, body.find(close, s) - s);
    };
    auto page_obj = auth::redirect::Page::make(true);
    EXPECT_NE(page_obj.csp.find("style-src '" + auth::redirect::csp_hash(inner("<style>", "</style>")) + "'"), std::string::npos);
    EXPECT_NE(page_obj.csp.find("script-src '" + auth::redirect::csp_hash(inner("<script>", "</script>")) + "'"), std::string::npos);
    EXPECT_EQ(auth::redirect::csp_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(AuthRedirect, TimesOutCancelsAndFallsBackFromATakenPort) {
    i18n::set_locale("en");
    auto rx = open_receiver();
    auto zero = rx->wait(0ms);
    EXPECT_EQ(std::get<auth::oauth::AuthError>(zero).display(), "cancelled: Sign-in timed out");
    auto rx2 = open_receiver();
    const auto t0 = std::chrono::steady_clock::now();
    auto cancelled = rx2->wait_or_cancel(10s, [] { return true; });
    EXPECT_EQ(std::get<auth::oauth::AuthError>(cancelled).display(), "cancelled: Sign-in cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);

    auto holder = open_receiver();
    auto fallback = Loopback::bind(holder->port());
    ASSERT_EQ(fallback.index(), 0u);
    EXPECT_NE(std::get<0>(fallback)->port(), holder->port());
}

}  // namespace
