// The standard parts of the sign-in against an independent, certified OpenID provider on
// loopback (oidc-provider): authorization code with PKCE through the real loopback receiver,
// the code exchange with its verifier, refresh, a wrong verifier refused, and redirects to
// another port or path that never hand a code to the receiver.
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "auth/commands.h"
#include "auth_fake.h"
#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;

// A browser: follows every redirect with its cookies, up to the loopback receiver.
void browse(const std::string& url) {
    std::thread([url] {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
        curl_easy_perform(h);
        curl_easy_cleanup(h);
    }).detach();
}

struct Oidc : ::testing::Test {
    std::unique_ptr<testing_support::FakeIdentity> server;
    testing_support::EnvGuard env;
    testing_support::ScratchDir dir;
    std::unique_ptr<auth::Auth> a;
    auth::config::AuthConfig cfg;

    void SetUp() override {
        // The provider is an npm package of the repository; a checkout whose packages predate
        // it (no npm ci since) cannot run it.
        if (!std::filesystem::exists(std::string(DROVANTA_HOST_SOURCE_DIR) + "/../node_modules/oidc-provider/package.json"))
            GTEST_SKIP() << "oidc-provider is not installed: run npm ci";
        server = std::make_unique<testing_support::FakeIdentity>("oidc_provider.mjs", std::string(auth::config::MOCK_CLIENT_ID));
        i18n::set_locale("en");
        for (const char* v : {"DROVANTA_GRAPH_CLIENT_ID", "DROVANTA_GRAPH_TENANT_ID", "DROVANTA_GRAPH_AUTHORITY_HOST",
                              "DROVANTA_GRAPH_BASE_URL", "DROVANTA_GRAPH_REDIRECT_PORT"})
            env.unset(v);
        env.set("DROVANTA_GRAPH_CLIENT_ID", "");
        env.set("DROVANTA_GRAPH_MOCK", server->base().c_str());
        a = std::make_unique<auth::Auth>(dir.path(), std::make_unique<auth::store::MemoryStore>());
        a->browser_wait = 20s;
        cfg = a->config();
        ASSERT_EQ(cfg.clientId, auth::config::MOCK_CLIENT_ID);
    }
};

TEST_F(Oidc, CodeWithPkceThroughTheLoopbackReceiverThenRefresh) {
    auth::BrowserOpener opener = [](const std::string& url) -> std::optional<std::string> {
        browse(url);
        return std::nullopt;
    };
    auth::ReceiverFactory factory = [](const auth::config::AuthConfig& c) { return auth::platform_receiver(c); };
    auto r = a->interactive(a->begin_flow(), cfg, auth::BASIC_SCOPES, {.prompt = "consent"}, opener, factory);
    ASSERT_EQ(r.index(), 0u) << std::get<auth::AuthError>(r).display();
    const auto& tokens = std::get<auth::TokenResponse>(r);
    ASSERT_TRUE(tokens.refresh_token);
    auto account = auth::oauth::account_from(tokens);
    ASSERT_EQ(account.index(), 0u) << std::get<auth::AuthError>(account).display();
    EXPECT_EQ(std::get<auth::Account>(account).email, "olga@oidc.example");
    EXPECT_EQ(std::get<auth::Account>(account).userId, "user-1");
    EXPECT_EQ(std::get<auth::Account>(account).scopes, std::vector<std::string>{"User.Read"});

    auto refreshed = auth::oauth::refresh(cfg, *tokens.refresh_token, auth::BASIC_SCOPES);
    ASSERT_EQ(refreshed.index(), 0u) << std::get<auth::AuthError>(refreshed).display();
    EXPECT_NE(std::get<auth::TokenResponse>(refreshed).access_token, tokens.access_token);
    auto bogus = auth::oauth::refresh(cfg, *tokens.refresh_token + "x", auth::BASIC_SCOPES);
    EXPECT_EQ(std::get<auth::AuthError>(bogus).kind, auth::oauth::Kind::interaction_required);
}

// One authorization request sent to the provider by the test's browser, answered to `receiver`.
struct Pass {
    std::string verifier = auth::oauth::random_string(48), state = auth::oauth::random_string(16);
    std::string url(const auth::config::AuthConfig& c, const std::string& redirect_uri) const {
        return auth::oauth::url_with(c.authorityHost + "/common/oauth2/v2.0/authorize",
                                     {{"client_id", c.clientId}, {"response_type", "code"}, {"redirect_uri", redirect_uri},
                                      {"scope", auth::oauth::scope_text(auth::BASIC_SCOPES)}, {"state", state},
                                      {"code_challenge", auth::oauth::challenge_of(verifier)},
                                      {"code_challenge_method", "S256"}, {"prompt", "consent"}});
    }
};

TEST_F(Oidc, AWrongVerifierIsRefused) {
    auto rx = std::move(std::get<0>(auth::redirect::Loopback::bind(std::nullopt)));
    const std::string redirect = rx->redirect_uri();
    Pass pass;
    rx->expect_state(pass.state);
    browse(pass.url(cfg, redirect));
    auto got = rx->wait(20s);
    ASSERT_EQ(got.index(), 0u) << std::get<auth::AuthError>(got).display();
    const auto code = std::get<auth::redirect::Params>(got).at("code");
    auto wrong = auth::oauth::exchange_code(cfg, code, redirect, auth::oauth::random_string(48), auth::BASIC_SCOPES);
    ASSERT_EQ(wrong.index(), 1u);
    EXPECT_EQ(std::get<auth::AuthError>(wrong).kind, auth::oauth::Kind::interaction_required);
    EXPECT_TRUE(std::get<auth::AuthError>(wrong).message.starts_with("invalid_grant")) << std::get<auth::AuthError>(wrong).message;
}

TEST_F(Oidc, RedirectsToAnotherPortOrPathNeverReachTheReceiver) {
    // The provider sends the browser to another loopback port: this receiver sees nothing.
    auto rx = std::move(std::get<0>(auth::redirect::Loopback::bind(std::nullopt)));
    auto elsewhere = std::move(std::get<0>(auth::redirect::Loopback::bind(std::nullopt)));
    Pass pass;
    rx->expect_state(pass.state);
    elsewhere->expect_state(pass.state);
    browse(pass.url(cfg, elsewhere->redirect_uri()));
    auth::Outcome<auth::redirect::Params> there = auth::AuthError{};
    std::thread other([&] { there = elsewhere->wait(5s); });
    auto none = rx->wait(3s);
    other.join();
    EXPECT_EQ(std::get<auth::AuthError>(none).display(), "cancelled: Sign-in timed out");
    // The provider did send the code, only not here.
    ASSERT_EQ(there.index(), 0u);
    EXPECT_TRUE(std::get<auth::redirect::Params>(there).count("code"));

    // Another path on the receiver's own port: the provider itself refuses it, and even a
    // browser that came there with a code would get only the refusal.
    auto rx2 = std::move(std::get<0>(auth::redirect::Loopback::bind(std::nullopt)));
    Pass pass2;
    rx2->expect_state(pass2.state);
    auto page = auth::http::get(pass2.url(cfg, rx2->redirect_uri() + "/elsewhere"));
    ASSERT_TRUE(page.response);
    EXPECT_EQ(page.response->status, 400);
    EXPECT_FALSE(page.response->location);
    std::thread late([&] {
        std::this_thread::sleep_for(200ms);
        (void)auth::http::get(rx2->redirect_uri() + "/elsewhere?code=c&state=" + pass2.state);
    });
    auto still_none = rx2->wait(1500ms);
    late.join();
    EXPECT_EQ(std::get<auth::AuthError>(still_none).display(), "cancelled: Sign-in timed out");
}

}  // namespace
