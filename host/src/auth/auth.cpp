#include "auth/auth.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "auth/hint.h"
#include "auth/http.h"
#include "auth/log.h"
#include "fsops/fsops.h"
#include "i18n.h"

namespace auth {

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

namespace {

using oauth::Kind;
namespace fs = std::filesystem;

std::string lower(std::string_view s) {
    std::string o(s);
    for (auto& c : o)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return o;
}

bool eq_nocase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool contains_nocase(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return eq_nocase(s, name); });
}

std::vector<std::string> minus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    for (const auto& x : a)
        if (!contains_nocase(b, x)) out.push_back(x);
    return out;
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i];
    }
    return out;
}

std::vector<std::string> concat(std::initializer_list<const std::vector<std::string>*> lists) {
    std::vector<std::string> out;
    for (auto* l : lists) out.insert(out.end(), l->begin(), l->end());
    return out;
}

bool consent_kind(const AuthError& e) { return e.kind == Kind::admin_consent_required || e.kind == Kind::consent_declined; }

const AuthError* error_of(const auto& outcome) { return std::get_if<AuthError>(&outcome); }

std::string keychain(const std::string& text) { return i18n::tr("Schl\xC3\xBCsselbund: ", "Keychain: ") + text; }

constexpr std::string_view DEFAULT_SCOPE_SUFFIX = "/.default";

}  // namespace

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

std::string Auth::token_key(const config::AuthConfig& c, const Account& a) {
    return fmt::format("refresh:{}:{}:{}:{}", c.clientId, c.authorityHost, lower(a.tenantId), lower(a.userId));
}
std::string Auth::legacy_key(const config::AuthConfig& c) { return fmt::format("refresh:{}:{}", c.clientId, c.authorityHost); }
std::string Auth::pending_key(const config::AuthConfig& c) { return fmt::format("pending:{}:{}", c.clientId, c.authorityHost); }

void Auth::clear_pending(const config::AuthConfig& c) {
    store_->remove(pending_key(c));
    std::error_code ec;
    fs::remove(data_dir_ / "graph-pending.json", ec);
}

void Auth::log(std::string_view area, std::string_view message) const { log::append(data_dir_, area, message); }

void Auth::log_result(std::string_view area, const AuthError* failure) const {
    log(area, failure ? "Fehler: " + failure->display() : std::string("ok"));
}

std::optional<AuthError> Auth::remember(const config::AuthConfig& c, const TokenResponse& r, const Account& a) {
    if (r.refresh_token)
        if (auto e = store_->set(token_key(c, a), *r.refresh_token)) return AuthError::other(keychain(*e));
    std::error_code ec;
    fs::create_directories(data_dir_, ec);
    if (auto current = account(); current && !same_account(*current, a))
        write_account(data_dir_ / "graph-account-previous.json", *current);
    write_account(data_dir_ / "graph-account.json", a);
    set_account(a);
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t life = r.expires_in ? (*r.expires_in >= 300 ? *r.expires_in - 300 : 0) : 3300;
    std::lock_guard g(cache_lock_);
    cache_ = CachedToken{r.access_token, now + std::chrono::seconds(life), now};
    return std::nullopt;
}

void Auth::clear_cache() {
    std::lock_guard g(cache_lock_);
    cache_.reset();
}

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
    auto fresh = config::AuthConfig::load(data_dir_);
    // A token is only ever sent to the service it was issued for: a new Graph address ends the
    // sign-in just like a new authority.
    if (fresh.clientId != old.clientId || fresh.tenantId != old.tenantId || fresh.authorityHost != old.authorityHost ||
        fresh.graphBaseUrl != old.graphBaseUrl)
        logout();
    std::lock_guard g(config_lock_);
    config_ = fresh;
    return fresh;
}

// ---------------------------------------------------------------------------------------------
// Access tokens

std::optional<std::string> Auth::cached(std::optional<std::chrono::steady_clock::time_point> since) const {
    std::lock_guard g(cache_lock_);
    if (!cache_) return std::nullopt;
    if (std::chrono::steady_clock::now() >= cache_->expires_at) return std::nullopt;
    if (since && cache_->fetched_at <= *since) return std::nullopt;
    return cache_->token;
}

std::optional<std::string> Auth::refresh_token_of(const config::AuthConfig& c, const Account& a) {
    const std::string key = token_key(c, a);
    if (auto v = store_->get(key)) return v;
    auto old = store_->get(legacy_key(c));
    if (!old) return std::nullopt;
    if (!store_->set(key, *old)) store_->remove(legacy_key(c));
    return old;
}

Outcome<std::string> Auth::token(bool force) {
    const auto start = std::chrono::steady_clock::now();
    if (!force)
        if (auto t = cached(std::nullopt)) return *t;
    std::lock_guard guard(refresh_lock_);
    if (auto t = cached(force ? std::optional(start) : std::nullopt)) return *t;
    const auto c = config();
    const auto a = account();
    if (!a) return AuthError{Kind::interaction_required, i18n::tr("Nicht angemeldet", "Not signed in")};
    auto rt = refresh_token_of(c, *a);
    if (!rt) return AuthError{Kind::interaction_required, i18n::tr("Kein Refresh-Token", "No refresh token")};
    const auto h = home(c, *a);
    auto r = oauth::refresh(h, *rt, a->scopes);
    if (auto* e = error_of(r); e && consent_kind(*e)) {
        log("token", fmt::format("Berechtigungen nicht mehr erteilt ({}) \xE2\x80\x93 frage an, was noch erteilt ist (.default)",
                                 e->display()));
        r = oauth::refresh(h, *rt, {std::string(config::GRAPH_RESOURCE) + std::string(DEFAULT_SCOPE_SUFFIX)});
    }
    if (auto* e = error_of(r)) {
        log("token", "Erneuern gescheitert: " + e->display());
        if (e->kind == Kind::interaction_required || consent_kind(*e)) clear_cache();
        return *e;
    }
    const auto& answer = std::get<TokenResponse>(r);
    const auto names = oauth::granted(answer.scope.value_or(""));
    Account fresh = updated(*a, answer, names);
    if (auto lost = minus(a->scopes, fresh.scopes); !lost.empty())
        log("token", "zurückgenommen: " + join(lost, ", "));
    if (auto e = remember(c, answer, fresh)) return *e;
    return answer.access_token;
}

Account Auth::updated(const Account& a, const TokenResponse& r, const std::vector<std::string>& names) {
    std::optional<Account> from_token;
    if (r.id_token) {
        auto made = oauth::account_from(r);
        if (auto* acc = std::get_if<Account>(&made); acc && same_account(*acc, a)) from_token = *acc;
    }
    Account out = a;
    if (from_token && !from_token->name.empty()) out.name = from_token->name;
    if (from_token && !from_token->email.empty()) out.email = from_token->email;
    if (!names.empty()) out.scopes = names;
    if (from_token && from_token->directoryRoles && !from_token->directoryRoles->empty())
        out.directoryRoles = from_token->directoryRoles;
    return out;
}

Outcome<TokenResponse> Auth::silent_full(std::string_view area, const config::AuthConfig& c, const std::string& rt) {
    const bool quiet = area == "check_consent";
    const auto all = concat({&BASE_SCOPES, &SHARED_SCOPES, &ADMIN_SCOPES});
    const auto tiers12 = concat({&BASE_SCOPES, &SHARED_SCOPES});
    if (!quiet)
        log(area, fmt::format("still: frage alle {} Berechtigungen an (inkl. Admin: {})", all.size(), join(ADMIN_SCOPES, ", ")));
    auto r = oauth::refresh(c, rt, all);
    if (auto* e = error_of(r); e && consent_kind(*e)) {
        if (!quiet)
            log(area, fmt::format("still: Admin-Berechtigungen nicht erteilt ({}) \xE2\x80\x93 frage ohne sie an ({} Berechtigungen)",
                                  e->display(), tiers12.size()));
        r = oauth::refresh(c, rt, tiers12);
    }
    if (!quiet) {
        if (auto* e = error_of(r)) {
            log(area, "still: gescheitert: " + e->display());
        } else {
            const auto names = oauth::granted(std::get<TokenResponse>(r).scope.value_or(""));
            const auto missing = minus(ADMIN_SCOPES, names);
            log(area, fmt::format("still: erteilt {} Berechtigungen: {}; Admin fehlt: {}", names.size(), join(names, " "),
                                  missing.empty() ? std::string("nichts") : join(missing, ", ")));
        }
    }
    if (auto* e = error_of(r); e && consent_kind(*e) && area == "refresh_scopes") {
        log(area, fmt::format("still: auch ohne Admin-Berechtigungen nicht erteilt ({}) \xE2\x80\x93 frage an, was noch erteilt ist (.default)",
                              e->display()));
        r = oauth::refresh(c, rt, {std::string(config::GRAPH_RESOURCE) + std::string(DEFAULT_SCOPE_SUFFIX)});
    }
    if (quiet && oauth::ok(r))
        log(area, "still: erteilt " + join(oauth::granted(std::get<TokenResponse>(r).scope.value_or("")), " "));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Browser flows

Outcome<TokenResponse> Auth::interactive(const config::AuthConfig& c, const std::vector<std::string>& scopes,
                                         const InteractiveOptions& o, const BrowserOpener& opener,
                                         const ReceiverFactory& factory) {
    const std::uint64_t mine = ++generation_;
    auto made = factory(c);
    if (auto* e = error_of(made)) return *e;
    auto receiver = std::move(std::get<0>(made));
    const std::string redirect_uri = receiver->redirect_uri();
    const std::string verifier = oauth::random_string(48);
    const std::string challenge = oauth::challenge_of(verifier);
    const std::string state = oauth::random_string(16);
    receiver->expect_state(state);
    std::string url = oauth::url_with(std::string(config::trim_slashes(c.authorityHost)) + "/" + c.tenantId + "/oauth2/v2.0/authorize",
                                      {{"client_id", c.clientId},
                                       {"response_type", "code"},
                                       {"response_mode", "query"},
                                       {"redirect_uri", redirect_uri},
                                       {"scope", oauth::scope_text(scopes)},
                                       {"state", state},
                                       {"code_challenge", challenge},
                                       {"code_challenge_method", "S256"}});
    if (o.login_hint) url += "&login_hint=" + oauth::enc(*o.login_hint);
    if (o.domain_hint) url += "&domain_hint=" + oauth::enc(*o.domain_hint);
    if (o.prompt) url += "&prompt=" + oauth::enc(*o.prompt);
    if (auto e = opener(url)) return AuthError::other(*e);
    auto waited = receiver->wait_or_cancel(browser_wait, [this, mine] { return generation_.load() != mine; });
    receiver.reset();
    if (auto* e = error_of(waited)) return *e;
    const auto& params = std::get<redirect::Params>(waited);
    auto get = [&](const char* k) -> const std::string* {
        auto it = params.find(k);
        return it == params.end() ? nullptr : &it->second;
    };
    if (params.empty() || !get("state") || *get("state") != state)
        return AuthError::other(i18n::tr("Antwort geh\xC3\xB6rt nicht zu dieser Anmeldung (state)",
                                         "Response doesn't belong to this sign-in (state)"));
    if (auto* err = get("error")) {
        std::string description;
        if (auto* d = get("error_description"); d && !d->empty()) description = *d;
        else if (auto* s = get("error_subcode")) description = "error_subcode=" + *s;
        return AuthError::from_entra(*err, description);
    }
    if (auto* code = get("code")) {
        log("browser", "Code erhalten, tausche gegen Token");
        return oauth::exchange_code(c, *code, redirect_uri, verifier, scopes);
    }
    return AuthError::other(i18n::tr("Kein Code in der Antwort", "No code in the response"));
}

Outcome<Account> Auth::finish(const config::AuthConfig& c, const TokenResponse& full, const TokenResponse& first,
                              Account account) {
    account.scopes = oauth::granted(full.scope.value_or(""));
    TokenResponse keep;
    keep.access_token = full.access_token;
    keep.expires_in = full.expires_in;
    keep.refresh_token = full.refresh_token ? full.refresh_token : first.refresh_token;
    keep.scope = full.scope;
    clear_pending(c);
    if (auto e = remember(c, keep, account)) return *e;
    return account;
}

Outcome<Account> Auth::login(const std::optional<std::string>& hint, const BrowserOpener& opener,
                             const ReceiverFactory& factory) {
    log("login", "Start");
    const auto c = config();
    auto run = [&]() -> Outcome<Account> {
        if (c.clientId.empty())
            return AuthError::other(i18n::tr("Keine Client-ID eingerichtet (Unternehmenseinrichtung)",
                                             "No client ID set up (company setup)"));
        clear_pending(c);
        auto declined_is_cancel = [](Outcome<TokenResponse> r) {
            if (auto* e = std::get_if<AuthError>(&r); e && e->kind == Kind::consent_declined) e->kind = Kind::cancelled;
            return r;
        };
        if (c.tenantId == PERSONAL_TENANT_ID || c.tenantId == "consumers") {
            auto r = declined_is_cancel(interactive(c, BASE_SCOPES, {hint, std::nullopt, "select_account"}, opener, factory));
            if (auto* e = error_of(r)) return *e;
            auto a = oauth::account_from(std::get<TokenResponse>(r));
            if (auto* e = error_of(a)) return *e;
            if (auto e = remember(c, std::get<TokenResponse>(r), std::get<Account>(a))) return *e;
            return std::get<Account>(a);
        }
        auto first_r = interactive(c, BASIC_SCOPES, {hint, std::nullopt, "select_account"}, opener, factory);
        if (auto* e = error_of(first_r)) return *e;
        const TokenResponse first = std::get<TokenResponse>(first_r);
        auto made = oauth::account_from(first);
        if (auto* e = error_of(made)) return *e;
        const Account account = std::get<Account>(made);
        log("login", fmt::format("Stufe 1 ok (Mandant {}, Refresh-Token {} Zeichen)", account.tenantId,
                                 first.refresh_token ? first.refresh_token->size() : 0));
        const auto h = home(c, account);
        if (account.tenantId == PERSONAL_TENANT_ID) {
            auto r = declined_is_cancel(interactive(c, BASE_SCOPES, {account.email, std::string("consumers"), std::nullopt},
                                                    opener, factory));
            if (auto* e = error_of(r)) return *e;
            return finish(c, std::get<TokenResponse>(r), first, account);
        }
        auto full = silent_full("login", h, first.refresh_token.value_or(""));
        if (auto* ok = std::get_if<TokenResponse>(&full)) return finish(c, *ok, first, account);
        const AuthError& e = std::get<AuthError>(full);
        if (!consent_kind(e)) return e;
        log("login", fmt::format("Stufe 2: Freigabe fehlt ({})", e.display()));
        if (first.refresh_token)
            if (auto se = store_->set(pending_key(c), *first.refresh_token)) return AuthError::other(keychain(*se));
        std::error_code ec;
        fs::create_directories(data_dir_, ec);
        if (auto st = fsops::replace_file(data_dir_ / "graph-pending.json", oauth::to_file_text(account)); !st.ok())
            return AuthError::other(st.error().text);
        return AuthError{Kind::admin_consent_required,
                         i18n::english()
                             ? fmt::format("Approval missing for {} (tenant {}) \xE2\x80\x93 {}", account.email, account.tenantId, e.display())
                             : fmt::format("Freigabe fehlt f\xC3\xBCr {} (Mandant {}) \xE2\x80\x93 {}", account.email, account.tenantId, e.display())};
    };
    auto result = run();
    log_result("login", error_of(result));
    return result;
}

Outcome<Account> Auth::consent_interactive(const std::optional<std::string>& hint, const BrowserOpener& opener,
                                           const ReceiverFactory& factory) {
    log("consent_self", "Start");
    const auto c = config();
    const auto waiting = pending();
    auto run = [&]() -> Outcome<Account> {
        InteractiveOptions o;
        o.login_hint = waiting ? std::optional(waiting->email) : hint;
        if (waiting) o.domain_hint = waiting->tenantId;
        else if (o.login_hint && o.login_hint->find('@') != std::string::npos)
            o.domain_hint = o.login_hint->substr(o.login_hint->find('@') + 1);
        const auto pass_config = waiting ? home(c, *waiting) : c;
        auto r = interactive(pass_config, concat({&BASE_SCOPES, &SHARED_SCOPES}), o, opener, factory);
        if (auto* e = error_of(r)) {
            if (consent_kind(*e))
                return AuthError{Kind::admin_consent_required,
                                 i18n::tr("Microsoft verlangt die Freigabe durch die IT \xE2\x80\x93 ",
                                          "Microsoft requires approval by IT \xE2\x80\x93 ") + e->display()};
            return *e;
        }
        const TokenResponse& browser = std::get<TokenResponse>(r);
        auto made = oauth::account_from(browser);
        if (auto* e = error_of(made)) return *e;
        const Account& account = std::get<Account>(made);
        TokenResponse full = browser;
        if (browser.refresh_token) {
            auto silent = silent_full("consent_self", home(c, account), *browser.refresh_token);
            if (auto* ok = std::get_if<TokenResponse>(&silent)) full = *ok;
        }
        return finish(c, full, browser, account);
    };
    auto result = run();
    log_result("consent_self", error_of(result));
    return result;
}

Outcome<std::optional<Account>> Auth::check_consent() {
    const auto c = config();
    const auto waiting = pending();
    Outcome<std::optional<Account>> result = [&]() -> Outcome<std::optional<Account>> {
        if (!waiting) return AuthError{Kind::interaction_required, i18n::tr("Keine wartende Anmeldung", "No pending sign-in")};
        auto rt = store_->get(pending_key(c));
        if (!rt) return AuthError{Kind::interaction_required, i18n::tr("Kein Refresh-Token", "No refresh token")};
        auto r = silent_full("check_consent", home(c, *waiting), *rt);
        if (auto* e = error_of(r)) {
            if (consent_kind(*e)) return std::optional<Account>();
            if (e->kind == Kind::interaction_required) clear_pending(c);
            return *e;
        }
        TokenResponse first;
        first.refresh_token = *rt;
        auto done = finish(c, std::get<TokenResponse>(r), first, *waiting);
        if (auto* e = error_of(done)) return *e;
        return std::optional<Account>(std::get<Account>(done));
    }();
    // Still waiting for the administrator is no news: nothing is logged then.
    const bool still_waiting = oauth::ok(result) && !std::get<0>(result);
    if (!still_waiting) log_result("check_consent", error_of(result));
    return result;
}

Outcome<std::optional<Account>> Auth::refresh_scopes() {
    const auto c = config();
    const auto a = account();
    if (!a) {
        auto r = pending() ? check_consent() : Outcome<std::optional<Account>>(std::optional<Account>());
        log_result("refresh_scopes", error_of(r));
        return r;
    }
    Outcome<std::optional<Account>> result = [&]() -> Outcome<std::optional<Account>> {
        if (a->tenantId == PERSONAL_TENANT_ID || c.tenantId == PERSONAL_TENANT_ID || c.tenantId == "consumers") {
            log("refresh_scopes", "pers\xC3\xB6nliches Konto \xE2\x80\x93 keine IT-Freigabe n\xC3\xB6tig");
            return std::optional<Account>(*a);
        }
        auto rt = refresh_token_of(c, *a);
        if (!rt) return AuthError{Kind::interaction_required, i18n::tr("Kein Refresh-Token", "No refresh token")};
        auto r = silent_full("refresh_scopes", home(c, *a), *rt);
        if (auto* e = error_of(r)) {
            if (e->kind == Kind::interaction_required) clear_cache();
            return *e;
        }
        const auto& answer = std::get<TokenResponse>(r);
        Account fresh = updated(*a, answer, oauth::granted(answer.scope.value_or("")));
        const auto added = minus(fresh.scopes, a->scopes);
        const auto withdrawn = minus(a->scopes, fresh.scopes);
        std::string line = fmt::format("{} \xE2\x86\x92 {} Berechtigungen", a->scopes.size(), fresh.scopes.size());
        if (!added.empty()) line += ", neu: " + join(added, ", ");
        if (!withdrawn.empty()) line += ", zurückgenommen: " + join(withdrawn, ", ");
        log("refresh_scopes", line);
        if (auto e = remember(c, answer, fresh)) return *e;
        return std::optional<Account>(fresh);
    }();
    log_result("refresh_scopes", error_of(result));
    return result;
}

Outcome<ConsentResult> Auth::admin_consent(const std::optional<std::string>& tenant, const BrowserOpener& opener,
                                           const ReceiverFactory& factory) {
    const auto c = config();
    const std::uint64_t mine = ++generation_;
    auto made = factory(c);
    if (auto* e = error_of(made)) return *e;
    auto receiver = std::move(std::get<0>(made));
    const std::string state = oauth::random_string(16);
    receiver->expect_state(state);
    const std::string url = oauth::admin_consent_url(c, tenant, receiver->redirect_uri(), state);
    if (auto e = opener(url)) return AuthError::other(*e);
    auto waited = receiver->wait_or_cancel(browser_wait, [this, mine] { return generation_.load() != mine; });
    receiver.reset();
    if (auto* e = error_of(waited)) return *e;
    const auto& p = std::get<redirect::Params>(waited);
    auto it = p.find("state");
    if (it == p.end() || it->second != state)
        return AuthError::other(i18n::tr("Antwort geh\xC3\xB6rt nicht zu dieser Zustimmung (state)",
                                         "Response doesn't belong to this consent (state)"));
    ConsentResult r;
    if (auto a = p.find("admin_consent"); a != p.end()) r.ok = eq_nocase(a->second, "true");
    if (auto d = p.find("error_description"); d != p.end()) r.error = d->second;
    else if (auto e = p.find("error"); e != p.end()) r.error = e->second;
    if (auto t = p.find("tenant"); t != p.end()) r.tenant = t->second;
    return r;
}

std::string Auth::admin_consent_url(const std::optional<std::string>& tenant) const {
    const auto c = config();
    std::string redirect_uri;
    if (c.clientId.size() == 36 && eq_nocase(c.clientId, config::BUILT_IN_CLIENT_ID)) redirect_uri = std::string(HELP_PAGE);
    else if (c.redirectPort && *c.redirectPort != 0) redirect_uri = fmt::format("http://localhost:{}", *c.redirectPort);
    else redirect_uri = "http://localhost";
    return oauth::admin_consent_url(c, tenant, redirect_uri, oauth::random_string(8));
}

std::optional<Account> Auth::decide_switch(bool keep_new) {
    const auto c = config();
    const auto previous = read_account(data_dir_ / "graph-account-previous.json");
    std::error_code ec;
    fs::remove(data_dir_ / "graph-account-previous.json", ec);
    if (keep_new) {
        if (previous) store_->remove(token_key(c, *previous));
        log("switch", "neues Konto bleibt angemeldet");
        return account();
    }
    const auto current = account();
    // Going back with nowhere to go back to keeps the account that is signed in: giving up its
    // refresh token would sign the user out for nothing.
    if (!previous) {
        log("switch", "kein bisheriges Konto \xE2\x80\x93 Konto bleibt angemeldet");
        return current;
    }
    if (current) store_->remove(token_key(c, *current));
    clear_pending(c);
    clear_cache();
    std::optional<Account> back;
    if (store_->get(token_key(c, *previous))) {
        write_account(data_dir_ / "graph-account.json", *previous);
        back = previous;
        log("switch", "bisheriges Konto wieder angemeldet");
    } else {
        fs::remove(data_dir_ / "graph-account.json", ec);
        log("switch", "bisheriges Konto ohne Refresh-Token \xE2\x80\x93 neu anmelden");
    }
    set_account(back);
    return back;
}

std::optional<std::string> Auth::tenant_of(const std::string& email) const {
    auto domain = hint::discovery_domain(email);
    if (!domain) return std::nullopt;
    const auto c = config();
    auto res = http::get(std::string(config::trim_slashes(c.authorityHost)) + "/" + *domain + "/v2.0/.well-known/openid-configuration");
    if (!res.response || res.response->status != 200) return std::nullopt;
    try {
        auto j = nlohmann::json::parse(res.response->body);
        auto it = j.find("issuer");
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return hint::tenant_of_issuer(it->get<std::string>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void Auth::cancel() {
    log("browser", "abgebrochen");
    ++generation_;
}

}  // namespace auth
