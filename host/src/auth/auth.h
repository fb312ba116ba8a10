// The sign-in service: one per process, shared by every graph_auth_* command. It holds the
// configuration in force, the signed-in account (also kept in graph-account.json), the token
// store with the refresh tokens and a one-entry access-token cache, and runs the browser flows:
// sign-in in stages, consent for oneself, administrator consent.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/config.h"
#include "auth/oauth.h"
#include "auth/redirect.h"
#include "auth/store.h"

namespace auth {

using oauth::Account;
using oauth::AuthError;
using oauth::Outcome;
using oauth::TokenResponse;

extern const std::vector<std::string> OPENID_SCOPES;
extern const std::vector<std::string> BASIC_SCOPES;
extern const std::vector<std::string> BASE_SCOPES;    // tier 1
extern const std::vector<std::string> SHARED_SCOPES;  // tier 2
extern const std::vector<std::string> ADMIN_SCOPES;   // tier 3
using config::PERSONAL_TENANT_ID;
inline constexpr std::chrono::seconds BROWSER_WAIT{900};

struct ConsentResult {
    bool ok = false;
    std::optional<std::string> error, tenant;
};

using BrowserOpener = std::function<std::optional<std::string>(const std::string& url)>;
using ReceiverFactory =
    std::function<Outcome<std::unique_ptr<redirect::RedirectReceiver>>(const config::AuthConfig&)>;

struct InteractiveOptions {
    std::optional<std::string> login_hint, domain_hint, prompt;
};

bool same_account(const Account& a, const Account& b);

class Auth {
public:
    Auth(std::filesystem::path data_dir, std::unique_ptr<store::TokenStore> store);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    store::TokenStore& token_store() { return *store_; }

    config::AuthConfig config() const;
    static config::AuthConfig home(const config::AuthConfig& c, const Account& a);
    std::variant<config::AuthConfig, std::string> set_config(const config::ConfigPatch& patch);
    std::optional<Account> account() const;
    std::optional<Account> pending() const;
    void clear_pending(const config::AuthConfig& c);
    std::optional<AuthError> remember(const config::AuthConfig& c, const TokenResponse& r, const Account& a);
    void logout();
    void log(std::string_view area, std::string_view message) const;
    void log_result(std::string_view area, const AuthError* failure) const;

    static std::string token_key(const config::AuthConfig& c, const Account& a);
    static std::string legacy_key(const config::AuthConfig& c);
    static std::string pending_key(const config::AuthConfig& c);

    Outcome<std::string> token(bool force);
    // The access token in memory while it is still valid, else nothing: no lock but the cache's
    // own, no store and no network, so any thread may ask (`token(false)` answers the same).
    std::optional<std::string> valid_token() const { return cached(std::nullopt); }
    std::optional<std::string> refresh_token_of(const config::AuthConfig& c, const Account& a);
    Outcome<TokenResponse> silent_full(std::string_view area, const config::AuthConfig& c, const std::string& rt);
    static Account updated(const Account& a, const TokenResponse& r, const std::vector<std::string>& granted);

    // Every browser flow belongs to the attempt `begin_flow` gave it; a cancel or a newer attempt
    // ends it at whatever step it stands, even one before its browser opened.
    Outcome<Account> login(std::uint64_t flow, const std::optional<std::string>& hint, const BrowserOpener& opener,
                           const ReceiverFactory& factory);
    Outcome<TokenResponse> interactive(std::uint64_t flow, const config::AuthConfig& c,
                                       const std::vector<std::string>& scopes, const InteractiveOptions& options,
                                       const BrowserOpener& opener, const ReceiverFactory& factory);
    Outcome<Account> finish(const config::AuthConfig& c, const TokenResponse& full, const TokenResponse& first,
                            Account account);

    Outcome<Account> consent_interactive(std::uint64_t flow, const std::optional<std::string>& hint,
                                         const BrowserOpener& opener, const ReceiverFactory& factory);
    Outcome<std::optional<Account>> check_consent();
    Outcome<std::optional<Account>> refresh_scopes();

    Outcome<ConsentResult> admin_consent(std::uint64_t flow, const std::optional<std::string>& tenant,
                                         const BrowserOpener& opener, const ReceiverFactory& factory);
    std::string admin_consent_url(const std::optional<std::string>& tenant) const;

    std::optional<Account> decide_switch(bool keep_new);
    std::optional<std::string> tenant_of(const std::string& email) const;

    // A new attempt, taken when the page asks for a browser flow, before the flow's thread runs:
    // a cancel the page sends while the flow is still queued or talking to the keyring counts.
    std::uint64_t begin_flow() { return ++generation_; }
    // Ends the browser flow of the current attempt.
    void cancel();

    // The address of the publisher's help page that the consent address names for the
    // built-in application.
    static constexpr std::string_view HELP_PAGE = "https://drovanta.app/zustimmung";

    // How long one browser pass waits; tests shorten it.
    std::chrono::milliseconds browser_wait{BROWSER_WAIT};

private:
    struct CachedToken {
        std::string token;
        std::chrono::steady_clock::time_point expires_at, fetched_at;
    };
    std::optional<std::string> cached(std::optional<std::chrono::steady_clock::time_point> since) const;
    void clear_cache();
    void set_account(std::optional<Account> a);
    bool ended(std::uint64_t flow) const { return generation_.load() != flow; }
    void write_account(const std::filesystem::path& file, const Account& a) const;
    std::optional<Account> read_account(const std::filesystem::path& file) const;

    std::filesystem::path data_dir_;
    std::unique_ptr<store::TokenStore> store_;
    mutable std::mutex config_lock_, account_lock_, cache_lock_;
    std::mutex refresh_lock_;
    config::AuthConfig config_;
    std::optional<Account> account_;
    std::optional<CachedToken> cache_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace auth
