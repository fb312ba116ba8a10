// The transport under the API's request handling: cpp-httplib parses requests and writes
// answers, but the connection loop, the socket reads and writes and the body are our own, so
// that every connection has bounded memory and time, the checks come before the body is read,
// and the answers leave the way the host made them (no ranges, no compression).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "api/server.h"
#include "fsops/fsops.h"
#include "i18n.h"

namespace api::server {

namespace {

using Clock = std::chrono::steady_clock;

void name_thread(const char* name) {
    char buf[16];
    std::strncpy(buf, name, 15);  // the kernel keeps 15 characters
    buf[15] = '\0';
    ::pthread_setname_np(::pthread_self(), buf);
}

bool plain_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The status line, headers and body of a reply, for the answers written without httplib
// (beyond the bounds of work, a head too large).
std::string raw_answer(const Reply& r) {
    const char* reason = r.status == 503 ? "Service Unavailable" : "Request Header Fields Too Large";
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason);
    if (!r.body.empty()) out += fmt::format("Content-Type: {}\r\n", r.content_type.value_or("application/json"));
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [n, v] : r.headers)
        if (plain_ascii(n) && plain_ascii(v)) out += fmt::format("{}: {}\r\n", n, v);
    out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", r.body.size());
    return out + r.body;
}

// Reads what the peer still sends, within bounds, so that closing does not reset a connection
// whose answer the peer has not read yet.
void close_gently(int fd, std::chrono::milliseconds limit, std::size_t max_bytes) {
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + limit;
    char sink[16384];
    std::size_t drained = 0;
    while (drained < max_bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left, 0))) <= 0) break;
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// One connection: buffered reads with a byte budget per request head and a deadline, writes
// collected and sent in one piece when the connection next waits or the answer is done.
class Connection final : public httplib::Stream {
public:
    explicit Connection(int fd) : fd_(fd) {}

    bool is_readable() const override { return pos_ < end_ || wait(POLLIN, READ_TIMEOUT); }
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, std::size_t size) override {
        if (budget_ == 0) {
            head_too_large_ = true;
            return -1;
        }
        if (pos_ == end_ && !fill()) return -1;
        const std::size_t n = std::min({size, end_ - pos_, budget_});
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        budget_ -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        out_.append(ptr, size);
        if (out_.size() >= 65536 && !flush()) return -1;
        return static_cast<ssize_t>(size);
    }

    // Asked for every request; the same for the whole connection.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        if (remote_port_ < 0) address(::getpeername, remote_ip_, remote_port_);
        ip = remote_ip_;
        port = remote_port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        if (local_port_ < 0) address(::getsockname, local_ip_, local_port_);
        ip = local_ip_;
        port = local_port_;
    }
    socket_t socket() const override { return fd_; }

    // A new request: its head may take `HEAD_LIMIT` bytes and `READ_TIMEOUT` in all.
    void begin_request() {
        budget_ = HEAD_LIMIT;
        head_too_large_ = false;
        deadline_ = Clock::now() + READ_TIMEOUT;
        arrived_ = Clock::now();
    }
    // The body is ours to read: no budget of the head, each read within `READ_TIMEOUT`.
    void begin_body() {
        budget_ = SIZE_MAX;
        deadline_.reset();
    }
    Clock::time_point arrived() const { return arrived_; }
    bool head_too_large() const { return head_too_large_; }

    // Exactly `n` bytes into `out`; false on a read failure.
    bool read_exact(std::string& out, std::size_t n) {
        while (n > 0) {
            if (pos_ == end_ && !fill()) return false;
            const std::size_t k = std::min(n, end_ - pos_);
            out.append(buf_ + pos_, k);
            pos_ += k;
            n -= k;
        }
        return true;
    }
    // One line without its CRLF, at most `max` bytes; false when longer or unreadable.
    bool read_line(std::string& line, std::size_t max) {
        line.clear();
        for (;;) {
            if (pos_ == end_ && !fill()) return false;
            const char c = buf_[pos_++];
            if (c == '\n') break;
            if (line.size() >= max) return false;
            line += c;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    // Waits for the next request of a kept-alive connection.
    bool wait_next(std::chrono::seconds idle) {
        deadline_.reset();
        return pos_ < end_ || fill(idle);
    }

    bool flush() {
        std::size_t sent = 0;
        while (sent < out_.size()) {
            const ssize_t n = ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT, READ_TIMEOUT)) return false;
        }
        out_.clear();
        return true;
    }

    void send_raw(const std::string& bytes) {
        out_ += bytes;
        (void)flush();
    }

private:
    bool wait(short events, std::chrono::milliseconds limit) const {
        if (deadline_) limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()));
        if (limit.count() <= 0) return false;
        pollfd p{fd_, events, 0};
        for (;;) {
            const int r = ::poll(&p, 1, static_cast<int>(limit.count()));
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    // Reads what has come, waiting at most `limit` (and never past the head's deadline) when
    // nothing is there yet.
    bool fill(std::chrono::milliseconds limit = READ_TIMEOUT) {
        // Whatever is written goes out before the connection waits for the peer (the interim
        // "100 Continue" among it).
        if (!out_.empty() && !flush()) return false;
        for (bool waited = false;;) {
            const ssize_t n = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT);
            if (n > 0) {
                pos_ = 0;
                end_ = static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || waited || !wait(POLLIN, limit)) return false;
            waited = true;
        }
    }

    template <class F>
    void address(F get, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        char text[INET6_ADDRSTRLEN] = {0};
        if (a.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    const int fd_;
    char buf_[16384];
    std::size_t pos_ = 0, end_ = 0;
    std::size_t budget_ = HEAD_LIMIT;
    bool head_too_large_ = false;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point arrived_ = Clock::now();
    std::string out_;
    mutable std::string remote_ip_, local_ip_;
    mutable int remote_port_ = -1, local_port_ = -1;
};

// The request being handled on this thread, for the handlers that httplib calls.
struct Current {
    Connection* connection = nullptr;
    bool answered = false;     // the host made the answer; httplib's error handler keeps out
    bool close = false;        // the body was not read to its end: the connection must close
};
thread_local Current current;
// Set on the accept thread while it answers a connection beyond the bounds itself.
thread_local bool refusing = false;

std::vector<std::pair<std::string, std::string>> headers_of(const httplib::Request& req) {
    return {req.headers.begin(), req.headers.end()};
}

Incoming incoming_of(const httplib::Request& req) {
    Incoming in;
    if (current.connection) in.arrived = current.connection->arrived();
    in.method = req.method;
    in.target = req.target;
    in.headers = headers_of(req);
    in.peer_port = req.remote_port;
    return in;
}

// Puts a reply into httplib's response, with the headers every answer carries.
void put(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.headers.clear();
    res.body = reply.body;
    if (!reply.body.empty()) {
        const std::string type = reply.content_type.value_or("application/json");
        if (plain_ascii(type)) res.set_header("Content-Type", type);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    for (const auto& [n, v] : reply.headers)
        if (plain_ascii(n) && plain_ascii(v)) res.set_header(n, v);
    current.answered = true;
}

// The answer leaves as it is: httplib would cut it to a requested range or compress it for an
// "Accept-Encoding"; and a connection whose body was not read to the end closes after it.
void keep_answer_as_is(const httplib::Request& req) {
    auto& r = const_cast<httplib::Request&>(req);  // httplib's own request object, not const
    r.ranges.clear();
    r.headers.erase("Accept-Encoding");
    if (current.close) {
        r.headers.erase("Connection");
        r.headers.emplace("Connection", "close");
    }
}

bool has_body(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// Holds a share of the bytes of request bodies in memory at once.
class BodyShare {
public:
    explicit BodyShare(std::atomic<std::size_t>& pool) : pool_(pool) {}
    ~BodyShare() { pool_.fetch_sub(held_); }
    bool take(std::size_t n) {
        if (pool_.fetch_add(n) + n > MAX_BODY_BYTES_AT_ONCE) {
            pool_.fetch_sub(n);
            return false;
        }
        held_ += n;
        return true;
    }

private:
    std::atomic<std::size_t>& pool_;
    std::size_t held_ = 0;
};

std::optional<std::size_t> content_length(const httplib::Request& req) {
    const auto n = req.get_header_value_count("Content-Length");
    if (n == 0) return 0;
    const std::string v = req.get_header_value("Content-Length");
    for (std::size_t i = 1; i < n; ++i)
        if (req.get_header_value("Content-Length", i) != v) return std::nullopt;
    if (v.empty() || v.size() > 19 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoull(v));
}

// Reads the body, at most `BODY_LIMIT` + 1 bytes of it, by its length or in chunks.
BodyRead read_body(Connection& c, const httplib::Request& req, BodyShare& share, std::string& body) {
    c.begin_body();
    if (req.has_header("Transfer-Encoding")) {
        std::string te = req.get_header_value("Transfer-Encoding");
        for (auto& ch : te) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (te != "chunked") return BodyRead::failed;
        std::string line;
        for (;;) {
            if (!c.read_line(line, 1024)) return BodyRead::failed;
            const std::string size_text = line.substr(0, line.find(';'));
            char* end = nullptr;
            const unsigned long long size = std::strtoull(size_text.c_str(), &end, 16);
            if (size_text.empty() || (*end != '\0' && *end != ' ' && *end != '\t')) return BodyRead::failed;
            if (size == 0) break;
            if (size > BODY_LIMIT + 1 - body.size()) return BodyRead::too_large;
            if (!share.take(size)) return BodyRead::overloaded;
            if (!c.read_exact(body, size)) return BodyRead::failed;
            if (!c.read_line(line, 2) || !line.empty()) return BodyRead::failed;  // the CRLF after the data
        }
        for (int trailers = 0;; ++trailers) {
            if (trailers > 64 || !c.read_line(line, 8192)) return BodyRead::failed;
            if (line.empty()) return BodyRead::ok;
        }
    }
    const auto length = content_length(req);
    if (!length) return BodyRead::failed;
    if (*length > BODY_LIMIT) return BodyRead::too_large;
    if (!share.take(*length)) return BodyRead::overloaded;
    return c.read_exact(body, *length) ? BodyRead::ok : BodyRead::failed;
}

class Http : public httplib::Server, public std::enable_shared_from_this<Http> {
public:
    std::atomic<std::size_t> connections{0};
    // Set when the server stops: a kept-alive connection takes no further request.
    std::atomic<bool> stopping{false};

private:
    bool process_and_close_socket(socket_t sock) override {
        ::fcntl(sock, F_SETFD, FD_CLOEXEC);
        if (refusing) {
            // Beyond the bounds: answered here on the accept thread, which must never block.
            const std::string answer = raw_answer(overloaded());
            (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close_gently(sock, std::chrono::milliseconds(0), 65536);
            return true;
        }
        int one = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool clean = true;
        {
            Connection conn(sock);
            for (std::size_t served = 0; served < KEEP_ALIVE_MAX; ++served) {
                if (!conn.wait_next(IDLE_TIMEOUT) || stopping.load()) break;
                conn.begin_request();
                current = Current{&conn};
                bool closed = false;
                const bool ok = process_request(conn, served + 1 == KEEP_ALIVE_MAX, closed, nullptr);
                if (!ok && conn.head_too_large())
                    conn.send_raw(raw_answer(Reply::error(431, i18n::tr("Anfrage zu groß.", "Request too large."))));
                const bool go_on = ok && !closed && !current.close && conn.flush();
                clean = !current.close;
                current = Current{};
                if (!go_on) break;
            }
            (void)conn.flush();
        }
        // A body left unread is drained for a while, so that the peer reads its answer instead of
        // a reset.
        close_gently(sock, std::chrono::milliseconds(clean ? 0 : 2000), clean ? 65536 : BODY_LIMIT * 2);
        return true;
    }

public:
    static constexpr std::size_t KEEP_ALIVE_MAX = 1000;

    // The library listens with a queue of 5; a burst of connections would wait for the peers'
    // retries instead of being answered (a refusal included) at once.
    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

// One thread per connection, up to the bound; beyond it the accept thread answers 503 itself.
class Threads final : public httplib::TaskQueue {
public:
    explicit Threads(std::shared_ptr<Http> server) : server_(std::move(server)) {}

    void enqueue(std::function<void()> fn) override {
        if (server_->connections.fetch_add(1) >= MAX_CONNECTIONS) {
            server_->connections.fetch_sub(1);
            refuse(fn);
            return;
        }
        try {
            std::thread([server = server_, fn] {
                name_thread("drovanta-api-req");
                fn();
                server->connections.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            server_->connections.fetch_sub(1);
            refuse(fn);
        }
    }
    // Connections still being served finish on their own threads.
    void shutdown() override {}

private:
    static void refuse(const std::function<void()>& fn) {
        refusing = true;
        fn();
        refusing = false;
    }
    std::shared_ptr<Http> server_;
};

std::string library_error_text(int status) {
    if (status == 413 || status == 414 || status == 431) return i18n::tr("Anfrage zu groß.", "Request too large.");
    return i18n::tr("Ungültige Anfrage.", "Bad request.");
}

}  // namespace

struct Running::Impl {
    std::shared_ptr<Http> http;
    std::thread accept;
    std::uint16_t port = 0;
};

Running::Running(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Running::~Running() { stop(); }

std::uint16_t Running::port() const { return impl_->port; }

void Running::stop() {
    if (!impl_->accept.joinable()) return;
    impl_->http->stopping.store(true);
    impl_->http->stop();
    impl_->accept.join();
}

std::variant<std::unique_ptr<Running>, std::string> start(std::shared_ptr<Inner> inner, std::uint16_t port) {
    auto http = std::make_shared<Http>();
    std::weak_ptr<Http> self = http;
    http->new_task_queue = [self] { return new Threads(self.lock()); };
    http->set_socket_options([](socket_t s) {
        int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
    });
    http->set_read_timeout(READ_TIMEOUT);
    http->set_write_timeout(READ_TIMEOUT);
    http->set_keep_alive_timeout(IDLE_TIMEOUT.count());
    http->set_keep_alive_max_count(Http::KEEP_ALIVE_MAX);

    auto bound = std::make_shared<std::atomic<std::uint16_t>>(port);
    // The checks run before the interim "100 Continue" too, so that a refused client never
    // sends its body.
    http->set_expect_100_continue_handler([bound](const httplib::Request& req, httplib::Response& res) {
        auto refused = admit(incoming_of(req), bound->load());
        if (!refused) return 100;
        current.close = true;
        keep_answer_as_is(req);
        put(res, *refused);
        return static_cast<int>(refused->status);
    });
    http->set_pre_routing_handler([inner, bound](const httplib::Request& req, httplib::Response& res) {
        const Incoming in = incoming_of(req);
        Reply reply;
        if (auto refused = admit(in, bound->load())) {
            current.close = current.close || has_body(req);
            reply = std::move(*refused);
        } else {
            BodyShare share(inner->body_bytes());
            std::string body;
            const BodyRead read = read_body(*current.connection, req, share, body);
            current.close = read != BodyRead::ok;
            reply = handle(*inner, in, read, std::move(body), bound->load());
        }
        keep_answer_as_is(req);
        put(res, reply);
        return httplib::Server::HandlerResponse::Handled;
    });
    // What httplib refuses itself (a malformed request line, a bad range) gets the same form.
    http->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (current.answered) return httplib::Server::HandlerResponse::Unhandled;
        current.close = true;
        keep_answer_as_is(req);
        put(res, Reply::error(static_cast<std::uint16_t>(res.status), library_error_text(res.status)));
        return httplib::Server::HandlerResponse::Handled;
    }));

    errno = 0;
    int got = port;
    const bool ok = port == 0 ? (got = http->bind_to_any_port("127.0.0.1")) > 0 : http->bind_to_port("127.0.0.1", port);
    if (!ok) {
        const int code = errno ? errno : EADDRINUSE;
        return fmt::format("{} {} {}: {}", "Port", port, i18n::tr("nicht verfügbar", "not available"),
                           fsops::os_error(code).text);
    }
    bound->store(static_cast<std::uint16_t>(got));
    http->widen_backlog();

    auto impl = std::make_unique<Running::Impl>();
    impl->http = http;
    impl->port = static_cast<std::uint16_t>(got);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        impl->accept = std::thread([http, ended] {
            name_thread("drovanta-api");
            http->listen_after_bind();
            ended->store(true);
        });
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
    // `stop` is only heard once the accept loop runs.
    while (!http->is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_unique<Running>(std::move(impl));
}

}  // namespace api::server
