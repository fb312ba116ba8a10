/*
 * Turns the page's sign-in calls into operations on one shared Auth and its results into JSON
 * answers. setup registers that Auth, service() fetches it, and the handlers are reached through
 * the table behind rows(). Arguments are read on the calling thread; longer work then runs through
 * call.defer. Browser flows pass through in_browser, which takes the attempt number, builds an
 * opener and a receiver factory and hands all three to the matching Auth method. Failures travel
 * as AuthError until answer_of turns them into the command's error text.
 */
#include "auth/commands.h"

#include <future>
#include <thread>

#include "auth/hint.h"
#include "auth/http.h"
#include "auth/log.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "window_front.h"
#include "lib/text.h"
#include "shell/secret.h"

namespace auth {

namespace {

// Returned by reference so that set_on_return can swap the function in place. The default posts to
// the main loop because in_browser calls it from a pool thread. There is no lock, so a replacement
// must be in place before a flow runs.
std::function<void()>& on_return() {
    static std::function<void()> fn = [] { host_app::get().on_main([] { window_front::bring_to_front(); }); };
    return fn;
}

}  // namespace

std::unique_ptr<store::TokenStore> choose_store(const std::string& service, std::chrono::milliseconds limit) {
    // Decided before a Deferred store exists, so such a run does not ask the bus at all.
    if (text::is_set("DROVANTA_AUTH_MEMORY_ONLY")) return std::make_unique<store::MemoryStore>();
    // The service name is captured by value: the worker may run the function after the caller's
    // string is gone.
    return std::make_unique<store::Deferred>(
        [service]() -> std::unique_ptr<store::TokenStore> {
            // Only whether the Secret Service answers: a missing or locked collection is the
            // keyring's own business, settled by its prompt at the first write after a sign-in,
            // and an unlock later in the run is seen by the next read.
            if (shell::secret::reachable()) return std::make_unique<store::MemoryStore>();
            return std::make_unique<store::Chunked>(std::make_unique<store::KeyringStore>(service));
        },
        limit);
}

void setup(const std::filesystem::path& data_dir, const std::string& service) {
    services::add(std::make_shared<Auth>(data_dir, choose_store(service)));
}

// Returns nothing on success and a message otherwise, the same contract as the desktop opener, so
// a flow cannot tell the two apart.
std::optional<std::string> follow_without_browser(const std::string& url) {
    auto res = http::get(url);
    if (!res.response) return res.error;
    const auto& loc = res.response->location;
    if (!loc) return std::string("Mock leitete nicht weiter");
    // Control characters other than tab and bytes beyond ASCII are refused before the value is
    // used as an address.
    for (unsigned char c : *loc)
        if ((c < 0x20 && c != '\t') || c > 0x7E) return std::string("Mock leitete nicht weiter");
    std::string target = *loc;
    const std::string from = "http://localhost:", to = "http://127.0.0.1:";
    // The search resumes behind the inserted text, so each occurrence is replaced once, including
    // one inside a query parameter.
    for (std::size_t at = target.find(from); at != std::string::npos; at = target.find(from, at + to.size()))
        target.replace(at, from.size(), to);
    // Only the loopback receiver is ever a target: the follower stands in for a browser that is
    // sent back to this computer, nowhere else.
    if (!config::has_loopback_prefix(target)) return std::string("Mock leitete nicht weiter");
    // The target is copied into the thread, which outlives this call. Delivering it inline would
    // hold up the opener until the receiver had answered, and the flow waiting for the opener with
    // it.
    std::thread([target] { (void)http::get(target); }).detach();
    return std::nullopt;
}

// Moves the concrete loopback receiver into a pointer to the interface, the form that a
// ReceiverFactory returns and NoticeReturn wraps. A failed bind comes back as the AuthError it
// produced.
Outcome<std::unique_ptr<redirect::RedirectReceiver>> platform_receiver(const config::AuthConfig& c) {
    auto lb = redirect::Loopback::bind(c.redirectPort);
    if (auto* e = std::get_if<AuthError>(&lb)) return *e;
    return std::unique_ptr<redirect::RedirectReceiver>(std::move(std::get<0>(lb)));
}

// Absent values leave their key out, whereas account_json writes null for a missing account.
cmd::Json to_json(const ConsentResult& r) {
    cmd::Json j;
    j["ok"] = r.ok;
    if (r.error) j["error"] = *r.error;
    if (r.tenant) j["tenant"] = *r.tenant;
    return j;
}

namespace commands {

namespace testing {
void set_on_return(std::function<void()> fn) { on_return() = std::move(fn); }
}  // namespace testing

std::string err(const AuthError& e) { return e.display(); }

// The view of the configuration that the page gets; mobileRedirectUri is not part of it, and
// redirectPort appears only when one is set. "mock" follows from the authority address, so there
// is no separate switch to keep in step.
cmd::Json public_config(const config::AuthConfig& c, bool persistent) {
    cmd::Json j;
    j["clientId"] = c.clientId;
    j["tenantId"] = c.tenantId;
    j["authorityHost"] = c.authorityHost;
    j["graphBaseUrl"] = c.graphBaseUrl;
    if (c.redirectPort) j["redirectPort"] = *c.redirectPort;
    j["persistent"] = persistent;
    j["mock"] = config::has_loopback_prefix(c.authorityHost);
    j["builtIn"] = c.clientId == config::BUILT_IN_CLIENT_ID;
    return j;
}

// The choice is made once, when the opener is created. Both conditions must hold: with an
// authority that is not loopback the desktop's browser is used even if the variable is set.
BrowserOpener opener(const config::AuthConfig& c) {
    const bool follow = config::has_loopback_prefix(c.authorityHost) && text::is_set("DROVANTA_AUTH_AUTO_FOLLOW");
    return [follow](const std::string& url) -> std::optional<std::string> {
        // The follower makes its request on the flow's own thread and needs no main loop.
        if (follow) return follow_without_browser(url);
        // The desktop's opener lives on the main loop; the flow waits for its answer only.
        auto done = std::make_shared<std::promise<std::optional<std::string>>>();
        // get() blocks until the main loop has run the posted function, so the opener must not be
        // called on the main thread: it would wait for work that only this thread can do.
        // in_browser meets this by running flows through defer. The promise is shared because the
        // posted function has to be copyable.
        auto answer = done->get_future();
        host_app::get().on_main([done, url] { done->set_value(host_app::get().open_url(url)); });
        return answer.get();
    };
}

namespace {

using Json = cmd::Json;

// Throws until setup has registered the service. The shared_ptr is what deferred work captures, so
// the Auth stays alive until that work is done.
std::shared_ptr<Auth> service() {
    auto a = services::find<Auth>();
    if (!a) throw cmd::Failure("Anmeldung nicht eingerichtet");
    return a;
}

Json account_json(const std::optional<Account>& a) {
    if (!a) return nullptr;
    return oauth::to_json(*a);
}

// The one place where an Outcome becomes an answer: an error turns into its display text, a value
// goes through `to`, which is not called on failure.
template <class T, class F>
cmd::Answer answer_of(const Outcome<T>& r, F&& to) {
    if (auto* e = std::get_if<AuthError>(&r)) return cmd::fail(err(*e));
    return cmd::ok(to(std::get<T>(r)));
}

// An empty string counts as blank too, so a hint field left empty is treated like no hint.
bool blank(const std::string& s) {
    for (char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return false;
    return true;
}

// A browser flow on the blocking pool: its attempt is taken here, in the order the page's calls
// come, so that a cancel right behind it counts; the receivers of every browser pass share the
// returned flag, and when the browser came back the main window comes forward.
cmd::Answer in_browser(cmd::Call& call,
                       std::function<cmd::Answer(Auth&, std::uint64_t, const BrowserOpener&, const ReceiverFactory&)> flow) {
    auto auth = service();
    // Taken before defer, not inside it. If this gives 7 and a cancel arrives while the work is
    // still queued, the counter stands at 8 and the flow finds itself ended when it starts; taken
    // inside, the cancel would come too early to count.
    const std::uint64_t attempt = auth->begin_flow();
    return call.defer([auth, attempt, flow = std::move(flow)]() -> cmd::Answer {
        // Shared and atomic because the flow may create several receivers, one per browser pass,
        // and they all report into this flag.
        auto returned = std::make_shared<std::atomic<bool>>(false);
        const auto c = auth->config();
        const BrowserOpener open = opener(c);
        // The configuration comes from the caller on each use, since a flow may pass one that
        // differs from `c`, such as the result of Auth::home.
        const ReceiverFactory factory = [returned](const config::AuthConfig& cfg)
            -> Outcome<std::unique_ptr<redirect::RedirectReceiver>> {
            auto r = platform_receiver(cfg);
            if (auto* e = std::get_if<AuthError>(&r)) return *e;
            return std::unique_ptr<redirect::RedirectReceiver>(
                std::make_unique<redirect::NoticeReturn>(std::move(std::get<0>(r)), returned));
        };
        cmd::Answer out = flow(*auth, attempt, open, factory);
        // Checked after the flow whatever its outcome: a refusal in the browser brings the window
        // forward as a success does, while a flow cancelled before the browser came back leaves it
        // where it is.
        if (returned->load()) on_return()();
        return out;
    });
}

cmd::Answer graph_auth_login(cmd::Call& call) {
    auto hint = call.opt<std::string>("hint");
    return in_browser(call, [hint](Auth& a, std::uint64_t flow, const BrowserOpener& o, const ReceiverFactory& f) {
        std::optional<std::string> h;
        // A hint typed by the user wins. Without one the system's account is suggested, except
        // against a loopback authority, which gets no hint. The lookup sits inside the flow, so it
        // does not hold up the calling thread.
        if (hint && !blank(*hint)) h = hint;
        else if (!config::has_loopback_prefix(a.config().authorityHost)) h = hint::system_account_hint();
        return answer_of(a.login(flow, h, o, f), [](const Account& acc) { return account_json(acc); });
    });
}

cmd::Answer graph_auth_consent_self(cmd::Call& call) {
    auto hint = call.opt<std::string>("hint");
    return in_browser(call, [hint](Auth& a, std::uint64_t flow, const BrowserOpener& o, const ReceiverFactory& f) {
        std::optional<std::string> h;
        // Unlike sign-in, no system account is looked up here; a blank hint reaches Auth as none.
        if (hint && !blank(*hint)) h = hint;
        return answer_of(a.consent_interactive(flow, h, o, f), [](const Account& acc) { return account_json(acc); });
    });
}

cmd::Answer graph_auth_admin_consent(cmd::Call& call) {
    auto tenant = call.opt<std::string>("tenant");
    return in_browser(call, [tenant](Auth& a, std::uint64_t flow, const BrowserOpener& o, const ReceiverFactory& f) {
        return answer_of(a.admin_consent(flow, tenant, o, f), [](const ConsentResult& r) { return to_json(r); });
    });
}

cmd::Answer graph_auth_cancel(cmd::Call&) {
    // Runs directly instead of through defer: queued on the pool, it could wait behind the very
    // flow it is meant to end.
    service()->cancel();
    return cmd::ok();
}

// Taken on the main thread: the page asks once per Graph request, and a token still valid is
// answered from memory there; a refresh (or a forced one) runs on the blocking pool.
cmd::Answer graph_auth_token(cmd::Call& call) {
    const bool force = call.opt<bool>("forceRefresh").value_or(false);
    auto auth = service();
    // An empty or expired cache falls through to the deferred path below, as does a forced call,
    // which does not look at the cache.
    if (!force)
        if (auto t = auth->valid_token()) return cmd::ok(Json(std::move(*t)));
    return call.defer([auth, force]() -> cmd::Answer {
        return answer_of(auth->token(force), [](const std::string& t) { return Json(t); });
    });
}

// Having no account is a normal answer, null, and not an error.
cmd::Answer graph_auth_account(cmd::Call&) { return cmd::ok(account_json(service()->account())); }
cmd::Answer graph_auth_pending(cmd::Call&) { return cmd::ok(account_json(service()->pending())); }

cmd::Answer graph_auth_logout(cmd::Call& call) {
    auto auth = service();
    return call.defer([auth]() -> cmd::Answer {
        auth->logout();
        return cmd::ok();
    });
}

cmd::Answer graph_auth_check_consent(cmd::Call& call) {
    auto auth = service();
    return call.defer([auth]() -> cmd::Answer {
        return answer_of(auth->check_consent(), [](const std::optional<Account>& a) { return account_json(a); });
    });
}

cmd::Answer graph_auth_refresh_scopes(cmd::Call& call) {
    auto auth = service();
    return call.defer([auth]() -> cmd::Answer {
        return answer_of(auth->refresh_scopes(), [](const std::optional<Account>& a) { return account_json(a); });
    });
}

cmd::Answer graph_auth_decide_switch(cmd::Call& call) {
    // Read before defer, so a missing argument is reported at once and no work is queued.
    const bool keep = call.arg<bool>("keepNew");
    auto auth = service();
    return call.defer([auth, keep]() -> cmd::Answer { return cmd::ok(account_json(auth->decide_switch(keep))); });
}

cmd::Answer graph_auth_admin_consent_url(cmd::Call& call) {
    auto tenant = call.opt<std::string>("tenant");
    return cmd::ok(Json(service()->admin_consent_url(tenant)));
}

cmd::Answer graph_auth_tenant_of(cmd::Call& call) {
    auto email = call.arg<std::string>("email");
    auto auth = service();
    return call.defer([auth, email]() -> cmd::Answer {
        auto t = auth->tenant_of(email);
        // An unknown tenant answers null as a success; the page has to tell it apart from a failed
        // command.
        return cmd::ok(t ? Json(*t) : Json(nullptr));
    });
}

cmd::Answer graph_auth_account_hint(cmd::Call& call) {
    return call.defer([]() -> cmd::Answer {
        auto h = hint::system_account_hint();
        return cmd::ok(h ? Json(*h) : Json(nullptr));
    });
}

cmd::Answer graph_auth_get_config(cmd::Call&) {
    auto auth = service();
    return cmd::ok(public_config(auth->config(), auth->token_store().persistent()));
}

cmd::Answer graph_auth_set_config(cmd::Call& call) {
    auto raw = call.arg<Json>("patch");
    config::ConfigPatch patch;
    try {
        patch = config::patch_from_json(raw);
    } catch (const cmd::ArgError& e) {
        // patch_from_json knows neither the argument nor the command, so both are put in front of
        // its message here. This happens before defer, so a malformed patch does not reach
        // set_config.
        throw cmd::ArgError(std::string("invalid args `patch` for command `graph_auth_set_config`: ") + e.what());
    }
    auto auth = service();
    return call.defer([auth, patch]() -> cmd::Answer {
        auto r = auth->set_config(patch);
        if (auto* e = std::get_if<std::string>(&r)) return cmd::fail(*e);
        // Answers with the configuration now in force, environment included, which may differ from
        // what the page sent.
        return cmd::ok(public_config(std::get<config::AuthConfig>(r), auth->token_store().persistent()));
    });
}

// The handlers have internal linkage, so a new one can be called only once it has a row here. The
// order carries no meaning.
const cmd::Row ROWS[] = {
    {"graph_auth_decide_switch", graph_auth_decide_switch},
    {"graph_auth_cancel", graph_auth_cancel},
    {"graph_auth_account_hint", graph_auth_account_hint},
    {"graph_auth_tenant_of", graph_auth_tenant_of},
    {"graph_auth_consent_self", graph_auth_consent_self},
    {"graph_auth_refresh_scopes", graph_auth_refresh_scopes},
    {"graph_auth_check_consent", graph_auth_check_consent},
    {"graph_auth_pending", graph_auth_pending},
    {"graph_auth_admin_consent", graph_auth_admin_consent},
    {"graph_auth_admin_consent_url", graph_auth_admin_consent_url},
    {"graph_auth_token", graph_auth_token},
    {"graph_auth_account", graph_auth_account},
    {"graph_auth_logout", graph_auth_logout},
    {"graph_auth_login", graph_auth_login},
    {"graph_auth_set_config", graph_auth_set_config},
    {"graph_auth_get_config", graph_auth_get_config},
};

}  // namespace

// The span points at a constant with static lifetime and may be kept.
std::span<const cmd::Row> rows() { return ROWS; }

}  // namespace commands
}  // namespace auth
