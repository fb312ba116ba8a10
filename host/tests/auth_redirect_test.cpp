// The loopback receiver against raw requests: it takes exactly one redirect (its own host name
// and port, the root path), answers it with the result page, refuses everything else, keeps its
// deadlines whatever the clients do, and closes after it.
#include <thread>
#include <vector>

#include <fcntl.h>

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
    // A refused connection becomes a text of its own, so a test can tell a closed port from an
    // answer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "<refused>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // Reads until the receiver closes the connection or an error occurs, not until
    // `Content-Length` is reached. A receiver that kept the connection open would block this call.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::string get(std::uint16_t port, const std::string& target, const std::string& host) {
    return ask(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: t\r\n\r\n");
}

// No port is requested, so callers have to read the chosen one from `port()`. Ownership moves out
// of the variant to the caller; `std::get` throws if the bind failed.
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
    // Filled by the browser thread and read only after `join`, so it needs no lock.
    std::vector<std::string> refused;
    std::string page;
    // `ask` blocks until it is answered and `wait` blocks this thread, so the requests need a
    // thread of their own.
    std::thread browser([&] {
        std::this_thread::sleep_for(50ms);
        refused.push_back(get(port, "/favicon.ico", me));
        refused.push_back(get(port, "/", me));
        refused.push_back(ask(port, "GET\r\n\r\n"));
        // This and the next two requests carry the right state. Each is wrong in one other point:
        // the host name, the port, then the path.
        refused.push_back(get(port, "/?code=stolen&state=S1", "evil.example"));
        refused.push_back(get(port, "/?code=stolen&state=S1", "localhost:1"));
        refused.push_back(get(port, "/other?code=stolen&state=S1", me));
        refused.push_back(get(port, "/?code", me));  // a piece without "=" is skipped: no redirect
        page = get(port, "/??code=abc&state=S1&x=y%20z+w", "127.0.0.1:" + std::to_string(port));
    });
    auto got = rx->wait(10s);
    browser.join();
    ASSERT_TRUE(auth::oauth::ok(got));
    auto params = std::get<auth::redirect::Params>(got);
    EXPECT_EQ(params.at("code"), "abc");
    EXPECT_EQ(params.at("x"), "y z w");
    // Each refusal must be the same fixed answer, whatever the reason for it.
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
        // The `Host` header names the IPv6 loopback although the connection runs over IPv4; this
        // form is accepted too.
        page = get(port, "/?error=access_denied&error_description=nein&state=S", "[::1]:" + std::to_string(port));
    });
    // The browser may already be connecting at this point, but the expected state is set before
    // `wait` starts.
    rx->expect_state("S");
    auto got = rx->wait(10s);
    browser.join();
    // An error redirect is still a successful wait: its parameters are handed to the caller, and
    // only the page shows the failure.
    ASSERT_TRUE(auth::oauth::ok(got));
    EXPECT_EQ(std::get<auth::redirect::Params>(got).at("error_description"), "nein");
    const auto split = page.find("\r\n\r\n");
    const std::string body = page.substr(split + 4);
    // The length is compared in bytes, which matters because the German page contains characters
    // of more than one byte.
    EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    // The literal is split after `\xBC` because the following `c` would otherwise be read as part
    // of the hex escape.
    EXPECT_NE(body.find("Zur\xC3\xBC" "ck zu drov:anta Zivevuve"), std::string::npos);
    EXPECT_NE(body.find("#ca984d"), std::string::npos);
    // The hashes in the policy are those of exactly the inline style and script sent.
    auto inner = [&](const std::string& open, const std::string& close) {
        // Returns only the text between the tags, since a policy hash covers the content without
        // its element.
        auto s = body.find(open) + open.size();
        return body.substr(s, body.find(close, s) - s);
    };
    // This page is built separately from the one received, so the hashes agree only while both
    // carry the same style and script.
    auto page_obj = auth::redirect::Page::make(true);
    EXPECT_NE(page_obj.csp.find("style-src '" + auth::redirect::csp_hash(inner("<style>", "</style>")) + "'"), std::string::npos);
    EXPECT_NE(page_obj.csp.find("script-src '" + auth::redirect::csp_hash(inner("<script>", "</script>")) + "'"), std::string::npos);
    EXPECT_EQ(auth::redirect::csp_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(AuthRedirect, TimesOutCancelsAndFallsBackFromATakenPort) {
    i18n::set_locale("en");
    auto rx = open_receiver();
    // A wait of zero must end with the time-out error instead of blocking. Its kind is
    // `cancelled`, as with a real cancel, so only the message tells them apart.
    auto zero = rx->wait(0ms);
    EXPECT_EQ(std::get<auth::oauth::AuthError>(zero).display(), "cancelled: Sign-in timed out");
    auto rx2 = open_receiver();
    const auto t0 = std::chrono::steady_clock::now();
    // The cancel check is true from the start, so the wait has to end well before its 10 seconds.
    auto cancelled = rx2->wait_or_cancel(10s, [] { return true; });
    EXPECT_EQ(std::get<auth::oauth::AuthError>(cancelled).display(), "cancelled: Sign-in cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);

    // `holder` must stay alive here, as it keeps the port taken. `bind` then succeeds on a
    // different port instead of failing.
    auto holder = open_receiver();
    auto fallback = Loopback::bind(holder->port());
    ASSERT_EQ(fallback.index(), 0u);
    EXPECT_NE(std::get<0>(fallback)->port(), holder->port());
}

// Opens a connection to 127.0.0.1:port without sending anything.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // The caller owns a returned descriptor and has to close it; -1 means that no connection
        // was made.
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

TEST(AuthRedirect, ASlowClientHoldsOffNeitherCancelNorTheTimeOut) {
    i18n::set_locale("en");
    for (bool by_cancel : {true, false}) {
        SCOPED_TRACE(by_cancel ? "cancel" : "time-out");
        auto rx = open_receiver();
        const auto port = rx->port();
        // Both flags are shared between threads, hence atomic.
        std::atomic<bool> stop{false}, cancelled{false};
        // One byte a second of a request that never ends.
        std::thread slow([&] {
            int fd = connect_to(port);
            // The blank line that would end the headers is missing. At one byte a second the 48
            // bytes outlast the 2.5 seconds of either case, so the client is still sending when
            // the wait should end.
            const std::string req = "GET /?code=x&state=S HTTP/1.1\r\nHost: localhost\r\n";
            for (std::size_t i = 0; !stop && i < req.size(); ++i) {
                ::send(fd, &req[i], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(1s);
            }
            ::close(fd);
        });
        std::thread canceller([&] {
            std::this_thread::sleep_for(2500ms);
            if (by_cancel) cancelled = true;
        });
        const auto start = Clock::now();
        // With a cancel the time-out is 60 seconds, so only the flag can end the wait in time. In
        // the other case the flag stays false and only the 2.5 seconds can.
        auto got = rx->wait_or_cancel(by_cancel ? 60s : 2500ms, [&] { return cancelled.load(); });
        // Taken before the joins, because the slow client may sleep for up to another second
        // before it sees `stop`.
        const auto took = Clock::now() - start;
        stop = true;
        canceller.join();
        slow.join();
        ASSERT_FALSE(auth::oauth::ok(got));
        EXPECT_EQ(std::get<auth::oauth::AuthError>(got).display(),
                  by_cancel ? "cancelled: Sign-in cancelled" : "cancelled: Sign-in timed out");
        EXPECT_LT(took, 3500ms);  // 2.5 s to the cancel or time-out, then under 1 s
    }
}

TEST(AuthRedirect, IdleAndJunkConnectionsDoNotDelayTheReturn) {
    struct Case {
        const char* name;
        int count;
        std::string junk;  // sent on each connection; empty: stay idle
    };
    // The half requests carry a `code` but no end of headers, so they must never count as the
    // redirect.
    const std::vector<Case> cases{
        {"ten idle", 10, ""},
        {"fifty half requests", 50, "GET /?code=junk HTTP/1.1\r\nHost: local"},
        {"fifty garbage lines", 50, "\xff\xfe garbage without end"},
        {"a hundred idle, more than are served at once", 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rx = open_receiver();
        const auto port = rx->port();
        rx->expect_state("S");
        // The clients come while the receiver waits, as a browser's and a prober's would.
        std::vector<int> held;
        std::string page;
        Clock::time_point sent;
        std::thread browser([&] {
            std::this_thread::sleep_for(100ms);
            for (int i = 0; i < c.count; ++i) {
                int fd = connect_to(port);
                // A failed connection is skipped here but not forgiven: the later comparison of
                // `held.size()` with the count reports it.
                if (fd < 0) continue;
                // The receiver may already have closed the connection; MSG_NOSIGNAL keeps such a
                // send from ending the test process with SIGPIPE.
                if (!c.junk.empty()) ::send(fd, c.junk.data(), c.junk.size(), MSG_NOSIGNAL);
                held.push_back(fd);
            }
            // Gives the receiver time to meet the junk connections before the real request
            // arrives.
            std::this_thread::sleep_for(300ms);
            sent = Clock::now();
            page = get(port, "/?code=real&state=S", "localhost:" + std::to_string(port));
        });
        auto got = rx->wait(30s);
        // Taken before `join` so that it marks the return of `wait` itself. The 2-second limit
        // runs from the sending of the real request, not from the start of the wait.
        const auto done = Clock::now();
        browser.join();
        for (int fd : held) ::close(fd);
        EXPECT_EQ(held.size(), static_cast<std::size_t>(c.count));
        ASSERT_TRUE(auth::oauth::ok(got));
        EXPECT_EQ(std::get<auth::redirect::Params>(got).at("code"), "real");
        EXPECT_LT(done - sent, 2s);
        EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK"));
    }
}

TEST(AuthRedirect, AReturnWithAnotherStateEndsTheWaitAtOnce) {
    i18n::set_locale("en");
    // The three targets cover a wrong state, a missing one, and an error answer with a wrong
    // state.
    for (const std::string target : {"/?code=c&state=WRONG", "/?code=c", "/?error=access_denied&state=WRONG"}) {
        SCOPED_TRACE(target);
        auto rx = open_receiver();
        const auto port = rx->port();
        rx->expect_state("S");
        std::string page;
        std::thread browser([&] { page = get(port, target, "localhost:" + std::to_string(port)); });
        const auto start = Clock::now();
        // The wait is far longer than the 1 second allowed below, so only the mismatched redirect
        // itself can end it in time.
        auto got = rx->wait(900s);
        browser.join();
        EXPECT_LT(Clock::now() - start, 1s);
        // The caller sees a state that is not its own and fails with the state error.
        ASSERT_TRUE(auth::oauth::ok(got));
        const auto& params = std::get<auth::redirect::Params>(got);
        // The second target has no `state` at all, so `count` has to be asked first: `at` would
        // throw.
        EXPECT_TRUE(!params.count("state") || params.at("state") != "S");
        EXPECT_NE(page.find("#ca984d"), std::string::npos);  // the failure page, not "Signed in"
    }
}

}  // namespace
