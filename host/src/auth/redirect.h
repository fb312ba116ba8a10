// The receiving end of the browser's return from the identity platform: a tiny HTTP listener
// on the loopback interface, written directly over sockets, that answers one redirect with a
// small result page and hands its query parameters to the sign-in flow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/oauth.h"

namespace auth::redirect {

using Params = std::map<std::string, std::string>;
using CancelCheck = std::function<bool()>;

class RedirectReceiver {
public:
    virtual ~RedirectReceiver() = default;
    virtual std::string redirect_uri() const = 0;
    // The `state` of this browser step: a redirect carrying another state (or none) ends the
    // wait like the right one (the caller fails with the state error) but gets the failure page.
    virtual void expect_state(std::string state) = 0;
    // Waits up to `timeout` for the redirect, asking `cancel` about every 40 ms whatever the
    // clients do: each connection has 5 s in all to send its request. The receiver is used up
    // afterwards.
    virtual oauth::Outcome<Params> wait_or_cancel(std::chrono::milliseconds timeout, const CancelCheck& cancel) = 0;
    oauth::Outcome<Params> wait(std::chrono::milliseconds timeout) {
        return wait_or_cancel(timeout, [] { return false; });
    }
};

struct Page {
    std::string html;
    std::string csp;
    static Page make(bool failure);
};

// "sha256-" and the standard base64 of the SHA-256 digest of the text.
std::string csp_hash(std::string_view text);

class Loopback : public RedirectReceiver {
public:
    // Listens on 127.0.0.1 (and ::1 when it can) on `port`, or on a free port.
    static oauth::Outcome<std::unique_ptr<Loopback>> bind(std::optional<std::uint16_t> port);
    ~Loopback() override;

    std::string redirect_uri() const override;
    void expect_state(std::string state) override { state_ = std::move(state); }
    oauth::Outcome<Params> wait_or_cancel(std::chrono::milliseconds timeout, const CancelCheck& cancel) override;
    std::uint16_t port() const { return port_; }

    // The answer for any request that is not the expected redirect.
    static constexpr std::string_view NOT_FOUND =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

private:
    Loopback() = default;
    // What the bytes of one connection hold so far.
    struct Head {
        enum class Kind { incomplete, bad, complete };
        Kind kind = Kind::incomplete;
        std::string request_line;
        std::optional<std::string> host;
    };
    static Head parse_head(std::string_view buf, bool ended);
    // Answers a complete request; the redirect parameters when it is the browser's return.
    std::optional<Params> respond(int fd, const Head& head);
    void close_all();

    std::vector<int> listeners_;
    std::uint16_t port_ = 0;
    std::optional<std::string> state_;
    Page ok_page_, error_page_;
};

// Records that the browser came back (any redirect), for bringing the main window forward.
class NoticeReturn : public RedirectReceiver {
public:
    NoticeReturn(std::unique_ptr<RedirectReceiver> inner, std::shared_ptr<std::atomic<bool>> returned)
        : inner_(std::move(inner)), returned_(std::move(returned)) {}
    std::string redirect_uri() const override { return inner_->redirect_uri(); }
    void expect_state(std::string state) override { inner_->expect_state(std::move(state)); }
    oauth::Outcome<Params> wait_or_cancel(std::chrono::milliseconds timeout, const CancelCheck& cancel) override {
        auto r = inner_->wait_or_cancel(timeout, cancel);
        if (oauth::ok(r)) returned_->store(true);
        return r;
    }

private:
    std::unique_ptr<RedirectReceiver> inner_;
    std::shared_ptr<std::atomic<bool>> returned_;
};

}  // namespace auth::redirect
