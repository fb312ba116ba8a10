/*
 * Keeps the sign-in state consistent across memory, the account files in the data directory and
 * the token store. A successful sign-in ends in remember, which stores the refresh token, records
 * the account and fills the access-token cache; logout undoes these in an order that still lets it
 * find the keys. Configuration, account and cache have a mutex apiece, and getters hand out
 * copies, so callers work on snapshots. These mutexes are not recursive: no method here may hold
 * one while calling another method that takes it.
 */
#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "fsops/fsops.h"

// The sign-in service's state, its account files and token keys, remember, logout and the
// configuration switch; cancel of a waiting browser flow.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

// offline_access is the scope that asks the authority for a refresh token, which remember needs to
// keep a sign-in beyond one access token.
const std::vector<std::string> OPENID_SCOPES = {"openid", "profile", "offline_access"};
const std::vector<std::string> BASIC_SCOPES = {"User.Read"};
const std::vector<std::string> BASE_SCOPES = {"User.Read",           "Mail.ReadWrite",    "Mail.Send",
                                              "MailboxSettings.Read", "Calendars.ReadWrite", "Contacts.ReadWrite",
                                              "Tasks.ReadWrite",     "Notes.ReadWrite",   "Files.ReadWrite.All"};
const std::vector<std::string> SHARED_SCOPES = {"Mail.ReadWrite.Shared",      "Mail.Send.Shared",
                                                "Calendars.ReadWrite.Shared", "Contacts.ReadWrite.Shared",
                                                "Team.ReadBasic.All",         "Channel.ReadBasic.All",
                                                "ChannelMessage.Send",        "Chat.ReadWrite",
                                                "Notes.ReadWrite.All",        "Sites.Read.All"};
const std::vector<std::string> ADMIN_SCOPES = {"TeamMember.Read.All", "Channel.Create", "ChannelMessage.Read.All",
                                               "ChannelMessage.ReadWrite"};


// Both ids must match: the same user id under another tenant counts as a different account. Case
// is ignored, in step with the lowercasing in token_key.
bool same_account(const Account& a, const Account& b) {
    return eq_nocase(a.tenantId, b.tenantId) && eq_nocase(a.userId, b.userId);
}

Auth::Auth(fs::path data_dir, std::unique_ptr<store::TokenStore> store)
    : data_dir_(std::move(data_dir)), store_(std::move(store)) {
    account_ = read_account(data_dir_ / "graph-account.json");
    config_ = config::AuthConfig::load(data_dir_);
}

config::AuthConfig Auth::config() const {
    std::lock_guard g(config_lock_);
    return config_;
}

// Replaces "common" by the account's own tenant, so later requests go to the tenant that issued
// its tokens. Other values, "organizations" included, stay as configured.
config::AuthConfig Auth::home(const config::AuthConfig& c, const Account& a) {
    config::AuthConfig h = c;
    if (c.tenantId == "common") h.tenantId = a.tenantId;
    return h;
}

std::optional<Account> Auth::account() const {
    std::lock_guard g(account_lock_);
    return account_;
}

void Auth::set_account(std::optional<Account> a) {
    std::lock_guard g(account_lock_);
    account_ = std::move(a);
}

std::optional<Account> Auth::read_account(const fs::path& file) const {
    auto text = fsops::read_text(file);
    if (!text) return std::nullopt;
    return oauth::account_from_text(*text);
}

void Auth::write_account(const fs::path& file, const Account& a) const {
    (void)fsops::replace_file(file, oauth::to_file_text(a));
}

std::optional<Account> Auth::pending() const { return read_account(data_dir_ / "graph-pending.json"); }

// Tenant and user are lowercased so that one account has one entry: tenant "AB-1" and user "Cd"
// end in ":ab-1:cd" however the ids were spelled. Changing this format orphans the tokens stored
// under it.
std::string Auth::token_key(const config::AuthConfig& c, const Account& a) {
    return fmt::format("refresh:{}:{}:{}:{}", c.clientId, c.authorityHost, ascii_lower(a.tenantId), ascii_lower(a.userId));
}
std::string Auth::legacy_key(const config::AuthConfig& c) { return fmt::format("refresh:{}:{}", c.clientId, c.authorityHost); }
std::string Auth::pending_key(const config::AuthConfig& c) { return fmt::format("pending:{}:{}", c.clientId, c.authorityHost); }

// The pending token and its account file go together. The error_code overload keeps a missing file
// from throwing, so this may be called with nothing pending.
void Auth::clear_pending(const config::AuthConfig& c) {
    store_->remove(pending_key(c));
    std::error_code ec;
    fs::remove(data_dir_ / "graph-pending.json", ec);
}

void Auth::log(std::string_view area, std::string_view message) const { log::append(data_dir_, area, message); }

void Auth::log_result(std::string_view area, const AuthError* failure) const {
    log(area, failure ? "Fehler: " + failure->display() : std::string("ok"));
}

// The store comes first: when it refuses the refresh token, the error returns before the files,
// the account in memory or the cache have changed. A response without a refresh token leaves the
// stored one alone.
std::optional<AuthError> Auth::remember(const config::AuthConfig& c, const TokenResponse& r, const Account& a) {
    if (r.refresh_token)
        if (auto e = store_->set(token_key(c, a), *r.refresh_token)) return AuthError::other(keychain(*e));
    std::error_code ec;
    fs::create_directories(data_dir_, ec);
    // Must run before set_account, while the old account is still known. Signing in again as the
    // same account skips it, so the record of the previous one survives.
    if (auto current = account(); current && !same_account(*current, a))
        write_account(data_dir_ / "graph-account-previous.json", *current);
    write_account(data_dir_ / "graph-account.json", a);
    set_account(a);
    const auto now = std::chrono::steady_clock::now();
    // The token counts as expired five minutes early, so a request does not set out with one about
    // to lapse: 3600 gives 3300 seconds, 200 gives 0 rather than wrapping around. Without a stated
    // lifetime 3300 is used.
    const std::uint64_t life = r.expires_in ? (*r.expires_in >= 300 ? *r.expires_in - 300 : 0) : 3300;
    std::lock_guard g(cache_lock_);
    cache_ = CachedToken{r.access_token, now + std::chrono::seconds(life), now};
    return std::nullopt;
}

void Auth::clear_cache() {
    std::lock_guard g(cache_lock_);
    cache_.reset();
}

// Store keys are built from the accounts, so the tokens are removed before the files and the
// account in memory that name them.
void Auth::logout() {
    log("logout", "abgemeldet");
    const auto c = config();
    if (auto a = account()) store_->remove(token_key(c, *a));
    store_->remove(legacy_key(c));
    if (auto prev = read_account(data_dir_ / "graph-account-previous.json")) store_->remove(token_key(c, *prev));
    std::error_code ec;
    fs::remove(data_dir_ / "graph-account-previous.json", ec);
    clear_pending(c);
    fs::remove(data_dir_ / "graph-account.json", ec);
    set_account(std::nullopt);
    clear_cache();
}

std::variant<config::AuthConfig, std::string> Auth::set_config(const config::ConfigPatch& patch) {
    const auto old = config();
    auto saved = config::save_patch(data_dir_, patch);
    if (!saved.config) return saved.error;
    // Loaded afresh instead of taking saved.config, because load also applies the environment,
    // which the file does not contain.
    auto fresh = config::AuthConfig::load(data_dir_);
    // A token is only ever sent to the service it was issued for: a new Graph address ends the
    // sign-in just like a new authority.
    if (fresh.clientId != old.clientId || fresh.tenantId != old.tenantId || fresh.authorityHost != old.authorityHost ||
        fresh.graphBaseUrl != old.graphBaseUrl)
        logout();
    // Taken after logout for two reasons: logout calls config(), which locks the same mutex, and
    // it needs the old client and authority to find the stored tokens.
    std::lock_guard g(config_lock_);
    config_ = fresh;
    return fresh;
}

// ---------------------------------------------------------------------------------------------
// Access tokens

void Auth::cancel() {
    log("browser", "abgebrochen");
    // Nothing is interrupted here; the flow finds out when it next compares numbers. A flow
    // holding 4 has ended once this makes the counter 5.
    ++generation_;
}


}  // namespace auth
