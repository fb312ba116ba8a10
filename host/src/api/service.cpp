/*
 * Holds the shared state of the local API and the service around it: settings, client registry,
 * log, pairings and requests waiting for the page. Request threads enter through Inner: client_for
 * checks the token, then forward or pair registers a one-shot channel under an id and blocks on
 * it. The answer comes on another thread through deliver or answer_pairing, which take the
 * channel's sender out of its map. Api is the side the app uses to configure, restart and inspect
 * all this. Each part of the state has its own lock, and none is held while waiting for the page
 * or the user.
 */
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "api/api.h"
#include "api/server.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/text.h"

namespace api {

namespace {

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string executable_path() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the text is cut by the count; a failure gives an empty
    // path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0) return "";
    return fsops::utf8_lossy(std::string_view(buf, static_cast<std::size_t>(n)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

std::string iso_of(std::int64_t t) {
    // Times before 1970 are shown as 1970-01-01T00:00:00Z, which also keeps the divisions below
    // free of negative operands.
    if (t < 0) t = 0;
    // Days to the civil date, proleptic Gregorian, counted from 1970-01-01.
    const std::int64_t days = t / 86400, secs = t % 86400;
    // Moves the start of the count to 1 March of year 0. With years that begin in March, the leap
    // day is the last day of its year and shifts no other month.
    const std::int64_t z = days + 719468;
    // The calendar repeats every 400 years, which are 146097 days. For 951782400 seconds, days is
    // 11016, z is 730484, era is 4 and doe, the day within the era, is 146096.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so the year of the era stays within 0 to
    // 399. In the example (146096 - 100 + 4 - 1) / 365 is 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months in a row from March have 153 days, so this line gives the month with March as 0.
    // In the example doy is 365, mp is 11 and the day is 29.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began in March, so they belong to the next calendar
    // year: 399 + 1600 + 1 gives 2000, and the date is 2000-02-29.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // The fixed widths make text order equal to time order, which client_for relies on when it
    // compares expiry times as strings.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string now_iso() {
    // Every request asks twice; the text changes once a second.
    thread_local std::int64_t second = -1;
    // Each thread has its own copy, so no lock is needed.
    thread_local std::string text;
    const std::int64_t now = unix_now();
    if (now != second) {
        second = now;
        text = iso_of(now);
    }
    return text;
}

// Takes "8080" and "+8080", and also "0". At most five characters are left after the sign, so the
// sum can't exceed 99999 and never overflows before the range check.
std::optional<std::uint16_t> parse_port(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The file counts as a whole: if it is missing, unparsable or has either field absent or of the
// wrong type, both settings fall back to their defaults. A negative or fractional port isn't an
// unsigned number and is rejected with the rest.
Settings load_settings(const std::filesystem::path& data_dir) {
    auto bytes = fsops::read_file(data_dir / "api.json");
    if (!bytes) return {};
    auto doc = cmd::parse_json(fsops::as_chars(*bytes));
    if (!doc.is_object()) return {};
    auto enabled = doc.find("enabled");
    auto port = doc.find("port");
    if (enabled == doc.end() || !enabled->is_boolean() || port == doc.end() || !port->is_number_unsigned())
        return {};
    // Read wide and checked before narrowing, as 70000 cut to 16 bits would pass for port 4464.
    const auto p = port->get<std::uint64_t>();
    if (p > 65535) return {};
    return {enabled->get<bool>(), static_cast<std::uint16_t>(p)};
}

std::string settings_text(const Settings& s) {
    // Doubled braces print as single ones. The field names must stay those load_settings looks
    // for.
    return fmt::format("{{\n  \"enabled\": {},\n  \"port\": {}\n}}", s.enabled, s.port);
}

std::string sorted_json(const cmd::Json& value) {
    // Sorted whatever order `cmd::Json` keeps: nlohmann::json's objects are ordered maps.
    return nlohmann::json::parse(value.dump()).dump();
}

Reply Reply::json(std::uint16_t status, const cmd::Json& value) {
    return Reply{status, sorted_json(value), "application/json", {}};
}

Reply Reply::error(std::uint16_t status, std::string_view message) {
    return json(status, cmd::Json{{"error", message}});
}

// Used both for a request whose body was never taken in and by forward when too many requests
// already wait.
Reply overloaded() {
    Reply r = Reply::error(503, i18n::tr("Zu viele Anfragen auf einmal.", "Too many requests at once."));
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

// Fills no headers from the page's answer. A missing body becomes an empty one, and a missing
// content type stays unset.
void from_json(const cmd::Json& j, Reply& r) {
    r.status = cmd::field<std::uint16_t>(j, "status");
    r.body = cmd::opt_field<std::string>(j, "body").value_or("");
    r.content_type = cmd::opt_field<std::string>(j, "contentType");
}

cmd::Json to_json(const LogEntry& e) {
    cmd::Json j = cmd::Json::object();
    j["at"] = e.at;
    // Without a client the key is still there, as null.
    j["clientId"] = e.client_id ? cmd::Json(*e.client_id) : cmd::Json(nullptr);
    j["client"] = e.client;
    j["method"] = e.method;
    j["target"] = e.target;
    j["status"] = e.status;
    j["ms"] = e.ms;
    return j;
}

cmd::Json to_json(const Forward& f) {
    cmd::Json headers = cmd::Json::object();
    for (const auto& [name, value] : f.headers) headers[name] = value;
    cmd::Json j = cmd::Json::object();
    j["id"] = f.id;
    j["kind"] = f.kind;
    j["method"] = f.method;
    j["path"] = f.path;
    j["query"] = f.query;
    j["headers"] = headers;
    j["body"] = f.body;
    j["client"] = clients::to_json(f.client);
    return j;
}

// What the answer leaves out stays empty here, so that Inner::pair can fall back to what the
// caller asked for.
void from_json(const cmd::Json& j, PairAnswer& a) {
    a.approve = cmd::field<bool>(j, "approve");
    a.name = cmd::opt_field<std::string>(j, "name");
    a.scopes = cmd::opt_field<std::vector<clients::Scope>>(j, "scopes");
    a.confirm = cmd::opt_field<clients::Confirm>(j, "confirm");
    a.permissions = cmd::opt_field<std::vector<std::string>>(j, "permissions");
    a.expires_in_days = cmd::opt_field<std::int32_t>(j, "expiresInDays");
}

cmd::Json to_json(const Status& s) {
    cmd::Json list = cmd::Json::array();
    for (const auto& c : s.clients) list.push_back(clients::to_json(c));
    cmd::Json j = cmd::Json::object();
    j["enabled"] = s.enabled;
    j["port"] = s.port;
    j["running"] = s.running;
    j["url"] = s.url;
    // Unlike the null for a missing client id in the log, the error key is left out when there is
    // no error.
    if (s.error) j["error"] = *s.error;
    j["clients"] = list;
    j["attached"] = s.attached;
    j["exe"] = s.exe;
    return j;
}

// ---------------------------------------------------------------------------------------------
// The shared state

Inner::Inner(std::filesystem::path data_dir, std::string version, Emitter emit, Asker ask)
    : data_dir_(std::move(data_dir)), version_(std::move(version)), emit_(std::move(emit)), ask_(std::move(ask)) {}

Inner::~Inner() = default;

void Inner::emit(std::string_view name, const cmd::Json& payload) const {
    // Without an emitter, events are simply dropped.
    if (!emit_) return;
    try {
        emit_(name, payload);
    } catch (...) {
        // The emitter's outcome is ignored: an event nobody can take is lost.
    }
}

// Hands a request to the page and blocks its thread until deliver sends the reply or the time is
// up. The id is the only link between the two, as the reply arrives on another thread.
Reply Inner::forward(Forward f) {
    if (!attached())
        return Reply::error(503, i18n::tr("drov:anta Zivevuve ist noch nicht bereit (App startet bzw. ist nicht angemeldet).",
                                          "drov:anta Zivevuve isn't ready yet (the app is starting or not signed in)."));
    // Each waiting request holds a thread and its body for up to three minutes.
    if (waiting_forwards_.fetch_add(1) >= MAX_WAITING_FORWARDS) {
        // fetch_add returns the count before the addition. With a limit of 8, the ninth caller
        // sees 8 and gives back the place it just took.
        waiting_forwards_.fetch_sub(1);
        return overloaded();
    }
    // Gives the place back on each way out from here on, a thrown exception included.
    struct Release {
        std::atomic<std::size_t>& n;
        ~Release() { n.fetch_sub(1); }
    } release{waiting_forwards_};

    f.id = next_id();
    OneShot<Reply> channel;
    {
        // The sender must be in the map before the request goes out, or a quick reply would find
        // nobody waiting and be lost.
        std::lock_guard guard(replies_lock_);
        replies_[f.id] = channel.sender();
    }
    // One deadline covers all the waits below, so repeated rounds can't stretch the total.
    const auto until = std::chrono::steady_clock::now() + waits.forward;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    };
    // With an asker the page is called and returns its replies from that call; without one it gets
    // an event and answers through Api::respond.
    if (ask_) {
        ask_page(to_json(f));
        // Queued behind a call that stays open, the request goes out in a call of its own.
        while (left().count() > 0 && !channel.wait(std::min(left(), waits.page_call))) call_page(0);
    } else {
        emit("api-request", to_json(f));
    }
    // In the event case this is the whole wait. After the loop above, either a reply is ready or
    // no time is left.
    auto reply = channel.receive(left());
    {
        std::lock_guard guard(replies_lock_);
        // deliver has already removed the entry if it answered. After a timeout this removes it,
        // so a late reply finds no sender and is turned down.
        replies_.erase(f.id);
    }
    if (reply) return std::move(*reply);
    return Reply::error(504, i18n::tr("Keine Antwort der App (Zeitüberschreitung).", "No response from the app (timeout)."));
}

// One round of calls to the page at a time: the page's thread runs every call in turn, and a
// call costs it more than a request's own work, so requests that come while a round is open
// wait for it and go together in the next.
void Inner::ask_page(cmd::Json forward) {
    {
        std::lock_guard guard(asking_lock_);
        to_ask_.push_back(std::move(forward));
    }
    // Called after the lock is released, because call_page takes the same lock.
    call_page(0);
}

// Opens the next round of calls with every queued request, at most `PER_CALL` in each call so
// that the first answers come back while the page still works on the others: after round
// `done` ended (0: none ended), when no round is open, or when the open one has stayed open
// too long (a page gone without a word).
void Inner::call_page(std::uint64_t done) {
    // Chunks are gathered under the lock but sent after it is released. An answer that comes back
    // while ask_ still runs can then enter this method again without blocking.
    std::vector<cmd::Json> chunks;
    std::uint64_t round = 0;
    {
        std::lock_guard guard(asking_lock_);
        const auto now = std::chrono::steady_clock::now();
        if (done != 0) {
            if (done != open_call_) return;  // an older round, given up on already
            // A round ends with its last chunk. With three chunks open, the first two answers only
            // count down to 2 and 1, and the third goes on to open the next round.
            if (--open_chunks_ > 0) return;
            open_call_ = 0;
        }
        // With nothing queued no round is opened, and the next ask_page starts one at once.
        if (to_ask_.empty()) return;
        if (open_call_ != 0 && now - call_opened_ < waits.page_call) return;
        // Leaves an empty array behind, ready for the requests that queue up during this round.
        cmd::Json all = std::exchange(to_ask_, cmd::Json::array());
        // If PER_CALL were 4, ten queued requests would go out as chunks of 4, 4 and 2.
        for (std::size_t i = 0; i < all.size(); i += PER_CALL) {
            cmd::Json chunk = cmd::Json::array();
            for (std::size_t j = i; j < std::min(all.size(), i + PER_CALL); ++j) chunk.push_back(std::move(all[j]));
            chunks.push_back(std::move(chunk));
        }
        // Each round gets a new number, so answers to a round given up on no longer match the open
        // one and can't end it.
        round = open_call_ = ++calls_;
        open_chunks_ = chunks.size();
        call_opened_ = now;
    }
    for (auto& chunk : chunks)
        ask_(chunk, [weak = weak_from_this(), round](std::optional<std::string> answer) {
            if (auto self = weak.lock()) self->asked(round, std::move(answer));
        });
}

void Inner::asked(std::uint64_t call, std::optional<std::string> answer) {
    // What is not a list of replies answers nothing: those requests wait on until their limit,
    // as for a silent page, unless the page answers them with `api_respond`.
    if (answer) {
        const auto doc = cmd::parse_json(*answer);
        if (doc.is_array()) {
            for (const auto& item : doc) {
                if (!item.is_object()) continue;
                const auto id = item.find("id");
                const auto reply = item.find("reply");
                // Items are judged one by one: a malformed one is skipped and leaves its request
                // waiting, while the others in the list are still delivered.
                if (id == item.end() || !id->is_number_unsigned() || reply == item.end() || !reply->is_object()) continue;
                Reply r;
                try {
                    from_json(*reply, r);
                } catch (...) {
                    continue;
                }
                // The result is ignored, since a request that timed out or was answered already
                // needs nothing more.
                deliver(id->get<std::uint64_t>(), std::move(r));
            }
        }
    }
    // Runs even when there was no usable answer. Otherwise the round would count as open until its
    // time limit and hold up the queued requests.
    call_page(call);
}

void Inner::record(LogEntry entry) {
    std::lock_guard guard(log_lock_);
    // Announced under the lock, so that no entry is both in the answer of `follow_log` and
    // announced after it. The emitter only hands the event on; it never waits for the page.
    if (log_followed_) emit("api-log", to_json(entry));
    // The entry is moved only after it was announced, as the event is built from it. Beyond
    // MAX_LOG the oldest entries go first.
    log_.push_back(std::move(entry));
    while (log_.size() > MAX_LOG) log_.pop_front();
}

// Sets the flag and copies the log under one lock, newest entry first, so a follower gets each
// entry either in this list or as an event. Switching off returns an empty list.
std::vector<LogEntry> Inner::follow_log(bool on) {
    std::lock_guard guard(log_lock_);
    log_followed_ = on;
    if (!on) return {};
    return {log_.rbegin(), log_.rend()};
}

// Finds the client by the hash of its token, as the registry keeps digests to compare with. An
// unknown token gives an empty result, an expired one gives its client with the expired flag, so
// that the refusal can be logged by name.
Inner::Lookup Inner::client_for(std::string_view token) {
    if (token.size() < 4 || !token.starts_with("dvp_")) return {};
    const std::string digest = clients::hash(token);
    const std::string now = now_iso();
    std::lock_guard guard(registry_lock_);
    clients::Client* found = nullptr;
    // Every stored digest is compared in full, so the time taken tells nothing about them.
    for (auto& c : registry_.list()) {
        const bool same = clients::same_digest(c.hash, digest);
        if (same && !found) found = &c;
    }
    if (!found) return {};
    // A copy, because the registry may change as soon as the lock is released. It is made before
    // the time of use is updated, so it still carries the previous one.
    Lookup out{*found, false};
    // Compares ISO texts, whose order is that of time. A token counts as expired from the very
    // second of its expiry.
    if (now >= found->expires_at) {
        out.expired = true;
        return out;
    }
    const auto old = found->last_used_at;
    found->last_used_at = now;
    // At most one write a minute for a busy client.
    if (!old || old->substr(0, 16) != now.substr(0, 16)) (void)registry_.save();
    return out;
}

std::variant<Paired, PairFailure> Inner::pair(const std::string& requested, const std::vector<clients::Scope>& scopes,
                                              const std::function<Caller()>& who) {
    if (!attached())
        return PairFailure{503, i18n::tr("drov:anta Zivevuve ist noch nicht bereit.", "drov:anta Zivevuve isn't ready yet.")};
    const std::uint64_t id = next_id();
    OneShot<PairAnswer> channel;
    {
        std::lock_guard guard(pairings_lock_);
        // Only one approval can wait at a time, so the user never faces several. The place is
        // taken before the page hears of the request, so its answer always finds the sender.
        if (!pairings_.empty())
            return PairFailure{429, i18n::tr("Es wartet schon eine Freigabe.", "An approval is already pending.")};
        pairings_[id] = channel.sender();
    }
    std::string name = clients::clean_name(requested);
    // A name with nothing left after cleaning would leave the user without anything to recognise.
    if (name.empty()) name = "MCP-Client";

    cmd::Json asked = cmd::Json::array();
    for (auto s : scopes) asked.push_back(std::string(clients::to_text(s)));
    cmd::Json request = cmd::Json::object();
    request["id"] = id;
    request["name"] = name;
    request["scopes"] = asked;
    // What this computer knows of the caller; the name above is only what the caller says.
    const Caller caller = who ? who() : Caller{};
    request["program"] = caller.program;
    request["pid"] = caller.pid ? cmd::Json(*caller.pid) : cmd::Json(nullptr);
    emit("api-pair", request);

    // Blocks the request's thread until the user decides or the time is up, with no lock held, so
    // other clients are served meanwhile.
    auto answer = channel.receive(waits.pairing);
    {
        std::lock_guard guard(pairings_lock_);
        // Frees the pending place after a timeout; until then further pairing requests get 429.
        // After an answer the entry is already gone.
        pairings_.erase(id);
    }
    // Sent for approval, refusal and timeout alike, so that the page can drop its prompt in each
    // case.
    emit("api-pair-closed", cmd::Json{{"id", id}});
    if (!answer)
        return PairFailure{408, i18n::tr("Keine Freigabe in der App (Zeitüberschreitung).", "Not approved in the app (timeout).")};
    if (!answer->approve) return PairFailure{403, i18n::tr("In der App abgelehnt.", "Declined in the app.")};

    // The user's choices win over what the caller asked for. Name and scopes fall back to the
    // request, and confirmation to Confirm::all.
    clients::NewClient made{answer->name.value_or(name), answer->scopes.value_or(scopes),
                            answer->confirm.value_or(clients::Confirm::all), answer->permissions,
                            answer->expires_in_days};
    std::variant<clients::Created, std::string> created;
    {
        std::lock_guard guard(registry_lock_);
        created = registry_.create(made, /*paired=*/true, unix_now());
    }
    if (auto* e = std::get_if<std::string>(&created)) return PairFailure{500, *e};
    // Carries no data; it only tells that the list of clients has changed.
    emit("api-clients", nullptr);
    auto& c = std::get<clients::Created>(created);
    return Paired{std::move(c.client), std::move(c.token)};
}

// ---------------------------------------------------------------------------------------------
// The service

Api::Api(const std::filesystem::path& data_dir, std::string version, Emitter emit, Asker ask)
    : inner_(std::make_shared<Inner>(data_dir, std::move(version), std::move(emit), std::move(ask))) {
    if (sodium_init() < 0) std::abort();  // no random source: nothing here could be trusted
    // The port from the environment overrides the one in the file, and a value that isn't a port
    // is ignored. Nothing listens yet after construction; that begins with restart.
    Settings s = load_settings(data_dir);
    if (auto v = text::env("DROVANTA_API_PORT"))
        if (auto port = parse_port(*v)) s.port = *port;
    inner_->settings_ = s;
    inner_->registry_ = clients::ClientStore::load(data_dir / "api-clients.json", unix_now());
}

Api::~Api() {
    // Taken out under the lock but stopped outside it, since stop waits for the accept thread.
    // Requests still running share ownership of Inner, which may therefore outlive this object.
    std::unique_ptr<server::Running> running;
    {
        std::lock_guard guard(inner_->running_lock_);
        running = std::move(inner_->running_);
    }
    if (running) running->stop();
}

std::pair<std::uint16_t, bool> Api::settings() const {
    // One lock for both values, so that they belong to the same configuration.
    std::lock_guard guard(inner_->settings_lock_);
    return {inner_->settings_.port, inner_->settings_.enabled};
}

Status Api::status() const {
    Status s;
    // The locks below are taken one after another and never together. Each part is consistent in
    // itself, but a change may fall between two of them.
    const auto [port, enabled] = settings();
    s.enabled = enabled;
    s.port = port;
    {
        std::lock_guard guard(inner_->running_lock_);
        if (inner_->running_) {
            s.running = true;
            // The port really bound, which differs from the setting when that is 0 and the system
            // chose one.
            s.port = inner_->running_->port();
        }
    }
    s.url = fmt::format("http://127.0.0.1:{}", s.port);
    {
        std::lock_guard guard(inner_->error_lock_);
        s.error = inner_->start_error_;
    }
    {
        std::lock_guard guard(inner_->registry_lock_);
        for (const auto& c : inner_->registry_.list()) s.clients.push_back(c.public_form());
    }
    s.attached = inner_->attached();
    s.exe = executable_path();
    return s;
}

std::variant<Status, std::string> Api::configure(std::optional<bool> enabled, std::optional<std::uint16_t> port) {
    {
        std::lock_guard guard(inner_->settings_lock_);
        Settings next = inner_->settings_;
        if (enabled) next.enabled = *enabled;
        if (port) {
            // Returns before anything is stored, so a refused port also leaves the enabled flag
            // unchanged.
            if (*port < 1024) return i18n::tr("Port muss ab 1024 liegen.", "Port must be 1024 or higher.");
            next.port = *port;
        }
        inner_->settings_ = next;
        std::error_code ec;
        std::filesystem::create_directories(inner_->data_dir(), ec);
        if (ec) return ec.message();
        // Written with the lock still held, so that two calls at once can't leave the file with
        // one configuration and the memory with the other.
        if (auto w = fsops::replace_file(inner_->data_dir() / "api.json", settings_text(next)); !w) return w.error().text;
    }
    // Must come after the lock is released, because restart reads the settings through the same
    // lock. A server that fails to start isn't an error of this call; it shows in the returned
    // status.
    restart();
    return status();
}

void Api::restart() {
    // Held to the end, so two restarts can't overlap and start two servers.
    std::lock_guard guard(inner_->running_lock_);
    // The old server has to stop before the new one starts, or the port would still be taken when
    // it stays the same.
    if (auto old = std::move(inner_->running_)) old->stop();
    const auto [port, enabled] = settings();
    std::lock_guard error_guard(inner_->error_lock_);
    // Cleared before the check for enabled, so switching the API off also removes an earlier start
    // error.
    inner_->start_error_.reset();
    if (!enabled) return;
    auto started = server::start(inner_, port);
    if (auto* e = std::get_if<std::string>(&started))
        inner_->start_error_ = *e;
    else
        inner_->running_ = std::move(std::get<std::unique_ptr<server::Running>>(started));
}

std::vector<LogEntry> Api::log() const {
    std::lock_guard guard(inner_->log_lock_);
    // Newest first, as in follow_log, but without changing whether entries are announced.
    return {inner_->log_.rbegin(), inner_->log_.rend()};
}

std::vector<LogEntry> Api::follow_log(bool on) { return inner_->follow_log(on); }

void Api::clear_log() {
    std::lock_guard guard(inner_->log_lock_);
    inner_->log_.clear();
}

namespace {

// Takes the sending end registered under `id` out of its map; nothing when none waits there.
template <class T>
std::optional<typename OneShot<T>::Sender> take(std::mutex& lock, std::map<std::uint64_t, typename OneShot<T>::Sender>& map,
                                                std::uint64_t id) {
    std::lock_guard guard(lock);
    auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    auto sender = std::move(it->second);
    // Removing the entry lets an id be answered only once. The sender leaves the map with it, so
    // the caller can send without holding the lock.
    map.erase(it);
    return sender;
}

}  // namespace

// Returns false when nobody waits under this id: it was never given out, is already answered or
// has timed out.
bool Inner::deliver(std::uint64_t id, Reply reply) {
    auto sender = take<Reply>(replies_lock_, replies_, id);
    if (!sender) return false;
    reply.headers.clear();  // only the host adds headers of its own
    return sender->send(std::move(reply));
}

bool Api::respond(std::uint64_t id, Reply reply) { return inner_->deliver(id, std::move(reply)); }

bool Api::answer_pairing(std::uint64_t id, PairAnswer answer) {
    auto sender = take<PairAnswer>(inner_->pairings_lock_, inner_->pairings_, id);
    return sender && sender->send(std::move(answer));
}

std::variant<clients::Created, std::string> Api::create_client(const clients::NewClient& request) {
    std::lock_guard guard(inner_->registry_lock_);
    return inner_->registry_.create(request, /*paired=*/false, unix_now());
}

std::variant<clients::Client, std::string> Api::update_client(const std::string& id, const ClientChange& change) {
    // Checked before the lock and before any field is touched, so rejected permissions leave the
    // client as it was.
    if (change.permissions)
        if (auto e = clients::check_permissions(*change.permissions)) return *e;
    std::lock_guard guard(inner_->registry_lock_);
    // A reference into the registry itself, valid only under the lock; the caller therefore gets a
    // copy in public form.
    auto& list = inner_->registry_.list();
    auto it = std::find_if(list.begin(), list.end(), [&](const clients::Client& c) { return c.id == id; });
    if (it == list.end()) return i18n::tr("Zugang nicht gefunden.", "Connection not found.");
    if (change.name) {
        auto name = clients::clean_name(*change.name);
        // A name that is empty after cleaning is ignored and the old one stays.
        if (!name.empty()) it->name = std::move(name);
    }
    if (change.scopes) it->scopes = clients::with_read(*change.scopes);
    if (change.confirm) it->confirm = *change.confirm;
    if (change.permissions) it->permissions = *change.permissions;
    // Counted from now, not from the old expiry, so renewing early doesn't add up the remaining
    // days and an expired client works again.
    if (change.renew) it->expires_at = iso_of(unix_now() + std::int64_t(clients::DEFAULT_EXPIRY_DAYS) * 86400);
    const clients::Client changed = it->public_form();
    if (auto e = inner_->registry_.save()) return *e;
    return changed;
}

// An empty result means success; a text is the error, either an unknown id or a failed save.
std::optional<std::string> Api::revoke_client(const std::string& id) {
    std::lock_guard guard(inner_->registry_lock_);
    if (!inner_->registry_.revoke(id)) return i18n::tr("Zugang nicht gefunden.", "Connection not found.");
    return inner_->registry_.save();
}

}  // namespace api
