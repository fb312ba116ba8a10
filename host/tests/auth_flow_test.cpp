// The sign-in flows end to end against the stand-in identity service: the real loopback
// receiver, the mock follower that plays the browser, the token endpoint with PKCE, the consent
// stages, account switch, cancel, the one refresh for a burst of token calls, and a sign-in log
// that never holds a token.
#include <fstream>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <thread>

#include <gtest/gtest.h>

#include "auth/auth.h"
#include "auth/commands.h"
#include "auth/http.h"
#include "auth_fake.h"
#include "fake_app.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/services.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using auth::Account;
using auth::AuthError;
using testing_support::EnvGuard;
using testing_support::FakeIdentity;
using testing_support::ScratchDir;

// Joined with commas, in the order in which the log lists these four. The log's list of granted
// scopes separates the same names with blanks only.
const std::string ADMIN = "TeamMember.Read.All, Channel.Create, ChannelMessage.Read.All, ChannelMessage.ReadWrite";

// Each test gets its own service, environment and folder. Members are destroyed in reverse order,
// so `a` goes first, while its folder and the service it talks to still exist.
struct Flow : ::testing::Test {
    FakeIdentity fake;
    EnvGuard env;
    ScratchDir dir;
    // Borrowed from the store that `a` owns; it is valid only until `a` is replaced.
    auth::store::MemoryStore* keys = nullptr;
    std::unique_ptr<auth::Auth> a;
    auth::ReceiverFactory factory = [](const auth::config::AuthConfig& c) { return auth::platform_receiver(c); };

    void SetUp() override {
        i18n::set_locale("en");
        // Settings from the developer's shell must not reach the tests; the mock address set below
        // leads the sign-in to the fake.
        for (const char* v : {"DROVANTA_GRAPH_CLIENT_ID", "DROVANTA_GRAPH_TENANT_ID", "DROVANTA_GRAPH_AUTHORITY_HOST",
                              "DROVANTA_GRAPH_BASE_URL", "DROVANTA_GRAPH_REDIRECT_PORT", "DROVANTA_ACCOUNT_HINT"})
            env.unset(v);
        env.set("DROVANTA_GRAPH_MOCK", fake.base().c_str());
        env.set("DROVANTA_AUTH_AUTO_FOLLOW", "");
        auto store = std::make_unique<auth::store::MemoryStore>();
        // Taken before the move: afterwards `store` is null and `a` owns the object.
        keys = store.get();
        a = std::make_unique<auth::Auth>(dir.path(), std::move(store));
        a->browser_wait = 20s;
    }

    auth::BrowserOpener follow() const { return auth::commands::opener(a->config()); }
    // Runs one whole sign-in and blocks until it ends. begin_flow() is called anew each time,
    // which also makes an attempt that is still waiting give way.
    auth::Outcome<Account> login(std::optional<std::string> hint = std::nullopt) { return a->login(a->begin_flow(), hint, follow(), factory); }
    // The log as it stands now, one entry a line. A log not written yet gives an empty list, so
    // tests can compare before and after without a special case.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        auto text = fsops::read_text(dir / "auth.log");
        if (!text) return out;
        std::string_view t = *text;
        while (!t.empty()) {
            auto nl = t.find('\n');
            // The stamp and its blank take 21 characters. With the newline at 31 the count is 10,
            // which keeps exactly "[login] ok".
            out.emplace_back(t.substr(21, nl - 21));  // without the stamp and its blank
            t.remove_prefix(nl + 1);
        }
        return out;
    }
    std::string key_of(const Account& acc) const { return auth::Auth::token_key(a->config(), acc); }
    // A token that is not in the store reads as "", which is what the tests compare with after a
    // sign-out.
    std::string refresh_of(const Account& acc) const { return keys->get(key_of(acc)).value_or(""); }
};

// On an error this first records the readable text as a failure; std::get then throws, so the test
// ends there instead of going on without a value. The reference points into `o`: from a temporary,
// copy the result within the same statement, as the callers do.
template <class T>
const T& value(const auth::Outcome<T>& o) {
    if (auto* e = std::get_if<AuthError>(&o)) ADD_FAILURE() << e->display();
    return std::get<T>(o);
}

// Index 0 is the token, the other alternative the AuthError.
bool oauth_ok(const auth::Outcome<std::string>& o) { return o.index() == 0; }

// Gives a fixed text for a success, so that a comparison with an expected error fails readably
// instead of throwing.
std::string error(const auto& o) {
    auto* e = std::get_if<AuthError>(&o);
    return e ? e->display() : "<no error>";
}

TEST_F(Flow, OrganisationalSignInInTwoStagesWithItsLogLines) {
    const Account acc = value(login());
    EXPECT_EQ(acc.email, "anna@contoso.example");
    EXPECT_EQ(acc.tenantId, fake.org());
    // 19 scopes that need no administrator plus the four in ADMIN.
    EXPECT_EQ(acc.scopes.size(), 23u);
    EXPECT_EQ(acc.directoryRoles, (std::vector<std::string>{"62e90394-69f5-4237-9190-012177145e10"}));
    const std::vector<std::string> expected = {
        "[login] Start",
        "[browser] Code erhalten, tausche gegen Token",
        "[login] Stufe 1 ok (Mandant " + fake.org() + ", Refresh-Token 1400 Zeichen)",
        "[login] still: frage alle 23 Berechtigungen an (inkl. Admin: " + ADMIN + ")",
        "[login] still: erteilt 23 Berechtigungen: User.Read Mail.ReadWrite Mail.Send MailboxSettings.Read "
        "Calendars.ReadWrite Contacts.ReadWrite Tasks.ReadWrite Notes.ReadWrite Files.ReadWrite.All "
        "Mail.ReadWrite.Shared Mail.Send.Shared Calendars.ReadWrite.Shared Contacts.ReadWrite.Shared "
        "Team.ReadBasic.All Channel.ReadBasic.All ChannelMessage.Send Chat.ReadWrite Notes.ReadWrite.All "
        "Sites.Read.All TeamMember.Read.All Channel.Create ChannelMessage.Read.All ChannelMessage.ReadWrite; "
        "Admin fehlt: nichts",
        "[login] ok",
    };
    // The whole list is compared, so an extra, lost or reordered line fails as well.
    EXPECT_EQ(log_lines(), expected);

    // The browser saw the first stage only: User.Read, the account picker, PKCE.
    auto authorize = fake.stats()["authorizes"].at(0);
    EXPECT_EQ(authorize["scope"], "openid profile offline_access User.Read");
    EXPECT_EQ(authorize["prompt"], "select_account");
    EXPECT_EQ(authorize["code_challenge_method"], "S256");
    // S256 sends a SHA-256 digest as base64url without padding: 32 bytes are 256 bits, at 6 bits a
    // character 42.7, so 43 characters.
    EXPECT_EQ(authorize["code_challenge"].get<std::string>().size(), 43u);

    // The account file is written whole; the refresh token only in the store.
    auto file = auth::oauth::account_from_text(*fsops::read_text(dir / "graph-account.json"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->scopes.size(), 23u);
    EXPECT_EQ(refresh_of(acc).size(), 1400u);
    // A sign-in that went straight through leaves nothing waiting for consent, and a first account
    // has no earlier one to go back to.
    EXPECT_FALSE(std::filesystem::exists(dir / "graph-pending.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "graph-account-previous.json"));

    const auto first = value(a->token(false));
    // Two plain calls must give the same token: the second is answered from the cache.
    EXPECT_EQ(value(a->token(false)), first);
    const int refreshes = fake.stats()["refreshRequests"];
    // The count is compared with one taken just before, because the silent second stage of the
    // sign-in has already made refresh requests of its own.
    const auto forced = value(a->token(true));
    EXPECT_NE(forced, first);
    EXPECT_EQ(fake.stats()["refreshRequests"], refreshes + 1);

    // Nothing secret reaches the log.
    const std::string log = *fsops::read_text(dir / "auth.log");
    // Covers both access tokens and the refresh token now in the store.
    for (const auto& secret : {first, forced, refresh_of(acc)}) EXPECT_EQ(log.find(secret), std::string::npos);
}

// With this policy the silent request for all 23 scopes is refused, and a second one without the
// four of ADMIN succeeds: 23 - 4 = 19. The sign-in as a whole still counts as a success.
TEST_F(Flow, AdminScopesRefusedSignsInWith19AndTheAdministratorAddsTheRest) {
    fake.control({{"policy", {{fake.org(), "tiers12"}}}});
    const Account acc = value(login());
    EXPECT_EQ(acc.scopes.size(), 19u);
    auto lines = log_lines();
    // One line more than in the full sign-in: the refusal at index 4, between the request for all
    // 23 and the list of what was granted.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(lines[4].starts_with("[login] still: Admin-Berechtigungen nicht erteilt (admin_consent_required: invalid_grant: AADSTS65001: "));
    // The bytes E2 80 93 are an en dash in UTF-8.
    EXPECT_TRUE(lines[4].ends_with(" \xE2\x80\x93 frage ohne sie an (19 Berechtigungen)"));
    EXPECT_TRUE(lines[5].starts_with("[login] still: erteilt 19 Berechtigungen: User.Read "));
    EXPECT_TRUE(lines[5].ends_with("; Admin fehlt: " + ADMIN));
    EXPECT_EQ(lines[6], "[login] ok");

    // The administrator approves in the browser; the scope refresh then records the four.
    auto consent = value(a->admin_consent(a->begin_flow(), std::nullopt, follow(), factory));
    EXPECT_TRUE(consent.ok);
    EXPECT_EQ(consent.tenant, fake.org());
    // No tenant was passed, so the consent page is opened under "organizations"; the answer then
    // names the real one.
    EXPECT_EQ(fake.stats()["authorizes"].back()["tenant"], "organizations");
    // The consent alone does not change the account: it still counts 19 scopes until
    // refresh_scopes() asks the service again, as the log line "19 to 23" below shows.
    auto refreshed = value(a->refresh_scopes());
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->scopes.size(), 23u);
    lines = log_lines();
    EXPECT_EQ(lines[lines.size() - 2], "[refresh_scopes] 19 \xE2\x86\x92 23 Berechtigungen, neu: " + ADMIN);
    EXPECT_EQ(lines.back(), "[refresh_scopes] ok");
}

// A refusal of both stages is an error for the caller, yet the sign-in is not thrown away: the
// person is kept as pending, together with a token under pending_key, so that check_consent() can
// finish later without a browser.
TEST_F(Flow, BothStagesRefusedWaitsForConsentUntilTheCheckFindsIt) {
    fake.control({{"policy", {{fake.org(), "basic"}}}});
    auto failed = login();
    EXPECT_TRUE(error(failed).starts_with("admin_consent_required: Approval missing for anna@contoso.example (tenant " +
                                          fake.org() + ") \xE2\x80\x93 admin_consent_required: invalid_grant: AADSTS65001"))
        << error(failed);
    // While consent is awaited nobody is signed in; the person shows up in pending() only.
    EXPECT_FALSE(a->account());
    auto waiting = a->pending();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->email, "anna@contoso.example");
    EXPECT_TRUE(keys->get(auth::Auth::pending_key(a->config())));

    // Asking while nothing changed answers "still waiting" and leaves no trace in the log.
    const auto before = log_lines();
    auto still = value(a->check_consent());
    // Still waiting is a successful answer that holds an empty optional, not an AuthError; value()
    // would otherwise have failed the test.
    EXPECT_FALSE(still);
    EXPECT_EQ(log_lines(), before);

    fake.control({{"policy", {{fake.org(), "all"}}}});
    auto now = value(a->check_consent());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->scopes.size(), 23u);
    EXPECT_EQ(a->account()->email, "anna@contoso.example");
    // Once consent is found, the pending entry and its token both go; the account takes their
    // place.
    EXPECT_FALSE(a->pending());
    EXPECT_FALSE(keys->get(auth::Auth::pending_key(a->config())));
    auto lines = log_lines();
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("[check_consent] still: erteilt User.Read Mail.ReadWrite "));
    EXPECT_EQ(lines.back(), "[check_consent] ok");
    // The account that came out of the check can be used at once, with no further sign-in.
    EXPECT_TRUE(value(a->token(false)).starts_with("at-"));
}

// For a personal account the rest of the scopes is asked for in the browser a second time, not
// silently. That pass names the account already chosen, so the picker must not appear again.
TEST_F(Flow, PersonalAccountUnderCommonTakesASecondBrowserPass) {
    fake.control({{"defaultUser", "max@outlook.example"}});
    const Account acc = value(login());
    EXPECT_EQ(acc.tenantId, auth::PERSONAL_TENANT_ID);
    EXPECT_EQ(acc.scopes, auth::BASE_SCOPES);
    auto passes = fake.stats()["authorizes"];
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]["prompt"], "select_account");
    EXPECT_EQ(passes[1]["login_hint"], "max@outlook.example");
    EXPECT_EQ(passes[1]["domain_hint"], "consumers");
    // With a prompt here the user would have to choose the account twice.
    EXPECT_FALSE(passes[1].contains("prompt"));
    EXPECT_EQ(passes[1]["tenant"], "common");
    // No silent request for organisational tiers.
    EXPECT_EQ(fake.stats()["refreshRequests"], 0);
    auto same = value(a->refresh_scopes());
    // refresh_scopes() answers a personal account unchanged and without asking the service, as the
    // counter below shows.
    EXPECT_EQ(same->scopes, auth::BASE_SCOPES);
    EXPECT_EQ(fake.stats()["refreshRequests"], 0);
}

// Signing in over an existing account keeps the earlier one in graph-account-previous.json until
// decide_switch() is called: false returns to it, true keeps the new one. Either way the account
// given up loses its refresh token.
TEST_F(Flow, AccountSwitchKeepsOrGoesBackAndGoingBackWithNoPreviousSignsOut) {
    const Account anna = value(login());
    fake.control({{"defaultUser", "ben@contoso.example"}});
    const Account ben = value(login());
    // The rest of the test rests on this file, hence the ASSERT: without it there would be nothing
    // to go back to.
    ASSERT_TRUE(std::filesystem::exists(dir / "graph-account-previous.json"));

    auto back = a->decide_switch(false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->email, "anna@contoso.example");
    EXPECT_EQ(auth::oauth::account_from_text(*fsops::read_text(dir / "graph-account.json"))->email, "anna@contoso.example");
    // Ben's token goes and Anna's stays; mixing up the two keys would show here.
    EXPECT_EQ(refresh_of(ben), "");
    EXPECT_NE(refresh_of(anna), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "graph-account-previous.json"));
    EXPECT_EQ(log_lines().back(), "[switch] bisheriges Konto wieder angemeldet");
    // The next token is Anna's, fetched with her refresh token.
    const int refreshes = fake.stats()["refreshRequests"];
    EXPECT_TRUE(oauth_ok(a->token(false)));
    // One more request shows that the cached access token was dropped with the switch. Answered
    // from the cache, the call would have handed out Ben's token under Anna's name.
    EXPECT_EQ(fake.stats()["refreshRequests"], refreshes + 1);

    // "Go back" again: there is nothing to go back to, so Anna gives up her sign-in as well.
    auto again = a->decide_switch(false);
    // An empty result means that nobody is signed in any more.
    EXPECT_FALSE(again);
    EXPECT_FALSE(a->account());
    EXPECT_EQ(refresh_of(anna), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "graph-account.json"));
    EXPECT_EQ(log_lines().back(), "[switch] bisheriges Konto ohne Refresh-Token \xE2\x80\x93 neu anmelden");
    EXPECT_EQ(error(a->token(false)), "interaction_required: Not signed in");

    // Keeping the new account gives up the earlier one's token.
    fake.control({{"defaultUser", "anna@contoso.example"}});
    // The result is not needed, but value() makes a failed sign-in end the test here.
    value(login());
    fake.control({{"defaultUser", "ben@contoso.example"}});
    value(login());
    auto kept = a->decide_switch(true);
    EXPECT_EQ(kept->email, "ben@contoso.example");
    EXPECT_EQ(refresh_of(anna), "");
    EXPECT_NE(refresh_of(ben), "");
    EXPECT_EQ(log_lines().back(), "[switch] neues Konto bleibt angemeldet");
}

TEST_F(Flow, CancelAndANewerSignInEndTheWaitingOne) {
    const Account anna = value(login());
    // A browser that never comes back.
    auto silent = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Only a placeholder until the thread assigns the real outcome. It is read after join(), never
    // while the thread may still write it.
    auth::Outcome<Account> waiting = AuthError{};
    std::thread t([&] { waiting = a->login(a->begin_flow(), std::nullopt, silent, factory); });
    // Gives the thread time to open its browser and wait for the redirect. A cancel before that
    // would test the queued case further down, and the "[browser] abgebrochen" line would not be
    // certain.
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    a->cancel();
    t.join();
    // The wait itself would last up to the 20 s of browser_wait, so ending within 500 ms shows
    // that cancel() wakes it instead of letting it run out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(error(waiting), "cancelled: Sign-in cancelled");
    // A cancelled attempt leaves the account signed in before untouched.
    EXPECT_EQ(a->account()->email, anna.email);
    auto lines = log_lines();
    EXPECT_EQ(lines[lines.size() - 2], "[browser] abgebrochen");
    EXPECT_EQ(lines.back(), "[login] Fehler: cancelled: Sign-in cancelled");

    // Two sign-ins at once: the older one gives way, the newer one completes.
    fake.control({{"defaultUser", "ben@contoso.example"}});
    std::thread older([&] { waiting = a->login(a->begin_flow(), std::nullopt, silent, factory); });
    std::this_thread::sleep_for(300ms);
    // No cancel() here: starting this sign-in is what ends the older one. Without that, join()
    // would wait until browser_wait has passed.
    auto newer = login();
    older.join();
    EXPECT_EQ(error(waiting), "cancelled: Sign-in cancelled");
    EXPECT_EQ(value(newer).email, "ben@contoso.example");

    // A cancel that comes while the attempt is still queued (or clearing the keyring) ends it
    // before any browser opens, instead of leaving the page waiting for a browser nobody saw.
    int opened = 0;
    auto counting = [&](const std::string&) -> std::optional<std::string> { ++opened; return std::nullopt; };
    // The number is drawn before the cancel and used after it, which puts the cancel between
    // queueing and running without a thread or a delay.
    const auto queued = a->begin_flow();
    a->cancel();
    EXPECT_EQ(error(a->login(queued, std::nullopt, counting, factory)), "cancelled: Sign-in cancelled");
    EXPECT_EQ(opened, 0);
}

// Eight calls arrive while one refresh is running. They must share its result: one request at the
// service and the same token for each caller.
TEST_F(Flow, ABurstOfForcedTokenCallsCausesOneRefresh) {
    value(login());
    // A slow answer keeps the first refresh running while the other threads arrive; with a quick
    // one they might come one after another and each refresh for itself.
    fake.control({{"tokenDelayMs", 300}});
    const int before = fake.stats()["refreshRequests"];
    std::vector<std::thread> calls;
    // Sized before the threads start, so each one writes its own slot and nothing is reallocated
    // under them.
    std::vector<std::string> tokens(8);
    for (int i = 0; i < 8; ++i) calls.emplace_back([&, i] { tokens[i] = value(a->token(true)); });
    for (auto& c : calls) c.join();
    EXPECT_EQ(fake.stats()["refreshRequests"], before + 1);
    for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
}

// The page asks for a token before every Graph request: one still valid is answered by the
// handler itself, where the call arrives; a forced or an expired one is work for the blocking pool.
TEST_F(Flow, TheTokenCommandAnswersAValidTokenAtOnceAndDefersEveryRefresh) {
    testing_support::FakeApp app;
    // The deleter does nothing because the fixture's unique_ptr stays the owner; a normal
    // shared_ptr would delete the object a second time.
    services::add(std::shared_ptr<auth::Auth>(a.get(), [](auth::Auth*) {}));
    value(login());
    // Stays null if no row has that name, so a renamed command fails at the ASSERT instead of
    // crashing at the call.
    cmd::Handler handler = nullptr;
    for (const auto& row : auth::commands::rows())
        if (row.name == "graph_auth_token") handler = row.handler;
    ASSERT_NE(handler, nullptr);
    // What one call of the handler left behind. When `work` is set, the result comes from running
    // it, and `answer` is not looked at.
    struct Taken {
        cmd::Answer answer;
        std::function<cmd::Answer()> work;
    };
    // Calls the handler directly so that deferred work can be seen before it runs. The request and
    // the call are gone when this returns, so the work has to own what it needs.
    auto take = [&](cmd::Json args) {
        cmd::Request req;
        req.name = "graph_auth_token";
        req.payload = std::move(args);
        req.window = "main";
        cmd::Call call(req);
        cmd::Answer answer = handler(call);
        return Taken{std::move(answer), call.take_deferred()};
    };
    const auto token_of = [](const cmd::Answer& a) { return std::get<cmd::Json>(a).get<std::string>(); };
    const int before = fake.stats()["tokenRequests"];

    auto first = take(cmd::Json::object());
    EXPECT_FALSE(first.work);
    const std::string token = token_of(first.answer);
    EXPECT_TRUE(token.starts_with("at-"));
    auto again = take({{"forceRefresh", false}});
    EXPECT_FALSE(again.work);
    EXPECT_EQ(token_of(again.answer), token);
    // Neither plain call reached the token endpoint.
    EXPECT_EQ(fake.stats()["tokenRequests"], before);

    // Forced: nothing is asked before the pool runs the work.
    fake.control({{"expiresIn", 60}});
    auto forced = take({{"forceRefresh", true}});
    // ASSERT, because calling an empty std::function below would throw.
    ASSERT_TRUE(forced.work);
    EXPECT_EQ(fake.stats()["tokenRequests"], before);
    const std::string fresh = token_of(forced.work());
    EXPECT_NE(fresh, token);
    // Exactly one request, and it was made by running the work, not by the handler: the count had
    // not moved before that.
    EXPECT_EQ(fake.stats()["tokenRequests"], before + 1);

    // That token lives less than the margin the cache keeps: the next plain call refreshes too.
    auto expired = take(cmd::Json::object());
    ASSERT_TRUE(expired.work);
    EXPECT_NE(token_of(expired.work()), fresh);
    EXPECT_EQ(fake.stats()["tokenRequests"], before + 2);
}

// A refresh token that the service no longer accepts needs a new sign-in. The error says so, the
// cached access token is dropped, but the account itself stays on record.
TEST_F(Flow, RevokedRefreshTokenEmptiesTheCacheAndIsReported) {
    value(login());
    fake.control({{"revokeAll", true}});
    auto failed = a->token(true);
    EXPECT_TRUE(error(failed).starts_with("interaction_required: invalid_grant: AADSTS700082")) << error(failed);
    EXPECT_TRUE(log_lines().back().starts_with("[token] Erneuern gescheitert: interaction_required: invalid_grant"));
    // The cache was emptied: a plain call asks the service again instead of answering the old token.
    const int before = fake.stats()["refreshRequests"];
    EXPECT_NE(error(a->token(false)), "<no error>");
    // The request count tells a fresh refusal from a remembered error: the second call did ask the
    // service.
    EXPECT_EQ(fake.stats()["refreshRequests"], before + 1);
    // Only logging out or switching removes the account; here the user can still be told whose
    // sign-in has run out.
    EXPECT_TRUE(a->account());
}

TEST_F(Flow, TheTokenEndpointRefusesAWrongVerifier) {
    // Play the browser by hand to get a code for a known challenge.
    const std::string verifier = auth::oauth::random_string(48);
    auto cfg = a->config();
    // Nothing has to listen there: the redirect is not followed, only its address is read. The
    // same value must go into the exchange, so that the verifier is the only thing wrong.
    const std::string redirect = "http://localhost:9";
    auto page = auth::http::get(auth::oauth::url_with(fake.base() + "/common/oauth2/v2.0/authorize",
                                                      {{"client_id", cfg.clientId}, {"response_type", "code"},
                                                       {"redirect_uri", redirect}, {"scope", "openid User.Read"},
                                                       {"state", "s"}, {"code_challenge", auth::oauth::challenge_of(verifier)},
                                                       {"code_challenge_method", "S256"}}));
    ASSERT_TRUE(page.response && page.response->location);
    // The part after the question mark holds the code that the service handed out.
    auto q = auth::oauth::parse_query(page.response->location->substr(page.response->location->find('?') + 1));
    // One added character gives a different SHA-256 digest, which no longer matches the challenge
    // sent with the authorize request.
    auto wrong = auth::oauth::exchange_code(cfg, q.at("code"), redirect, verifier + "x", {"User.Read"});
    EXPECT_TRUE(error(wrong).starts_with("interaction_required: invalid_grant: AADSTS50148")) << error(wrong);
}

TEST_F(Flow, TenantDiscovery) {
    // Blanks around the address and the case of its letters do not matter.
    EXPECT_EQ(a->tenant_of("  someone@Contoso.Example "), fake.org());
    const int before = fake.stats()["tokenRequests"];
    // Mail providers for private persons, an unknown domain, one with an underscore, an empty one
    // and a text without an @ all answer "no tenant", not an error.
    for (const char* none : {"x@gmail.de", "x@OUTLOOK.com", "x@unknown.example", "x@bad_domain.example", "x@", "nodot"})
        EXPECT_EQ(a->tenant_of(none), std::nullopt) << none;
    EXPECT_EQ(a->tenant_of("consumers.example"), std::nullopt);
    // The count was taken after the first lookup, so this covers the addresses that yield nothing:
    // they cost no token request.
    EXPECT_EQ(fake.stats()["tokenRequests"], before);
}

// The commands run in one sequence on one Auth, so order matters: the account, token and consent
// checks need the login before them, and the last ones need the logout.
TEST_F(Flow, CommandsAnswerTheBoundaryShapes) {
    testing_support::FakeApp app;
    services::add(std::shared_ptr<auth::Auth>(a.get(), [](auth::Auth*) {}));
    int returned = 0;
    // Counts how often the window is brought back after the browser; the login below must do it
    // once.
    auth::commands::testing::set_on_return([&] { ++returned; });
    const auto rows = auth::commands::rows();
    using testing_support::run_command;

    auto config = std::get<cmd::Json>(run_command(rows, "graph_auth_get_config", cmd::Json::object()));
    EXPECT_EQ(config["mock"], true);
    EXPECT_EQ(config["persistent"], false);
    EXPECT_EQ(config["authorityHost"], fake.base());

    auto account = std::get<cmd::Json>(run_command(rows, "graph_auth_login", {{"hint", "  "}}));
    EXPECT_EQ(account["email"], "anna@contoso.example");
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_account", cmd::Json::object()))["userId"], account["userId"]);
    EXPECT_TRUE(std::get<cmd::Json>(run_command(rows, "graph_auth_token", cmd::Json::object())).get<std::string>().starts_with("at-"));
    // "Nothing pending" and "no account" cross the boundary as JSON null, not as an error.
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_pending", cmd::Json::object())), nullptr);
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_tenant_of", {{"email", "a@contoso.example"}})), fake.org());
    // A null tenant is taken as "none given", and the address then uses "organizations".
    EXPECT_TRUE(std::get<cmd::Json>(run_command(rows, "graph_auth_admin_consent_url", {{"tenant", nullptr}}))
                    .get<std::string>().starts_with(fake.base() + "/organizations/v2.0/adminconsent?client_id="));
    auto consent = std::get<cmd::Json>(run_command(rows, "graph_auth_admin_consent", cmd::Json::object()));
    EXPECT_EQ(consent, (cmd::Json{{"ok", true}, {"tenant", fake.org()}}));

    // The text is compared in full: it names both the argument and the command.
    EXPECT_EQ(testing_support::error_text(run_command(rows, "graph_auth_decide_switch", cmd::Json::object())),
              "invalid args `keepNew` for command `graph_auth_decide_switch`: command graph_auth_decide_switch missing required key keepNew");
    // 70000 lies above 65535, the highest port there is. Only the refusal is checked, not its
    // wording.
    EXPECT_NE(testing_support::error_text(run_command(rows, "graph_auth_set_config", {{"patch", {{"redirectPort", 70000}}}})),
              "<no error>");
    // "Common" with a capital is refused; the names count in lower case only. The literal is split
    // before "consumers" and "common" because a hex escape takes every hex digit that follows, and
    // c is one: \x9Cc would be read as a single character. The o of "organizations" needs no
    // split.
    EXPECT_EQ(testing_support::error_text(run_command(rows, "graph_auth_set_config", {{"patch", {{"tenantId", "Common"}}}})),
              "Tenant: GUID, domain, \xE2\x80\x9Corganizations\xE2\x80\x9D, \xE2\x80\x9C" "consumers\xE2\x80\x9D or \xE2\x80\x9C" "common\xE2\x80\x9D");
    // Nothing is waiting at this point; a cancel still answers null and is no error.
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_cancel", cmd::Json::object())), nullptr);
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_logout", cmd::Json::object())), nullptr);
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "graph_auth_account", cmd::Json::object())), nullptr);
    EXPECT_EQ(testing_support::error_text(run_command(rows, "graph_auth_token", cmd::Json::object())),
              "interaction_required: Not signed in");
    // The hook outlives this test while `returned` does not, so it must be cleared before the
    // counter goes.
    auth::commands::testing::set_on_return(nullptr);
}

// Tokens only ever go to the service they were issued for.
TEST(AuthSession, ChangingTheAuthorityOrTheGraphAddressEndsTheSignIn) {
    EnvGuard env;
    // The configuration has to come from the patches below, not from the shell or from a mock.
    for (const char* v : {"DROVANTA_GRAPH_CLIENT_ID", "DROVANTA_GRAPH_TENANT_ID", "DROVANTA_GRAPH_AUTHORITY_HOST",
                          "DROVANTA_GRAPH_BASE_URL", "DROVANTA_GRAPH_REDIRECT_PORT", "DROVANTA_GRAPH_MOCK"})
        env.unset(v);
    ScratchDir dir;
    const Account acc{.name = "A", .email = "a@contoso.example", .tenantId = "T", .userId = "U", .scopes = {"User.Read"}};
    // `signed_out` is what the patch must lead to; the account, its token and its file are all
    // checked against it.
    struct Case { auth::config::ConfigPatch patch; bool signed_out; };
    // The redirect port only concerns this machine, so the sign-in survives a change of it. The
    // other three change who issues the tokens or who receives them.
    const Case cases[] = {
        {{.redirectPort = 8400}, false},
        {{.graphBaseUrl = "https://graph.example.org/v1.0"}, true},
        {{.authorityHost = "https://login.example.org"}, true},
        {{.tenantId = "organizations"}, true},
    };
    for (const auto& c : cases) {
        // A configuration stored by the case before would otherwise be the starting point of this
        // one, and two changes would be tested together.
        std::filesystem::remove(dir / "graph-auth.json");
        { std::ofstream(dir / "graph-account.json") << auth::oauth::to_file_text(acc); }
        auto store = std::make_unique<auth::store::MemoryStore>();
        auto* keys = store.get();
        auth::Auth a(dir.path(), std::move(store));
        // The key depends on the configuration, so it is worked out before set_config(). Built
        // afterwards, it could name another entry, and a token left behind would go unnoticed.
        const std::string key = auth::Auth::token_key(a.config(), acc);
        keys->set(key, "rt");
        // Without a sign-in to begin with, the cases that expect a sign-out would pass without
        // proving anything.
        ASSERT_TRUE(a.account());
        auto r = a.set_config(c.patch);
        ASSERT_EQ(r.index(), 0u);
        EXPECT_EQ(!a.account(), c.signed_out);
        // Removing the account alone would not do: the refresh token has to leave the store as
        // well.
        EXPECT_EQ(!keys->get(key), c.signed_out);
        EXPECT_EQ(!std::filesystem::exists(dir / "graph-account.json"), c.signed_out);
    }
}

}  // namespace

namespace {

TEST(AuthSetup, TheStoreIsChosenWithoutWaitingAndMemoryOnlyTouchesNoKeyring) {
    EnvGuard env;
    env.set("DROVANTA_AUTH_MEMORY_ONLY", "");
    EXPECT_FALSE(auth::choose_store("app.drovanta.projects")->persistent());
    env.unset("DROVANTA_AUTH_MEMORY_ONLY");
    // No session bus at all: set-up does not wait, and the store that is asked falls back to
    // memory.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto t0 = std::chrono::steady_clock::now();
    auto store = auth::choose_store("app.drovanta.projects", 5s);
    // Even with 5 s passed in, choosing the store must return at once; 100 ms leaves room for a
    // slow machine only.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    EXPECT_FALSE(store->persistent());
    // set() returns an error text or nothing, so false here means that the write worked.
    EXPECT_FALSE(store->set("k", "v"));
    EXPECT_EQ(store->get("k"), "v");
}

// The follower returns an error text, or nothing once it has delivered the redirect.
TEST(AuthSetup, TheFollowerDeliversOnlyALoopbackRedirect) {
    FakeIdentity fake;
    EXPECT_EQ(auth::follow_without_browser(fake.base() + "/nothing-here"), "Mock leitete nicht weiter");
    // A redirect naming localhost reaches a receiver on 127.0.0.1 with port, path and query.
    auto rx = std::move(std::get<0>(auth::redirect::Loopback::bind(std::nullopt)));
    // The same state goes into the address below, so the redirect that comes back belongs to this
    // receiver.
    rx->expect_state("S");
    const std::string url = auth::oauth::url_with(fake.base() + "/common/oauth2/v2.0/authorize",
                                                  {{"client_id", "c"}, {"response_type", "code"}, {"redirect_uri", rx->redirect_uri()},
                                                   {"scope", "openid"}, {"state", "S"}, {"code_challenge", "x"},
                                                   {"code_challenge_method", "S256"}});
    EXPECT_EQ(auth::follow_without_browser(url), std::nullopt);
    // The follower has already finished on this thread, so the receiver must have taken the
    // redirect before anyone waited for it.
    auto got = rx->wait(10s);
    ASSERT_EQ(got.index(), 0u);
    EXPECT_TRUE(std::get<auth::redirect::Params>(got).count("code"));
    // A default configuration has no mock, so this opener hands the address to the app instead of
    // following it.
    auto opener = auth::commands::opener(auth::config::AuthConfig{});
    testing_support::FakeApp app;
    EXPECT_EQ(opener("https://login.example.org/x"), std::nullopt);
    EXPECT_EQ(app.opened_urls, std::vector<std::string>{"https://login.example.org/x"});
}

}  // namespace

namespace {

// Keyring entries as files of one folder, each written whole by a rename, as the keyring writes
// an entry whole; shared by a child process that is killed and the test that reads after it.
// `marks` (when open) gets one byte before every write and delete.
struct FolderKeyring : auth::store::TokenStore {
    std::filesystem::path dir;
    int marks = -1;
    // Counted over the life of the object, so a test that wants the n-th write from now on sets
    // `writes` back to 0 first.
    int fail_at = 0, writes = 0;  // the n-th write (from 1) is refused; 0: none
    explicit FolderKeyring(std::filesystem::path d) : dir(std::move(d)) {}
    std::filesystem::path file(const std::string& k) const {
        // Hashing gives any key a valid file name of 16 hex digits: a hash of 255 becomes
        // 00000000000000ff. A forked child hashes the same way, so both processes find the same
        // files.
        return dir / fmt::format("{:016x}", std::hash<std::string>{}(k));
    }
    void mark() const {
        // The `!` is there because GCC still warns about an unused result of write() when it is
        // only cast to void.
        if (marks >= 0) (void)!::write(marks, "w", 1);
    }
    std::optional<std::string> get(const std::string& k) override {
        auto t = fsops::read_text(file(k));
        if (!t) return std::nullopt;
        return *t;
    }
    std::optional<std::string> set(const std::string& k, const std::string& v) override {
        // Counted up first, so fail_at = 1 refuses the very first write and 0 never matches. A
        // refused write leaves the old entry as it was and sends no mark.
        if (++writes == fail_at) return std::string("refused by the test");
        // The mark comes before the work: whoever has read n marks knows that n - 1 steps are
        // complete and that the n-th may be at any point.
        mark();
        if (!fsops::replace_file(file(k), v).ok()) return std::string("write failed");
        return std::nullopt;
    }
    void remove(const std::string& k) override {
        mark();
        // With an error code instead of an exception, removing a key that has no file passes
        // quietly.
        std::error_code ec;
        std::filesystem::remove(file(k), ec);
    }
    bool persistent() const override { return true; }
};

// Runs the sign-in on a keyring that outlives the Auth object, with long values split into parts
// by Chunked.
struct KeyringFlow : Flow {
    ScratchDir keyring;
    FolderKeyring* inner = nullptr;
    // Also plays a restart: the new Auth has no cached token and knows only what lies in the two
    // folders. It replaces the store that `keys` points into, so refresh_of() must not be used
    // after this.
    void use_keyring() {
        auto folder = std::make_unique<FolderKeyring>(keyring.path());
        inner = folder.get();
        a = std::make_unique<auth::Auth>(dir.path(), std::make_unique<auth::store::Chunked>(std::move(folder)));
        a->browser_wait = 20s;
    }
};

// Wherever the rewrite of the refresh token breaks off, a token that works has to remain, both in
// the running program and after a restart.
TEST_F(KeyringFlow, AKeyringWriteRefusedOnAnyPartOrTheHeadLosesNoSignIn) {
    use_keyring();
    const Account anna = value(login());
    // The fake's refresh tokens have 1400 characters: a rewrite writes two parts, then the head.
    for (int fail = 1; fail <= 3; ++fail) {
        // The sign-in and the earlier rounds have already counted writes; from 0, fail = 1 and 2
        // hit the parts and 3 the head.
        inner->writes = 0;
        inner->fail_at = fail;
        EXPECT_EQ(error(a->token(true)), "Keychain: refused by the test") << fail;
        // Writes are allowed again, so the next refresh shows whether the refused one did any
        // harm.
        inner->fail_at = 0;
        EXPECT_TRUE(a->account()) << fail;
        EXPECT_TRUE(oauth_ok(a->token(true))) << "the refresh after failing write " << fail;
        // And what a restart reads works as well.
        use_keyring();
        EXPECT_TRUE(oauth_ok(a->token(true))) << "after a restart, failing write " << fail;
    }
    EXPECT_EQ(a->account()->email, anna.email);
}

TEST_F(KeyringFlow, AKillDuringTheRewriteOfTheRefreshTokenLeavesOneThatWorks) {
    use_keyring();
    value(login());
    // Thirty rounds reach each of the six kill points five times; the exact moment within a step
    // varies from run to run.
    for (int round = 0; round < 30; ++round) {
        int marks[2];
        ASSERT_EQ(::pipe(marks), 0);
        // The child shares the folders on disk but has its own copy of the memory, so the parent
        // learns of its progress only through the pipe.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(marks[0]);
            // The child gets an Auth of its own. Marks are switched on only afterwards, so the
            // first byte belongs to the first rewrite.
            use_keyring();
            inner->marks = marks[1];
            // Never leaves the loop: the child must not run on into the rest of the test, it only
            // ends by the kill.
            for (;;) (void)a->token(true);
        }
        ::close(marks[1]);
        // A rewrite is two parts, the head and the deletes of the two old parts: the kill lands
        // after a different one of them each round.
        const int after = 1 + round % 6;
        char c;
        // Blocks until the child has announced that many steps. As the parent has closed its own
        // writing end, a child that died early makes read() return 0 and fails the test instead of
        // hanging it.
        for (int i = 0; i < after; ++i) ASSERT_EQ(::read(marks[0], &c, 1), 1);
        ::kill(child, SIGKILL);
        // The child must be gone before the folders are read again, or it could still be writing
        // to them.
        int st = 0;
        ::waitpid(child, &st, 0);
        ::close(marks[0]);
        use_keyring();
        // This refresh also stores a new token, which is where the next round starts.
        ASSERT_TRUE(oauth_ok(a->token(true))) << "round " << round << ", killed after step " << after;
    }
}

}  // namespace
