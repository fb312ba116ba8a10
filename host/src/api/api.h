// The local API: the service behind the loopback HTTP server and the stdio bridge. It keeps the
// settings (api.json), the life of the server, the request log, the client registry, pairing,
// and hands every admitted request to the interface in the main window, waiting for its reply.
//
// One `api::Api` is made at start-up and registered as a shared service. The server's accept
// thread and every request thread hold their own reference to the same `api::Inner`, so a
// request in flight keeps the state alive.
//
// Threads: the commands run on the main thread (`api_configure` on the task pool); the accept
// thread "drovanta-api" and one "drovanta-api-req" per connection call `Inner`. Every member of
// `Inner` has its own lock; no operation holds two at once except `restart` (running server,
// then the start error).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/channel.h"
#include "api/clients.h"
#include "lib/command.h"

namespace api {

namespace server {
class Running;
}

inline constexpr std::uint16_t DEFAULT_PORT = 47821;

struct Settings {
    bool enabled = false;
    std::uint16_t port = DEFAULT_PORT;
};

// api.json in `data_dir`; a missing or damaged file gives the defaults.
Settings load_settings(const std::filesystem::path& data_dir);
// The exact text of api.json: two-space indentation, "enabled" then "port", no final newline.
std::string settings_text(const Settings& settings);

// `DROVANTA_API_PORT` as a port: decimal digits with an optional leading "+", nothing else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ; a clock before 1970 gives 1970-01-01T00:00:00Z.
std::string now_iso();
// The same form for a time point given as seconds since 1970.
std::string iso_of(std::int64_t unix_seconds);

// Compact JSON text with every object's keys in ascending order.
std::string sorted_json(const cmd::Json& value);

// An answer to a forwarded request, and every answer the host makes itself.
struct Reply {
    std::uint16_t status = 200;
    std::string body;
    std::optional<std::string> content_type;
    // Headers the host adds to its own answers ("Allow", "WWW-Authenticate", "Retry-After").
    std::vector<std::pair<std::string, std::string>> headers;

    // Body: the value as compact JSON with object keys in ascending order; "application/json".
    static Reply json(std::uint16_t status, const cmd::Json& value);
    // `json` with the one-key object {"error": message}.
    static Reply error(std::uint16_t status, std::string_view message);
};
// 503 {"error": "Too many requests at once."} with "Retry-After: 1": the answer beyond the
// server's bounds of work.
Reply overloaded();
void from_json(const cmd::Json& j, Reply& r);

struct LogEntry {
    std::string at;
    std::optional<std::string> client_id;
    std::string client;
    std::string method;
    std::string target;
    std::uint16_t status = 0;
    std::uint64_t ms = 0;
};
cmd::Json to_json(const LogEntry& entry);

// A request handed to the interface: the payload of "api-request".
struct Forward {
    std::uint64_t id = 0;
    std::string kind;  // "mcp" or "rest"
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in fixed order
    std::string body;
    clients::Client client;  // public form
};
cmd::Json to_json(const Forward& forward);

// What the calling program of a pairing request is, as far as this computer can tell.
struct Caller {
    std::string program;           // the executable's path; empty when unknown
    std::optional<std::int64_t> pid;
};

// The user's answer to a pairing request (`api_pair_answer`).
struct PairAnswer {
    bool approve = false;
    std::optional<std::string> name;
    std::optional<std::vector<clients::Scope>> scopes;
    std::optional<clients::Confirm> confirm;
    std::optional<std::vector<std::string>> permissions;
    std::optional<int> expires_in_days;
};
void from_json(const cmd::Json& j, PairAnswer& a);

// A pairing's outcome: the new client in public form and its token, or an HTTP status and text.
struct Paired {
    clients::Client client;
    std::string token;
};
struct PairFailure {
    std::uint16_t status;
    std::string message;
};

struct Status {
    bool enabled = false;
    std::uint16_t port = DEFAULT_PORT;
    bool running = false;
    std::string url;
    std::optional<std::string> error;
    std::vector<clients::Client> clients;  // public form
    bool attached = false;
    std::string exe;
};
cmd::Json to_json(const Status& status);

// How long the service waits for the interface. Fixed in the program; the test host shortens
// them so that the time-outs can be watched in a test.
struct Waits {
    std::chrono::milliseconds forward{std::chrono::seconds(180)};
    std::chrono::milliseconds pairing{std::chrono::seconds(120)};
    // While a round of calls to the page is open, requests that come meanwhile wait for it and
    // go together in the next; a round open longer than this no longer holds them back.
    std::chrono::milliseconds page_call{std::chrono::seconds(2)};
};

// Bounds of the work the server takes on at once; beyond them it answers 503.
inline constexpr std::size_t MAX_CONNECTIONS = 128;
inline constexpr std::size_t MAX_WAITING_FORWARDS = 64;
inline constexpr std::size_t MAX_BODY_BYTES_AT_ONCE = std::size_t(64) << 20;
inline constexpr std::size_t MAX_LOG = 200;
// Requests handed to the page in one call at most.
inline constexpr std::size_t PER_CALL = 8;

using Emitter = std::function<void(std::string_view name, const cmd::Json& payload)>;
// Asks the page in the main window: hands it forwarded requests (a list of `api::Forward` as
// JSON) and calls `done` once with the page's answer, a JSON text of a list of {"id", "reply"}
// (an `api::Reply`), or with nothing when the page gives none. Requests the page does not answer
// there it answers later with `api_respond`. `done` may run on any thread, also before `ask`
// returns. Without an asker each request goes out as the event "api-request" instead.
using Asker = std::function<void(const cmd::Json& forwards, std::function<void(std::optional<std::string>)> done)>;

class Inner : public std::enable_shared_from_this<Inner> {
public:
    Inner(std::filesystem::path data_dir, std::string version, Emitter emit, Asker ask = {});
    ~Inner();

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::string& version() const { return version_; }

    // Hands a request to the interface and waits for its reply: 503 at once while the interface
    // has not attached or too many requests wait already, 504 when it stays silent.
    Reply forward(Forward forward);
    // Appends a log entry (the newest 200 are kept) and announces it as "api-log" while the page
    // follows the log.
    void record(LogEntry entry);
    // Starts or stops announcing new entries. Starting answers the log as it is then, newest
    // first: every entry announced afterwards is newer than all of them.
    std::vector<LogEntry> follow_log(bool on);

    // The client holding `token`, as it was before this use; refreshes its last use unless the
    // token has expired.
    struct Lookup {
        std::optional<clients::Client> client;
        bool expired = false;
    };
    Lookup client_for(std::string_view token);
    // One pairing at a time: asks the interface, waits for the user, registers the client.
    // `caller` names the calling program; it is asked only once the request will be shown.
    std::variant<Paired, PairFailure> pair(const std::string& name, const std::vector<clients::Scope>& scopes,
                                           const std::function<Caller()>& caller);

    bool attached() const { return attached_.load(); }
    void set_attached(bool on) { attached_.store(on); }
    std::uint64_t next_id() { return next_id_.fetch_add(1); }

    // The server's shared budget of request body bytes in memory (see server.cpp).
    std::atomic<std::size_t>& body_bytes() { return body_bytes_; }

    Waits waits;

private:
    friend class Api;

    void emit(std::string_view name, const cmd::Json& payload) const;
    // Hands a request to the page through the asker: at once when no round of calls is open,
    // else with the next round.
    void ask_page(cmd::Json forward);
    // Opens the next round with the queued requests, `PER_CALL` to a call; `done` is the round
    // one of whose calls just ended, or 0.
    void call_page(std::uint64_t done);
    // The answer of one call: each reply to its waiting request, then the next round once every
    // call of this one has ended and requests queued meanwhile.
    void asked(std::uint64_t call, std::optional<std::string> answer);
    // A reply to the request waiting under `id`; false when none waits (any more).
    bool deliver(std::uint64_t id, Reply reply);

    const std::filesystem::path data_dir_;
    const std::string version_;
    const Emitter emit_;
    const Asker ask_;

    std::mutex registry_lock_;
    clients::ClientStore registry_;

    std::mutex log_lock_;
    std::deque<LogEntry> log_;
    // Whether the page shows the log now; without a reader no entry is delivered.
    bool log_followed_ = false;

    std::mutex replies_lock_;
    std::map<std::uint64_t, OneShot<Reply>::Sender> replies_;

    // Requests for the page's next round, the round open now (numbered; 0 when none) and how
    // many of its calls are still open.
    std::mutex asking_lock_;
    cmd::Json to_ask_ = cmd::Json::array();
    std::uint64_t open_call_ = 0;
    std::size_t open_chunks_ = 0;
    std::uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point call_opened_;

    std::mutex pairings_lock_;
    std::map<std::uint64_t, OneShot<PairAnswer>::Sender> pairings_;

    std::atomic<std::uint64_t> next_id_{0};
    std::atomic<std::size_t> waiting_forwards_{0};
    std::atomic<std::size_t> body_bytes_{0};

    std::mutex running_lock_;
    std::unique_ptr<server::Running> running_;

    std::mutex error_lock_;
    std::optional<std::string> start_error_;

    std::mutex settings_lock_;
    Settings settings_;

    std::atomic<bool> attached_{false};
};

// The fields a client command may change (`api_client_update`).
struct ClientChange {
    std::optional<std::string> name = {};
    std::optional<std::vector<clients::Scope>> scopes = {};
    std::optional<clients::Confirm> confirm = {};
    std::optional<std::vector<std::string>> permissions = {};
    bool renew = false;  // a new term of 90 days from now
};

class Api {
public:
    // Reads api.json and `DROVANTA_API_PORT`, loads the registry; starts nothing.
    Api(const std::filesystem::path& data_dir, std::string version, Emitter emit, Asker ask = {});
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    std::shared_ptr<Inner> inner() const { return inner_; }

    // (port, enabled) from the settings.
    std::pair<std::uint16_t, bool> settings() const;
    Status status() const;
    // Stores the given values, writes api.json and restarts; a port below 1024 is refused.
    std::variant<Status, std::string> configure(std::optional<bool> enabled, std::optional<std::uint16_t> port);
    // Stops a running server and starts it again when enabled; a failure becomes the status's error.
    void restart();

    std::vector<LogEntry> log() const;  // newest first
    // `Inner::follow_log`: the log newest first when `on`, then each new entry as "api-log".
    std::vector<LogEntry> follow_log(bool on);
    void clear_log();
    bool respond(std::uint64_t id, Reply reply);
    bool answer_pairing(std::uint64_t id, PairAnswer answer);

    std::variant<clients::Created, std::string> create_client(const clients::NewClient& request);
    std::variant<clients::Client, std::string> update_client(const std::string& id, const ClientChange& change);
    std::optional<std::string> revoke_client(const std::string& id);

private:
    std::shared_ptr<Inner> inner_;
};

// The commands `api_status`, `api_configure`, `api_attach`, `api_log`, `api_log_follow`, `api_log_clear`,
// `api_respond`, `api_client_create`, `api_client_update`, `api_client_revoke` and
// `api_pair_answer`.
std::span<const cmd::Row> commands();

}  // namespace api
