// The local API's service and its request handling without sockets: settings and api.json,
// the port from the environment, forwarding with its time-out, the log, tokens and their last
// use, pairing, the routes and the answers the host makes itself.
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/server.h"
#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using api::server::BodyRead;
using api::server::Incoming;

// Binary mode keeps the bytes as they are for exact comparison. A file that is not there reads as
// an empty string.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A service in a scratch folder whose events are kept, and the interface's side of it.
struct Fixture {
    // Members are destroyed in reverse order, so the service at the end goes first, while the
    // folder, the lock and the event list its callback uses still exist. Keep `api` last.
    testing_support::ScratchDir dir;
    // Guards `events`: the service may emit from the thread that runs a forward or a pairing while
    // the test reads the list.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, cmd::Json>> events;
    std::unique_ptr<api::Api> api;

    // The variable is removed first, since a port set in the developer's shell would override the
    // default the tests expect. The locale is set because error texts are compared literally.
    Fixture() {
        ::unsetenv("DROVANTA_API_PORT");
        i18n::set_locale("en");
        make();
    }
    // Also serves as a restart: called again, it builds a new service over the same folder, which
    // then reads the files as they are on disk. Events collected so far stay in the list.
    void make() {
        api = std::make_unique<api::Api>(dir.path(), "0.1.21", [this](std::string_view name, const cmd::Json& p) {
            std::lock_guard g(lock);
            events.emplace_back(std::string(name), p);
            changed.notify_all();
        });
    }
    // The payload of the first event of that name, waiting for it a while.
    cmd::Json await(const std::string& name) {
        std::unique_lock g(lock);
        cmd::Json found;
        // The search starts at the oldest event and removes nothing, so asking twice for a name
        // gives the same payload twice. When ten seconds pass without a match the result stays
        // null, which is why callers check is_object() before they use it.
        changed.wait_for(g, 10s, [&] {
            for (auto& [n, p] : events)
                if (n == name) return found = p, true;
            return false;
        });
        return found;
    }
    api::Inner& inner() { return *api->inner(); }
    // Registers a further client on every call. The token has to be taken from this result, as
    // status() and the file do not give it out.
    std::string token() {
        auto made = api->create_client({.name = "tester", .scopes = {api::clients::Scope::write}});
        return std::get<api::clients::Created>(made).token;
    }
};

Incoming request(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    Incoming in;
    in.method = std::move(method);
    in.target = std::move(target);
    in.headers = std::move(headers);
    return in;
}

// Compares the name with its exact spelling and takes the first match; an absent header gives the
// same empty string as an empty one.
std::string header_of(const api::Reply& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "";
}

TEST(ApiService, StatusWithoutApiJson) {
    Fixture f;
    // Without a settings file the service is off and on its default port. The url is given
    // although nothing listens, while the error key is left out instead of being null.
    const auto s = api::to_json(f.api->status());
    EXPECT_EQ(s["enabled"], false);
    EXPECT_EQ(s["port"], 47821);
    EXPECT_EQ(s["running"], false);
    EXPECT_EQ(s["url"], "http://127.0.0.1:47821");
    EXPECT_FALSE(s.contains("error"));
    EXPECT_EQ(s["clients"], cmd::Json::array());
    EXPECT_EQ(s["attached"], false);
    EXPECT_EQ(s["exe"].get<std::string>().empty(), false);
}

TEST(ApiService, PortFromTheEnvironmentOnlyAsPlainDigits) {
    // One leading plus is accepted, but a space on either side, a letter, a minus, a lone plus or
    // a number above 65535 falls back to 47821. 80 is taken here although configure() refuses
    // ports below 1024.
    const std::pair<const char*, int> cases[] = {{"50123", 50123}, {"+50123", 50123}, {" 50123", 47821},
                                                 {"50123 ", 47821}, {"70000", 47821}, {"80", 80},
                                                 {"5o123", 47821}, {"+", 47821}, {"-80", 47821}};
    for (const auto& [value, port] : cases) {
        // A new folder for each value, so that no api.json can supply the port.
        testing_support::ScratchDir dir;
        ::setenv("DROVANTA_API_PORT", value, 1);
        api::Api a(dir.path(), "0.1.21", nullptr);
        EXPECT_EQ(a.settings().first, port) << value;
    }
    ::unsetenv("DROVANTA_API_PORT");
}

TEST(ApiService, ConfigureRefusesLowPortsAndWritesApiJsonExactly) {
    Fixture f;
    // nullopt leaves a setting as it is, so this call changes the port alone. 1023 is the highest
    // value refused; 1024 passes below.
    auto low = f.api->configure(std::nullopt, 1023);
    ASSERT_TRUE(std::holds_alternative<std::string>(low));
    EXPECT_EQ(std::get<std::string>(low), "Port must be 1024 or higher.");
    EXPECT_FALSE(std::filesystem::exists(f.dir / "api.json"));
    i18n::set_locale("de");
    // The bad port also blocks the valid `enabled` of the same call: both are applied or neither.
    EXPECT_EQ(std::get<std::string>(f.api->configure(true, 80)), "Port muss ab 1024 liegen.");
    EXPECT_FALSE(f.api->settings().second);  // a refused call changes nothing
    i18n::set_locale("en");

    auto ok = f.api->configure(std::nullopt, 1024);
    ASSERT_TRUE(std::holds_alternative<api::Status>(ok));
    // `enabled` is written although it was not given, with the value it had. The text has no final
    // newline.
    EXPECT_EQ(read(f.dir / "api.json"), "{\n  \"enabled\": false,\n  \"port\": 1024\n}");
    EXPECT_EQ(api::load_settings(f.dir.path()).port, 1024);

    // Damaged or incomplete files give the defaults.
    for (std::string_view bad : {"{\"enabled\": true}", "{\"enabled\": true, \"port\": 70000}",
                                 "{\"enabled\": 1, \"port\": 5000}", "[]", "nonsense"}) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before load_settings() reads it.
        std::ofstream(f.dir / "api.json") << bad;
        const auto s = api::load_settings(f.dir.path());
        // The settings are taken as a whole. In the first row `enabled` is valid but the port is
        // missing, and both fall back; in the third the 1 does not count as a boolean and costs
        // the valid port 5000 too.
        EXPECT_EQ(s.port, 47821) << bad;
        EXPECT_FALSE(s.enabled) << bad;
    }
}

TEST(ApiService, AForwardWaitsForTheInterfaceAndTimesOut) {
    Fixture f;
    api::Forward fw;
    fw.kind = "rest";
    // With no interface attached the forward answers at once instead of waiting for its time-out,
    // and no event goes out.
    auto not_ready = f.inner().forward(fw);
    EXPECT_EQ(not_ready.status, 503);
    EXPECT_EQ(not_ready.body, R"({"error":"drov:anta Zivevuve isn't ready yet (the app is starting or not signed in)."})");
    EXPECT_TRUE(f.events.empty());

    f.inner().set_attached(true);
    // forward() blocks until somebody responds, so it needs a thread of its own while the test
    // plays the interface.
    auto waiting = std::async(std::launch::async, [&] { return f.inner().forward(fw); });
    const auto sent = f.await("api-request");
    ASSERT_TRUE(sent.is_object());
    const auto id = sent["id"].get<std::uint64_t>();
    // The id from the event connects the answer to the waiting request. The first answer uses it
    // up, so the second returns false, as does an id that is not waiting.
    EXPECT_TRUE(f.api->respond(id, api::Reply{201, "{}", "application/json", {}}));
    EXPECT_FALSE(f.api->respond(id, api::Reply{200, "", std::nullopt, {}}));
    EXPECT_EQ(waiting.get().status, 201);
    EXPECT_FALSE(f.api->respond(999, api::Reply{}));

    // Shortened so the time-out comes quickly. It also forgets the id: the late answer below is
    // turned away like one for an unknown request.
    f.inner().waits.forward = 200ms;
    const auto late = f.inner().forward(fw);
    EXPECT_EQ(late.status, 504);
    EXPECT_EQ(late.body, R"({"error":"No response from the app (timeout)."})");
    EXPECT_FALSE(f.api->respond(f.events.back().second["id"].get<std::uint64_t>(), api::Reply{}));
}

// The page's answer to a call: each request's reply under its id.
std::string answers(const cmd::Json& forwards, std::uint16_t status, const std::string& body) {
    cmd::Json out = cmd::Json::array();
    // Status and body are enough for a reply; content type and headers are left out here. The
    // status is required, as the table of page answers below shows.
    for (const auto& f : forwards) out.push_back({{"id", f["id"]}, {"reply", {{"status", status}, {"body", body}}}});
    return out.dump();
}

using Done = std::function<void(std::optional<std::string>)>;

// A service whose page keeps every call it is asked, for the test to answer when it likes.
struct AskedPage {
    testing_support::ScratchDir dir;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<cmd::Json, Done>> calls;
    // The last member, so it is destroyed before the lock, the condition and the calls its
    // callback uses. The callback stores `done` without calling it, which leaves the call open
    // until the test answers. No event callback is given, since requests reach the page through
    // this function.
    api::Api api{dir.path(), "0.1.21", nullptr, [this](const cmd::Json& fw, Done done) {
                     std::lock_guard g(lock);
                     calls.emplace_back(fw, std::move(done));
                     changed.notify_all();
                 }};

    // Attached from the start, because a forward would otherwise end in a 503 without asking the
    // page.
    AskedPage() {
        api.inner()->set_attached(true);
        api.inner()->waits.forward = 10s;  // a failure here ends soon
    }
    // Whether `n` calls were made within a while.
    bool made(std::size_t n) {
        // Counts the calls made since the start, so the tests pass running totals: made(2) means
        // the second call has come, not two more.
        std::unique_lock g(lock);
        return changed.wait_for(g, 5s, [&] { return calls.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard g(lock);
        return calls.size();
    }
    // Returns copies made under the lock, so they stay valid when a later call makes the vector
    // grow. A copied `done` still answers the same call. An index not reached yet throws, hence
    // made() first.
    std::pair<cmd::Json, Done> call(std::size_t n) {
        std::lock_guard g(lock);
        return calls.at(n);
    }
    // A request to `path`, forwarded on a thread of its own as the listener does.
    std::future<api::Reply> send(std::string path) {
        // launch::async starts the request at once; a deferred one would not run before get(). The
        // future has to be kept, since its destructor waits for the thread, and with it for the
        // answer or the time-out.
        return std::async(std::launch::async, [this, path = std::move(path)] {
            api::Forward fw;
            fw.path = path;
            return api.inner()->forward(fw);
        });
    }
};

// With a way to ask the page, the answer comes back with the call itself. Each row is what the
// page does with the request: the status and body the client gets.
TEST(ApiService, AForwardAskedOfThePageTakesTheAnswerOfTheCall) {
    struct Case {
        const char* what;
        std::function<void(const cmd::Json& forwards, Done done)> page;
        std::uint16_t status;
        std::string body;
    };
    std::mutex kept_lock;
    // Declared outside the loop so that the open call outlives the service that made it.
    std::vector<Done> kept;  // calls the page keeps open
    // An unusable answer is not reported as an error of its own: the client gets the same 504 as
    // for no answer.
    const std::string timeout = R"({"error":"No response from the app (timeout)."})";
    const Case cases[] = {
        {"answers",
         [](const cmd::Json& fw, Done done) {
             // The page receives an array even for a single request.
             EXPECT_EQ(fw.size(), 1u);
             EXPECT_EQ(fw[0]["path"], "/api/v1/projects/26-014");
             done(answers(fw, 201, R"({"id":1})"));
         },
         201, R"({"id":1})"},
        {"answers from another thread, later",
         [](const cmd::Json& fw, Done done) {
             // The thread takes a copy of the requests, since the reference is promised only for
             // the duration of the call. forward() has to keep waiting after the page function has
             // returned.
             std::thread([fw, done = std::move(done)] {
                 std::this_thread::sleep_for(20ms);
                 done(answers(fw, 500, R"({"error":"boom"})"));
             }).detach();
         },
         500, R"({"error":"boom"})"},
        {"has no answer (gone, reloaded, failed)", [](const cmd::Json&, Done done) { done(std::nullopt); }, 504, timeout},
        {"answers for another id", [](const cmd::Json&, Done done) { done(R"([{"id":77,"reply":{"status":200}}])"); }, 504,
         timeout},
        {"answers a reply without status",
         [](const cmd::Json& fw, Done done) { done(cmd::Json::array({{{"id", fw[0]["id"]}, {"reply", {{"body", "x"}}}}}).dump()); },
         504, timeout},
        {"answers no JSON", [](const cmd::Json&, Done done) { done("nonsense"); }, 504, timeout},
        {"keeps the call open",
         [&](const cmd::Json&, Done done) {
             // Neither answers nor drops `done`, so the request can end by its time-out alone.
             std::lock_guard g(kept_lock);
             kept.push_back(std::move(done));
         },
         504, timeout},
    };
    for (const auto& c : cases) {
        testing_support::ScratchDir dir;
        int asked = 0;
        std::vector<std::string> events;
        api::Api a(dir.path(), "0.1.21", [&](std::string_view name, const cmd::Json&) { events.emplace_back(name); },
                   [&](const cmd::Json& fw, Done done) {
                       ++asked;
                       c.page(fw, std::move(done));
                   });
        api::Forward fw;
        fw.kind = "rest";
        fw.path = "/api/v1/projects/26-014";
        // Bounds the rows that end by waiting; the answer from the other thread comes after 20 ms,
        // well within it.
        a.inner()->waits.forward = 300ms;
        // The same request is first made unattached, which must fail before the page function is
        // reached.
        EXPECT_EQ(a.inner()->forward(fw).status, 503) << c.what;
        EXPECT_EQ(asked, 0) << c.what;  // not attached: the page is not asked

        a.inner()->set_attached(true);
        const auto reply = a.inner()->forward(fw);
        // One call for one request: an unusable answer does not lead to asking again.
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.body, c.body) << c.what;
        // The page function takes the place of the event. With both, the page would handle the
        // same request twice.
        EXPECT_TRUE(events.empty()) << c.what;  // no "api-request" event besides
    }
    // An answer after the time-out finds nobody waiting and changes nothing.
    ASSERT_EQ(kept.size(), 1u);
    // The service of that row was destroyed at the end of its loop pass, so a kept `done` must
    // remain callable even after its service is gone.
    kept.front()(R"([{"id":1,"reply":{"status":200}}])");
}

// Requests that come while a call is open go together in the next call; what the page does not
// answer in its call it answers with `api_respond`, once; a call that stays open holds the others
// back only for a while.
TEST(ApiService, RequestsWaitingForAnOpenCallGoTogetherInTheNext) {
    AskedPage page;
    auto first = page.send("/1");
    // The first call must be open before the others are sent, or they could travel in it.
    ASSERT_TRUE(page.made(1));
    auto [one, answer_one] = page.call(0);
    ASSERT_EQ(one.size(), 1u);
    auto second = page.send("/2");
    auto third = page.send("/3");
    // Gives both threads time to queue. The count after it shows that the open call held them
    // back, since without it they would have gone out at once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(page.count(), 1u);  // they wait for the open call
    // Closing the open call is what sends the queue: both waiting requests leave in one call.
    answer_one(answers(one, 200, "one"));
    EXPECT_EQ(first.get().body, "one");
    ASSERT_TRUE(page.made(2));
    auto [both, answer_both] = page.call(1);
    ASSERT_EQ(both.size(), 2u);
    // In the order they came, which the threads decide.
    const std::size_t two = both[0]["path"] == "/2" ? 0 : 1;
    // `two` is the place of "/2" and 1 - two the other one. If "/3" was queued first, `two` is 1
    // and this looks at place 0.
    EXPECT_EQ(both[1 - two]["path"], "/3");
    // The page answers the second in the call, the third later by command; a second answer fails.
    answer_both(cmd::Json::array({{{"id", both[two]["id"]}, {"reply", {{"status", 200}, {"body", "two"}}}}}).dump());
    // The call is over although one of its requests went unanswered. That one is not failed: it
    // keeps waiting for respond() or its own time-out.
    EXPECT_EQ(second.get().body, "two");
    const auto third_id = both[1 - two]["id"].get<std::uint64_t>();
    // Answers through the call and by command share the same ids, and here too the first one uses
    // the id up.
    EXPECT_TRUE(page.api.respond(third_id, api::Reply{200, "three", std::nullopt, {}}));
    EXPECT_FALSE(page.api.respond(third_id, api::Reply{}));
    EXPECT_EQ(third.get().body, "three");

    // A call the page keeps open: the next request waits only as long as a call may stay open.
    page.api.inner()->waits.page_call = 200ms;
    // Two limits are at work: the call may hold up the queue for 200 ms, while its request may
    // wait the full 10 s.
    auto stuck = page.send("/stuck");
    ASSERT_TRUE(page.made(3));
    auto [s, never] = page.call(2);
    auto after = page.send("/after");
    // Nobody has answered the third call, so the fourth can come only because the 200 ms have
    // passed.
    ASSERT_TRUE(page.made(4));
    auto [later, answer_later] = page.call(3);
    // "/stuck" is not sent a second time; the new call holds the new request alone.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]["path"], "/after");
    answer_later(answers(later, 200, "after"));
    EXPECT_EQ(after.get().body, "after");
    never(answers(s, 200, "stuck"));  // late, but the request still waits: it takes it
    EXPECT_EQ(stuck.get().body, "stuck");
}

// A queue longer than one call takes goes out in several calls at once, so that the first of
// them answers while the page still works on the others; the next request waits for them all.
TEST(ApiService, AQueueLongerThanOneCallTakesGoesInSeveralCalls) {
    AskedPage page;
    std::vector<std::future<api::Reply>> waiting;
    // Request i gets the path "/i" and place i in `waiting`. sent_as() below relies on this to get
    // from a path back to its future.
    const auto send = [&](int i) { waiting.push_back(page.send("/" + std::to_string(i))); };
    send(0);
    ASSERT_TRUE(page.made(1));
    // Two more than fit into one call, so the queue splits into a full call and one of two.
    const int queued = static_cast<int>(api::PER_CALL) + 2;
    for (int i = 1; i <= queued; ++i) send(i);
    // Lets the threads queue up behind the open call before it is answered; stragglers would
    // change the sizes checked below.
    std::this_thread::sleep_for(100ms);
    // One answer releases the whole queue: both parts go out together, which makes three calls
    // with the first.
    page.call(0).second(answers(page.call(0).first, 200, "first"));
    ASSERT_TRUE(page.made(3));
    EXPECT_EQ(page.call(1).first.size(), api::PER_CALL);
    EXPECT_EQ(page.call(2).first.size(), 2u);
    // The short call answers first; its requests do not wait for the long one.
    page.call(2).second(answers(page.call(2).first, 200, "short"));
    // Which request landed in which call depends on the threads, so the future is found by path:
    // "/7" leads to place 7. A future can be read once, so the loops below take each request a
    // single time.
    const auto sent_as = [&](const cmd::Json& f) -> std::future<api::Reply>& {
        return waiting.at(std::stoul(f["path"].get<std::string>().substr(1)));
    };
    for (const auto& f : page.call(2).first) EXPECT_EQ(sent_as(f).get().body, "short");
    // Sent while the long call is still open. One finished call of the round is not enough to let
    // it go.
    send(queued + 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(page.count(), 3u);  // waits while a call of the round is open
    // With this the last open call of the round ends, and the waiting request goes out as the
    // fourth call.
    page.call(1).second(answers(page.call(1).first, 200, "long"));
    ASSERT_TRUE(page.made(4));
    EXPECT_EQ(page.call(3).first.size(), 1u);
    page.call(3).second(answers(page.call(3).first, 200, "last"));
    EXPECT_EQ(waiting.back().get().body, "last");
    for (const auto& f : page.call(1).first) EXPECT_EQ(sent_as(f).get().body, "long");
    EXPECT_EQ(waiting.front().get().body, "first");
}

TEST(ApiService, TheLogKeepsTheNewest200) {
    Fixture f;
    // The targets run from 0 to 200, one more than fits. Entry 0 drops out and the list reads from
    // 200 down to 1, newest first.
    for (int i = 0; i < 201; ++i) f.inner().record({"t", std::nullopt, "c", "GET", std::to_string(i), 200, 1});
    const auto log = f.api->log();
    ASSERT_EQ(log.size(), 200u);
    EXPECT_EQ(log.front().target, "200");
    EXPECT_EQ(log.back().target, "1");
    f.api->clear_log();
    EXPECT_TRUE(f.api->log().empty());
}

TEST(ApiService, TheLogIsAnnouncedOnlyWhileThePageFollowsIt) {
    Fixture f;
    const auto entry = [](std::string target) { return api::LogEntry{"t", std::nullopt, "c", "GET", std::move(target), 200, 1}; };
    // Collects the announced targets in the order they came, under the lock the event callback
    // uses.
    const auto announced = [&] {
        std::vector<std::string> out;
        std::lock_guard g(f.lock);
        for (auto& [name, p] : f.events)
            if (name == "api-log") out.push_back(p["target"].get<std::string>());
        return out;
    };
    // Nobody follows yet, so these two are kept in the log without an event. They reach the page
    // in the answer of follow_log(true).
    f.inner().record(entry("a"));
    f.inner().record(entry("b"));
    EXPECT_TRUE(announced().empty());

    // Following answers what is there, newest first; only what comes later is announced.
    const auto so_far = f.api->follow_log(true);
    ASSERT_EQ(so_far.size(), 2u);
    EXPECT_EQ(so_far[0].target, "b");
    EXPECT_EQ(so_far[1].target, "a");
    f.inner().record(entry("c"));
    EXPECT_EQ(announced(), std::vector<std::string>{"c"});

    // Turning it off answers an empty list although three entries are stored.
    EXPECT_TRUE(f.api->follow_log(false).empty());
    f.inner().record(entry("d"));
    EXPECT_EQ(announced(), std::vector<std::string>{"c"});
    // Recorded all the same.
    ASSERT_EQ(f.api->log().size(), 4u);
    EXPECT_EQ(f.api->log().front().target, "d");
}

TEST(ApiService, ATokenFindsItsClientAndWritesItsLastUseOnceAMinute) {
    Fixture f;
    const std::string token = f.token();
    const auto file = f.dir / "api-clients.json";
    // The client in the result is a copy from before this use, so the first use shows no earlier
    // one. The time itself is stored and written to the file.
    auto first = f.inner().client_for(token);
    ASSERT_TRUE(first.client);
    EXPECT_FALSE(first.client->last_used_at);  // as it was before this use
    EXPECT_NE(read(file).find("lastUsedAt"), std::string::npos);
    // A second use within the minute does not write: the file stays as it was put here.
    const std::string marker = read(file) + " ";
    // The added space leaves the JSON valid but would vanish with the next write, so its survival
    // proves that nothing was saved.
    std::ofstream(file, std::ios::binary) << marker;
    auto second = f.inner().client_for(token);
    ASSERT_TRUE(second.client && second.client->last_used_at);
    // If the clock has passed into another minute since the first use, a write is allowed and the
    // check is skipped. 16 characters reach to the minute, as in "2024-05-01T12:00".
    if (api::now_iso().substr(0, 16) == second.client->last_used_at->substr(0, 16)) {
        EXPECT_EQ(read(file), marker);
    }
    EXPECT_EQ(api::to_json(f.api->status())["clients"][0]["lastUsedAt"], *second.client->last_used_at);

    // Tokens cut short, one with another prefix and one with a character too many: none of them
    // finds the client.
    for (const std::string& bad : std::vector<std::string>{"", "dvp", "dvp_", "dvp_x", "xvp_" + token.substr(4), token + "x"})
        EXPECT_FALSE(f.inner().client_for(bad).client) << bad;

    // An expired token finds its client but is refused, and is not counted as a use.
    auto id = api::to_json(f.api->status())["clients"][0]["id"].get<std::string>();
    std::string text = read(file);
    // 14 is the length of the key with its quotes, colon, space and opening quote, so `at` is the
    // first character of the time. The time has 20 characters and is replaced by one of equal
    // length.
    const auto at = text.find("\"expiresAt\": \"") + 14;
    text.replace(at, 20, "2020-01-01T00:00:00Z");
    std::ofstream(file, std::ios::binary) << text;
    // The running service holds its clients in memory and would not see the edited file, so a new
    // one has to load it.
    f.make();
    const auto expired = f.inner().client_for(token);
    EXPECT_TRUE(expired.expired);
    api::ClientChange renew;
    renew.renew = true;
    // Index 0 is the updated client, index 1 an error text. Renewing moves the expiry and leaves
    // the token alone: the same one is accepted again afterwards.
    ASSERT_EQ(f.api->update_client(id, renew).index(), 0u);
    EXPECT_FALSE(f.inner().client_for(token).expired);

    // An empty result means success. The second attempt on the same id returns a text.
    ASSERT_FALSE(f.api->revoke_client(id));
    EXPECT_FALSE(f.inner().client_for(token).client);
    EXPECT_EQ(f.api->revoke_client(id).value_or(""), "Connection not found.");
}

TEST(ApiService, UpdateChangesOnlyWhatItIsGiven) {
    Fixture f;
    (void)f.token();
    const auto id = api::to_json(f.api->status())["clients"][0]["id"].get<std::string>();
    // A blank name counts as not given, so "tester" stays, whereas create() refuses one. The
    // scopes follow the rule of create(): write brings read with it.
    auto changed = f.api->update_client(id, {.name = "   ", .scopes = std::vector{api::clients::Scope::write},
                                             .confirm = api::clients::Confirm::none,
                                             .permissions = std::vector<std::string>{"tasks.read"}});
    ASSERT_EQ(changed.index(), 0u);
    // The updated client comes back in its public form, without the digest.
    const auto j = api::clients::to_json(std::get<0>(changed));
    EXPECT_EQ(j["name"], "tester");
    EXPECT_EQ(j["scopes"], cmd::Json({"read", "write"}));
    EXPECT_EQ(j["confirm"], "none");
    EXPECT_EQ(j["permissions"], cmd::Json({"tasks.read"}));
    EXPECT_FALSE(j.contains("hash"));
    EXPECT_EQ(std::get<1>(f.api->update_client("nope", api::ClientChange{})), "Connection not found.");
}

TEST(ApiService, PairingAsksOnceAtATimeAndRegistersWhatTheUserApproved) {
    Fixture f;
    // Without an interface nobody could approve, so the pairing fails at once.
    auto not_ready = f.inner().pair("x", {}, nullptr);
    EXPECT_EQ(std::get<api::PairFailure>(not_ready).status, 503);
    f.inner().set_attached(true);

    // pair() blocks until the user decides, so it runs on another thread while the test plays the
    // interface.
    auto pairing = std::async(std::launch::async, [&] {
        return f.inner().pair("  ", {api::clients::Scope::read, api::clients::Scope::write},
                              [] { return api::Caller{"/usr/bin/curl", 42}; });
    });
    const auto asked = f.await("api-pair");
    ASSERT_TRUE(asked.is_object());
    // A blank name is replaced instead of refused, so the user is asked about something that has a
    // name. Program and pid come from the function passed to pair().
    EXPECT_EQ(asked["name"], "MCP-Client");
    EXPECT_EQ(asked["scopes"], cmd::Json({"read", "write"}));
    EXPECT_EQ(asked["program"], "/usr/bin/curl");
    EXPECT_EQ(asked["pid"], 42);
    // The open question is checked before anything else is done: the second request is refused
    // without running its caller function and without disturbing the first.
    const auto second = f.inner().pair("other", {}, [] {
        ADD_FAILURE() << "a refused pairing looks for its caller";
        return api::Caller{};
    });
    EXPECT_EQ(std::get<api::PairFailure>(second).status, 429);
    EXPECT_EQ(std::get<api::PairFailure>(second).message, "An approval is already pending.");

    // The user may grant less than was asked. Read and write were requested, read is approved, and
    // the client is registered with what the answer says.
    api::PairAnswer yes;
    yes.approve = true;
    yes.scopes = std::vector{api::clients::Scope::read};
    yes.confirm = api::clients::Confirm::del;
    EXPECT_TRUE(f.api->answer_pairing(asked["id"].get<std::uint64_t>(), yes));
    auto paired = std::get<api::Paired>(pairing.get());
    EXPECT_EQ(paired.client.name, "MCP-Client");
    EXPECT_EQ(paired.client.scopes, std::vector{api::clients::Scope::read});
    EXPECT_EQ(paired.client.confirm, api::clients::Confirm::del);
    EXPECT_TRUE(paired.client.paired);
    // The token works as soon as pair() returns; no reload or further step is needed.
    EXPECT_TRUE(f.inner().client_for(paired.token).client);
    EXPECT_TRUE(f.await("api-clients").is_null());
    // Carries the id of the question, so that the page can tell which one has ended.
    EXPECT_EQ(f.await("api-pair-closed"), cmd::Json({{"id", asked["id"]}}));

    f.inner().waits.pairing = 100ms;
    auto unanswered = f.inner().pair("late", {}, nullptr);
    EXPECT_EQ(std::get<api::PairFailure>(unanswered).status, 408);
    EXPECT_EQ(std::get<api::PairFailure>(unanswered).message, "Not approved in the app (timeout).");
    // The last event belongs to the pairing that ran out, and its id is no longer open. The
    // approval comes too late and registers nothing.
    EXPECT_FALSE(f.api->answer_pairing(f.events.back().second["id"].get<std::uint64_t>(), yes));
}

TEST(ApiServer, RoutesAndTheAnswersTheHostMakes) {
    Fixture f;
    const std::uint16_t port = 47821;
    // One request together with the outcome of reading its body, since handle() gets both
    // separately. An empty header name means the row checks no header.
    struct Case {
        Incoming in;
        BodyRead read;
        std::string body;
        int status;
        std::string answer;
        std::pair<std::string, std::string> header;
    };
    const std::string realm = "Bearer realm=\"drov:anta Zivevuve\"";
    const std::string health =
        R"({"api":"v1","mcp":"/mcp","name":"drov:anta Zivevuve","openapi":"/api/v1/openapi.json","rest":"/api/v1","version":"0.1.21"})";
    // The rows also fix the order of the checks. A body too large gives 413 even where the method
    // would give 405, and bad UTF-8 gives 400 though the token is missing too. The health path is
    // open to GET alone; a POST there goes on to the token check. "/api/v1" without its slash is
    // unknown, while "/api/v1/" is forwarded in a later test.
    const Case cases[] = {
        {request("GET", "/api/v1/health"), BodyRead::ok, "", 200, health, {}},
        {request("GET", "/api/v1/health?x=1"), BodyRead::ok, "", 200, health, {}},
        {request("GET", "/api/v1"), BodyRead::ok, "", 404, R"({"error":"Unknown path."})", {}},
        {request("GET", "/"), BodyRead::ok, "", 404, R"({"error":"Unknown path."})", {}},
        {request("GET", "/mcp"), BodyRead::ok, "", 405, R"({"error":"Nur POST."})", {"Allow", "POST"}},
        {request("PUT", "/api/v1/pair"), BodyRead::ok, "", 405, R"({"error":"Nur POST."})", {"Allow", "POST"}},
        {request("POST", "/api/v1/health"), BodyRead::ok, "", 401, R"({"error":"Token missing or revoked."})",
         {"WWW-Authenticate", realm}},
        {request("POST", "/mcp", {{"Authorization", "BEARER dvp_x"}}), BodyRead::ok, "", 401,
         R"({"error":"Token missing or revoked."})", {"WWW-Authenticate", realm}},
        {request("POST", "/mcp", {{"authorization", "Basic dvp_x"}}), BodyRead::ok, "", 401,
         R"({"error":"Token missing or revoked."})", {}},
        {request("POST", "/mcp"), BodyRead::ok, "\xff", 400, R"({"error":"Content isn't UTF-8."})", {}},
        {request("POST", "/mcp"), BodyRead::failed, "", 400, R"({"error":"Content isn't UTF-8."})", {}},
        {request("GET", "/mcp"), BodyRead::too_large, "", 413, R"({"error":"Request too large."})", {}},
        {request("POST", "/mcp"), BodyRead::overloaded, "", 503, R"({"error":"Too many requests at once."})",
         {"Retry-After", "1"}},
    };
    for (const auto& c : cases) {
        // The interface is not attached in this test, so these answers have to come from the host
        // itself; a forward would give 503.
        const auto r = api::server::handle(f.inner(), c.in, c.read, c.body, port);
        EXPECT_EQ(r.status, c.status) << c.in.method << " " << c.in.target;
        EXPECT_EQ(r.body, c.answer) << c.in.method << " " << c.in.target;
        if (!c.header.first.empty()) {
            EXPECT_EQ(header_of(r, c.header.first), c.header.second) << c.in.target;
        }
    }
    // Only the refused tokens were logged, with the target of each.
    const auto log = f.api->log();
    ASSERT_EQ(log.size(), 3u);
    // The newest entry is first, so the last of the three is the earliest refused row, the POST to
    // the health path.
    EXPECT_EQ(log[2].target, "/api/v1/health");
    EXPECT_EQ(log[2].client, "no token");
    EXPECT_FALSE(log[2].client_id);
    // This call had an empty body, from which no method can be read, so the plain kind stands in
    // for the target.
    EXPECT_EQ(log[1].target, "mcp");

    i18n::set_locale("de");
    // "Nur POST." reads the same in both languages, while the text for an unknown path follows the
    // locale.
    EXPECT_EQ(api::server::handle(f.inner(), request("GET", "/mcp"), BodyRead::ok, "", port).body, R"({"error":"Nur POST."})");
    EXPECT_EQ(api::server::handle(f.inner(), request("GET", "/x"), BodyRead::ok, "", port).body,
              R"({"error":"Unbekannter Pfad."})");
}

TEST(ApiServer, HostOriginAndOptionsAreCheckedFirst) {
    const std::uint16_t port = 47821;
    const std::pair<std::vector<std::pair<std::string, std::string>>, bool> cases[] = {
        {{}, true},
        {{{"Host", "LOCALHOST:47821"}}, true},
        {{{"host", " 127.0.0.1 "}}, true},
        {{{"Host", "[::1]:47821"}}, true},
        {{{"Host", "localhost:47822"}}, false},
        {{{"Host", "evil.example"}}, false},
        {{{"Host", "127.0.0.1:47821"}, {"Host", "evil"}}, true},
        {{{"Origin", "http://127.0.0.1:47821"}}, true},
        {{{"Origin", "HTTP://LOCALHOST:47821"}}, true},
        {{{"Origin", "http://localhost"}}, false},
        {{{"Origin", "null"}}, false},
        {{{"Origin", "https://127.0.0.1:47821"}}, false},
    };
    i18n::set_locale("en");
    for (const auto& [headers, passes] : cases) {
        // An empty result lets the request through; a filled one is the reply to send instead.
        auto r = api::server::admit(request("POST", "/mcp", headers), port);
        EXPECT_EQ(!r, passes) << ::testing::PrintToString(headers);
        if (r) {
            EXPECT_EQ(r->body, R"({"error":"Only local programs may connect."})");
        }
    }
    // The Origin is one that passes above, so it is the method that is refused. A browser's
    // preflight therefore gets no permission, and the reply has neither text nor a content type.
    auto options = api::server::admit(request("OPTIONS", "/mcp", {{"Origin", "http://127.0.0.1:47821"}}), port);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 403);
    EXPECT_TRUE(options->body.empty());
    EXPECT_FALSE(options->content_type);
}

TEST(ApiServer, ForwardedRequestsCarryTheirHeadersClientAndTarget) {
    Fixture f;
    f.inner().set_attached(true);
    const std::string token = f.token();
    // Chosen for the edge cases: extra spaces around the token, a second question mark, a header
    // that is not passed on, and one header given twice with different case. The query starts
    // after the first question mark and keeps the second.
    auto in = request("POST", "/mcp?a=b?c", {{"Authorization", "Bearer   " + token + "  "},
                                             {"Content-Type", "application/json"},
                                             {"MCP-Protocol-Version", "2025-11-25"},
                                             {"X-Other", "no"},
                                             {"accept", "application/json"},
                                             {"Accept", "text/plain"}});
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})";
    // handle() returns only when the page has answered, so the test answers from its own thread.
    auto answered = std::async(std::launch::async, [&] { return api::server::handle(f.inner(), in, BodyRead::ok, body, 47821); });
    const auto sent = f.await("api-request");
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent["kind"], "mcp");
    EXPECT_EQ(sent["path"], "/mcp");
    EXPECT_EQ(sent["query"], "a=b?c");
    EXPECT_EQ(sent["body"], body);
    // Names are in lower case and the first of the two accept values wins. The other header and
    // the Authorization with its token stay behind; the page learns who is calling from `client`.
    EXPECT_EQ(sent["headers"], cmd::Json({{"mcp-protocol-version", "2025-11-25"},
                                          {"accept", "application/json"},
                                          {"content-type", "application/json"}}));
    EXPECT_EQ(sent["client"]["name"], "tester");
    EXPECT_FALSE(sent["client"].contains("hash"));
    f.api->respond(sent["id"].get<std::uint64_t>(), api::Reply{200, "ok", "text/plain", {}});
    EXPECT_EQ(answered.get().body, "ok");
    ASSERT_EQ(f.api->log().size(), 1u);
    // The entry is named after the method and tool in the body, since the path is "/mcp" for
    // whatever call is made.
    EXPECT_EQ(f.api->log()[0].target, "tools/call x");
    EXPECT_EQ(f.api->log()[0].client, "tester");

    auto rest = std::async(std::launch::async, [&] {
        return api::server::handle(f.inner(), request("GET", "/api/v1/", {{"Authorization", "bearer " + token}}),
                                   BodyRead::ok, "", 47821);
    });
    std::this_thread::sleep_for(50ms);
    cmd::Json second;
    // await() would find the first request again, so the events are counted here up to the second
    // "api-request". The lock is taken after the sleep and released with each pass, as the service
    // needs it to add the event; the loop gives up after about two seconds.
    for (int i = 0; i < 100 && !second.is_object(); ++i) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard g(f.lock);
        int asked = 0;
        for (auto& [name, p] : f.events)
            if (name == "api-request" && ++asked == 2) second = p;
    }
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["kind"], "rest");
    // The path is passed on with its final slash.
    EXPECT_EQ(second["path"], "/api/v1/");
    f.api->respond(second["id"].get<std::uint64_t>(), api::Reply{204, "", std::nullopt, {}});
    EXPECT_EQ(rest.get().status, 204);
}

TEST(ApiServer, TheLoggedTargetOfMcpCalls) {
    // The target is the method plus a name or uri where it is text. A name of 5 is dropped, and
    // the uri beside it does not step in. A missing method becomes "?", as does JSON that is no
    // object, and text that is no JSON leaves the kind.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"method":"tools/call","params":{"name":"x"}})", "tools/call x"},
        {R"({"method":"resources/read","params":{"uri":"file:///a"}})", "resources/read file:///a"},
        {R"({"method":"tools/call","params":{"name":5,"uri":"u"}})", "tools/call"},
        {R"({"method":"initialize"})", "initialize"},
        {R"({"params":{"name":"x"}})", "? x"},
        {R"([1,2])", "?"},
        {"not json", "mcp"},
    };
    for (const auto& [body, target] : cases) EXPECT_EQ(api::server::target_of("mcp", "/mcp", body), target) << body;
    // For the other kind the body is not looked at and the path is the target.
    EXPECT_EQ(api::server::target_of("rest", "/api/v1/tasks", "{}"), "/api/v1/tasks");
}

}  // namespace
