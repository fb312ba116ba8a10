/*
 * Receives the browser's return from the sign-in on a small HTTP server on the loopback addresses.
 * Loopback::bind opens the listeners and prepares both answer pages, redirect_uri names the
 * address for the sign-in request, and wait_or_cancel then runs one poll loop until the return
 * arrives, the time is up, the caller cancels or a system call fails. In that loop parse_head
 * judges the bytes collected so far and respond decides whether a complete request is the awaited
 * return. Leaving the loop closes the listeners, so an instance serves one wait. The returned
 * parameters may also describe a failure or carry a foreign state, so the caller has to examine
 * them.
 */
#include "auth/redirect.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sodium.h>

#include "i18n.h"
#include "lib/text.h"

namespace auth::redirect {

namespace {

// The program's mark, as the interface shows it.
constexpr std::string_view MARK =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">)"
    R"(<rect width="256" height="256" rx="56" fill="#161614"/>)"
    R"(<rect x="62" y="66" width="140" height="30" rx="9" fill="#050504"/>)"
    R"(<rect x="54" y="58" width="140" height="30" rx="9" fill="#efe8d8"/>)"
    R"(<rect x="62" y="118" width="140" height="30" rx="9" fill="#050504"/>)"
    R"(<rect x="54" y="110" width="140" height="30" rx="9" fill="#8cb4f5"/>)"
    R"(<rect x="62" y="170" width="100" height="30" rx="9" fill="#050504"/>)"
    R"(<rect x="54" y="162" width="100" height="30" rx="9" fill="#efe8d8"/>)"
    R"(</svg>)";

// Browsers may refuse to let a script close a tab it did not open, which is why the page text also
// tells the user to close it. The page and its policy hash both use this constant, so a change
// here reaches both.
constexpr std::string_view SCRIPT = "setTimeout(function(){try{window.close()}catch(e){}},900);";

std::string sys_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

}  // namespace

// Gives the hash in the form a content security policy expects: standard base64 with padding, 44
// characters for the 32 bytes. The caller adds the single quotes. If the library cannot start, the
// bare prefix matches no content, so the browser ignores style and script but still shows the
// text.
std::string csp_hash(std::string_view text) {
    if (sodium_init() < 0) return "sha256-";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The length includes the closing zero byte, 45 in total, which the resize below removes.
    std::string out(sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return "sha256-" + out;
}

Page Page::make(bool failure) {
    // The language is read when the page is built. As bind builds both pages, a later change of
    // language does not reach a running wait.
    const bool en = i18n::english();
    const std::string_view title = failure ? (en ? "Back to drov:anta Zivevuve" : "Zurück zu drov:anta Zivevuve")
                                           : (en ? "Signed in" : "Angemeldet");
    // The literals are split after \x9F because a hex escape takes every hex digit that follows,
    // and the "e" of "en" would be read as part of it.
    const std::string_view message =
        failure ? (en ? "It shows you what to do next. You can close this tab."
                      : "Dort steht, wie es weitergeht. Du kannst diesen Tab schlie\xC3\x9F"
                        "en.")
                : (en ? "drov:anta Zivevuve is back in front. You can close this tab."
                      : "drov:anta Zivevuve ist wieder vorne. Du kannst diesen Tab schlie\xC3\x9F"
                        "en.");
    const std::string_view colour = failure ? "#ca984d" : "#4dab7a";
    // Doubled braces are literal braces for the formatter; the one real placeholder is the colour
    // of the dot beside the heading.
    const std::string style = fmt::format(
        "*{{box-sizing:border-box}}html{{color-scheme:dark}}"
        "body{{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:24px 16px;"
        "background:#151514;color:#e7e6e2;font:15px/1.5 'Inter Variable',Inter,system-ui,-apple-system,'Segoe UI',"
        "sans-serif;-webkit-font-smoothing:antialiased}}"
        "main{{width:100%;max-width:440px;padding:36px 32px 32px;background:#1d1c1b;border-radius:14px;"
        "box-shadow:0 0 0 1px rgba(244,243,240,.065),0 3px 6px rgba(10,10,9,.2),0 9px 24px rgba(10,10,9,.4)}}"
        ".brand{{display:flex;align-items:center;gap:14px;margin-bottom:32px}}"
        ".brand svg{{width:44px;height:44px;flex-shrink:0}}"
        ".word{{display:flex;align-items:baseline;gap:7px}}"
        ".word b{{font-family:Metadannye,sans-serif;font-weight:400;font-size:27px;letter-spacing:.03em;line-height:1;"
        "color:#f4f3f0;font-synthesis:none}}"
        ".word span{{font-size:16px;font-weight:500;line-height:1;color:#85837e}}"
        "h1{{display:flex;align-items:center;gap:10px;margin:0 0 6px;font-size:19px;font-weight:600;line-height:1.3;"
        "color:#f4f3f0}}"
        "h1 i{{width:8px;height:8px;border-radius:50%;background:{};flex-shrink:0}}"
        "p{{margin:0;color:#b2b0ab}}",
        colour);
    Page p;
    // The style is passed as an argument, so its single braces are not read as placeholders. Title
    // and message go in without HTML escaping, which holds as long as they are fixed texts without
    // markup.
    p.html = fmt::format(
        "<!doctype html><html lang=\"{}\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>drov:anta Zivevuve</title>"
        "<style>{}</style></head><body><main><div class=\"brand\">{}<div class=\"word\"><b>drov:anta</b>"
        "<span>Zivevuve</span></div></div><h1><i></i>{}</h1><p>{}</p></main><script>{}</script></body></html>",
        en ? "en" : "de", style, MARK, title, message, SCRIPT);
    // The browser hashes the exact bytes between the tags. A blank or line break added around the
    // style or script placeholder above would change the hash and block that block.
    p.csp = fmt::format(
        "default-src 'none'; style-src '{}'; font-src data:; script-src '{}'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'",
        csp_hash(style), csp_hash(SCRIPT));
    return p;
}

// ---------------------------------------------------------------------------------------------

oauth::Outcome<std::unique_ptr<Loopback>> Loopback::bind(std::optional<std::uint16_t> port) {
    // Gives the listening socket and 0, or -1 and the error number. The address is loopback, so
    // other machines cannot connect.
    auto open4 = [](std::uint16_t p) -> std::pair<int, int> {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return {-1, errno};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // The number is saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return {-1, e};
        }
        return {fd, 0};
    };
    // Port 0 lets the system choose a free port.
    auto [fd, err] = open4(port.value_or(0));
    // A wished port that cannot be opened is replaced by a free one, so the caller must take the
    // address from redirect_uri and not from its own wish. If this fails too, the second error is
    // reported.
    if (fd < 0 && port.value_or(0) != 0) std::tie(fd, err) = open4(0);
    if (fd < 0) return oauth::AuthError::other("Loopback-Port: " + sys_error(err));
    std::unique_ptr<Loopback> lb(new Loopback());
    // From here the object owns the socket, and each early return below closes it through the
    // destructor.
    lb->listeners_.push_back(fd);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Asks for the real port, which is unknown so far if the system chose it.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return oauth::AuthError::other(sys_error(errno));
    lb->port_ = ntohs(a.sin_port);
    // The address handed out says "localhost", which a browser may resolve to the IPv6 loopback
    // first, so the same port is opened there as well. Failure is accepted, because IPv6 may be
    // switched off; IPv4 then serves alone.
    if (int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0); fd6 >= 0) {
        int one = 1;
        ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(lb->port_);
        a6.sin6_addr = in6addr_loopback;
        if (::bind(fd6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0 && ::listen(fd6, SOMAXCONN) == 0)
            lb->listeners_.push_back(fd6);
        else
            ::close(fd6);
    }
    // accept is called repeatedly until a queue is empty. On a blocking listener that last call
    // would stop the whole loop, and with it the time-out and the cancel check.
    for (int l : lb->listeners_) {
        int flags = ::fcntl(l, F_GETFL);
        if (flags < 0 || ::fcntl(l, F_SETFL, flags | O_NONBLOCK) != 0) return oauth::AuthError::other(sys_error(errno));
    }
    lb->ok_page_ = Page::make(false);
    lb->error_page_ = Page::make(true);
    return lb;
}

Loopback::~Loopback() { close_all(); }

// Clearing the list makes a second call harmless, which happens when the destructor follows a
// finished wait. Otherwise the same numbers would be closed again, and by then they may belong to
// other files.
void Loopback::close_all() {
    for (int l : listeners_) ::close(l);
    listeners_.clear();
}

// The host name and port used here must stay among those respond accepts in the Host header.
std::string Loopback::redirect_uri() const { return fmt::format("http://localhost:{}", port_); }

namespace {

// Sends until nothing is left, as send may take just a part. MSG_NOSIGNAL turns a closed peer into
// an error instead of a signal that would end the process. Errors end the sending without a
// report; on a non-blocking socket a full buffer does so too.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The answer goes out with a bounded blocking write: the page is a few KiB and fits the socket
// buffer, so this waits only for a client that stopped reading, and then at most 2 s.
void answer(int fd, std::string_view data) {
    // Accepted connections are non-blocking, and a send time-out has an effect just on blocking
    // calls, so the flag is removed first.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    write_all(fd, data);
}

// The limit counts the line break as well; it holds for the request line and for each header line.
constexpr std::size_t LINE_MAX_BYTES = 8192;
constexpr std::size_t HEAD_MAX_BYTES = 65536;
// Connections served at once; a further one pushes out the oldest, so that idle or slow clients
// can never keep the browser's return waiting in the queue.
constexpr std::size_t OPEN_MAX = 64;
// Counted from the accept and not extended by new data, so a client sending single bytes is cut
// off as well.
constexpr auto CONNECTION_TIME = std::chrono::seconds(5);
// The longest sleep of the loop and thus about the longest delay before a cancel is noticed.
constexpr auto PASS = std::chrono::milliseconds(40);

}  // namespace

// Starts from the first byte on each call and keeps nothing between calls, so the loop can hand
// over the growing buffer after each read. The buffer limit bounds this repeated work. `ended`
// says that no more bytes will come.
Loopback::Head Loopback::parse_head(std::string_view buf, bool ended) {
    Head head;
    std::size_t at = 0;
    bool have_request_line = false;
    for (;;) {
        const auto nl = buf.find('\n', at);
        std::string_view line;
        if (nl == std::string_view::npos) {
            // A line that is already too long is refused before its end arrives.
            if (buf.size() - at > LINE_MAX_BYTES) return {Head::Kind::bad};
            if (!ended) return {Head::Kind::incomplete};
            // The end of the stream ends the headers; a request line cut short still counts.
            if (at == buf.size()) {
                if (!have_request_line) return {Head::Kind::bad};
                break;
            }
            // After the end of the stream the remaining bytes count as a last line; the next round
            // then finds nothing left and finishes.
            line = buf.substr(at);
            at = buf.size();
        } else {
            line = buf.substr(at, nl + 1 - at);
            at = nl + 1;
        }
        // Invalid UTF-8 is refused here, so the request line and the host kept below are valid
        // text.
        if (line.size() > LINE_MAX_BYTES || !text::is_utf8(line)) return {Head::Kind::bad};
        if (!have_request_line) {
            head.request_line = std::string(line);
            have_request_line = true;
            continue;
        }
        // The empty line that ends the headers has one byte as "\n" or two as "\r\n". A line with
        // a single character before "\n" falls under this test too.
        if (line.size() < 3) break;
        const auto colon = line.find(':');
        // Header names are compared without regard to case, and the name must reach right up to
        // the colon.
        if (colon != std::string_view::npos && text::ascii_iequal(line.substr(0, colon), "host")) {
            std::string_view v = line.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ' || v.back() == '\t'))
                v.remove_suffix(1);
            head.host = head.host ? std::string("\n") : std::string(v);  // two Host headers match nothing
        }
    }
    head.kind = Head::Kind::complete;
    return head;
}

// Answers one complete request. A result means that the wait is over, even if the page could not
// be sent; nullopt means that this was another request and the loop goes on. Closing the
// connection is left to the caller.
std::optional<Params> Loopback::respond(int fd, const Head& head) {
    // The request target: the second word of the request line.
    std::string target = "/";
    {
        std::string_view rl = head.request_line;
        auto skip = [&] { while (!rl.empty() && (rl.front() == ' ' || rl.front() == '\t' || rl.front() == '\r' || rl.front() == '\n')) rl.remove_prefix(1); };
        skip();
        // The first word, the method, is passed over without a test. "GET /?code=abc&state=xyz
        // HTTP/1.1" gives the target "/?code=abc&state=xyz", hence the path "/" and the query
        // "code=abc&state=xyz". With one word alone the target stays "/".
        auto end = rl.find_first_of(" \t\r\n");
        rl = end == std::string_view::npos ? std::string_view() : rl.substr(end);
        skip();
        end = rl.find_first_of(" \t\r\n");
        if (!rl.empty()) target = std::string(rl.substr(0, end));
    }
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    std::string_view query = q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
    while (!query.empty() && query.front() == '?') query.remove_prefix(1);
    // A piece without "=" is skipped, so "code" alone is no redirect and gets the 404 answer.
    Params params = oauth::parse_query(query);
    const bool redirect = params.count("code") || params.count("error") || params.count("admin_consent");

    // Only a return to the address this receiver gave out counts: the root path on one of the
    // loopback names with this port. Anything else (another page, a page that a foreign site
    // makes the browser request) gets the plain refusal and the wait goes on.
    const std::string p = std::to_string(port_);
    // A request without a Host header fails here, and the port must be written out. The comparison
    // is exact.
    const bool host_ok =
        head.host && (*head.host == "localhost:" + p || *head.host == "127.0.0.1:" + p || *head.host == "[::1]:" + p);
    if (!redirect || path != "/" || !host_ok) {
        write_all(fd, NOT_FOUND);
        return std::nullopt;
    }
    // A return with another state (or none) ends the wait at once: the sign-in fails with the
    // state error, and the tab says to look at the program.
    const bool state_ok = !state_ || (params.count("state") && params.at("state") == *state_);
    const Page& page = params.count("error") || !state_ok ? error_page_ : ok_page_;
    // The length counts bytes, as HTTP demands, so umlauts in the page need no special care.
    const std::string text = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Security-Policy: {}\r\n"
        "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nCache-Control: no-store\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        page.csp, page.html.size(), page.html);
    answer(fd, text);
    return params;
}

oauth::Outcome<Params> Loopback::wait_or_cancel(std::chrono::milliseconds timeout, const CancelCheck& cancel) {
    using clock = std::chrono::steady_clock;
    // The steady clock does not jump when the system time is set, so the wait keeps its length.
    const auto deadline = clock::now() + timeout;
    struct Conn {
        int fd;
        std::string buf;
        clock::time_point until;
    };
    std::vector<Conn> open;
    // Marks the entry with -1 and leaves it in the list. Removing it at once would shift the
    // entries behind it while the loop still pairs them with poll results by index.
    auto drop = [](Conn& c) {
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
        c.fd = -1;
    };
    // Runs on each way out of the function, errors included. It is declared after `open` and
    // therefore destroyed before it, so the list still exists here.
    struct Closer {
        Loopback* self;
        std::vector<Conn>& open;
        ~Closer() {
            for (auto& c : open)
                if (c.fd >= 0) ::close(c.fd);
            // Connections already queued behind the one redirect are refused before the
            // listeners go, so nothing else is served after it.
            for (int l : self->listeners_)
                for (int n = 0; n < 64; ++n) {
                    int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0) break;
                    write_all(c, NOT_FOUND);
                    ::shutdown(c, SHUT_RDWR);
                    ::close(c);
                }
            self->close_all();
        }
    } closer{this, open};

    // One loop serves every connection side by side, each with its own deadline, and asks the
    // cancel check at least every pass, so that no client, however slow, holds off cancel, the
    // time-out or the browser's return.
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = clock::now();
        // A time-out has the same kind as a cancel by the user; the message tells them apart.
        if (now >= deadline)
            return oauth::AuthError{oauth::Kind::cancelled,
                                    i18n::tr("Zeit f\xC3\xBCr die Anmeldung abgelaufen", "Sign-in timed out")};
        if (cancel())
            return oauth::AuthError::cancelled();
        for (auto& c : open)
            if (c.until <= now) drop(c);
        std::erase_if(open, [](const Conn& c) { return c.fd < 0; });

        // Sleeps until the nearest of three moments: the overall deadline, the next pass, or the
        // time at which a connection expires.
        auto wake = std::min(deadline, now + PASS);
        for (const auto& c : open) wake = std::min(wake, c.until);
        fds.clear();
        // Listeners come first and connections after them, and the lookups below rely on this
        // order. With two listeners, connection 1 is entry 2 + 1 = 3.
        for (int l : listeners_) fds.push_back({l, POLLIN, 0});
        for (const auto& c : open) fds.push_back({c.fd, POLLIN, 0});
        // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and the loop spin
        // until the moment arrives. The lower bound of 0 matters because poll takes a negative
        // time as endless.
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait_ms, 0)));
        if (ready < 0) {
            // After a signal the pass starts over, which also tests deadline and cancel again.
            if (errno == EINTR) continue;
            return oauth::AuthError::other(sys_error(errno));
        }
        if (ready == 0) continue;

        // Data first, for the connections polled in this pass; new ones come after.
        const std::size_t served = open.size();
        for (std::size_t k = 0; k < served; ++k) {
            Conn& c = open[k];
            const short got = fds[listeners_.size() + k].revents;
            if (c.fd < 0 || got == 0) continue;
            // A mere hang-up is not counted here: data may still be waiting, and recv reports the
            // end with 0 once it is read.
            bool ended = (got & (POLLERR | POLLNVAL)) != 0;
            if (!ended) {
                // One read per connection and pass keeps the turns fair. Whatever is left makes
                // poll report the connection again.
                char chunk[4096];
                const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                if (n > 0) c.buf.append(chunk, static_cast<std::size_t>(n));
                else if (n == 0) ended = true;
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    drop(c);
                    continue;
                }
            }
            // Tested before parsing, so an endless run of short header lines cannot grow the
            // buffer further.
            if (c.buf.size() > HEAD_MAX_BYTES) {
                drop(c);
                continue;
            }
            const Head head = parse_head(c.buf, ended);
            if (head.kind == Head::Kind::incomplete) {
                if (ended) drop(c);
                continue;
            }
            if (head.kind == Head::Kind::bad) {
                drop(c);
                continue;
            }
            auto params = respond(c.fd, head);
            // Half-close first: an unread request body must not turn the close into a reset that
            // takes the page with it.
            ::shutdown(c.fd, SHUT_WR);
            ::close(c.fd);
            c.fd = -1;
            // The other open connections and the listeners are closed by `closer`.
            if (params) return std::move(*params);
        }
        // The results of poll have been used for the connections by now, so the entries may move.
        std::erase_if(open, [](const Conn& c) { return c.fd < 0; });

        for (std::size_t k = 0; k < listeners_.size(); ++k) {
            if (fds[k].revents == 0) continue;
            // At most 16 per listener and pass, so that a burst of new clients cannot hold up the
            // open ones; the rest stay queued and are reported again.
            for (int n = 0; n < 16; ++n) {
                // On Linux an accepted socket does not inherit the listener's non-blocking mode,
                // so it is requested here.
                int c = ::accept4(listeners_[k], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) {
                    // An empty queue, a signal or a client that has already gone is normal and
                    // ends this round; other errors end the wait.
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
                    return oauth::AuthError::other(sys_error(errno));
                }
                // New connections are added at the end and removals keep the order, so the front
                // is the oldest.
                if (open.size() >= OPEN_MAX) {
                    drop(open.front());
                    open.erase(open.begin());
                }
                open.push_back({c, {}, clock::now() + CONNECTION_TIME});
            }
        }
    }
}

}  // namespace auth::redirect
