#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "fsops/fsops.h"

// The interactive sign-in in stages: one browser pass, completing a sign-in, the two-stage
// login with its personal-account paths.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

Outcome<TokenResponse> Auth::interactive(std::uint64_t flow, const config::AuthConfig& c,
                                         const std::vector<std::string>& scopes, const InteractiveOptions& o,
                                         const BrowserOpener& opener, const ReceiverFactory& factory) {
    if (ended(flow)) return AuthError::cancelled();
    auto made = factory(c);
    if (auto* e = error_of(made)) return *e;
    auto receiver = std::move(std::get<0>(made));
    const std::string redirect_uri = receiver->redirect_uri();
    const std::string verifier = oauth::random_string(48);
    const std::string challenge = oauth::challenge_of(verifier);
    const std::string state = oauth::random_string(16);
    receiver->expect_state(state);
    std::string url = oauth::url_with(oauth::tenant_base(c, c.tenantId) + "/oauth2/v2.0/authorize",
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
    auto waited = receiver->wait_or_cancel(browser_wait, [this, flow] { return ended(flow); });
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

Outcome<Account> Auth::login(std::uint64_t flow, const std::optional<std::string>& hint,
                             const BrowserOpener& opener, const ReceiverFactory& factory) {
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
            auto r = declined_is_cancel(interactive(flow, c, BASE_SCOPES, {hint, std::nullopt, "select_account"}, opener, factory));
            if (auto* e = error_of(r)) return *e;
            auto a = oauth::account_from(std::get<TokenResponse>(r));
            if (auto* e = error_of(a)) return *e;
            if (auto e = remember(c, std::get<TokenResponse>(r), std::get<Account>(a))) return *e;
            return std::get<Account>(a);
        }
        auto first_r = interactive(flow, c, BASIC_SCOPES, {hint, std::nullopt, "select_account"}, opener, factory);
        if (auto* e = error_of(first_r)) return *e;
        const TokenResponse first = std::get<TokenResponse>(first_r);
        auto made = oauth::account_from(first);
        if (auto* e = error_of(made)) return *e;
        const Account account = std::get<Account>(made);
        log("login", fmt::format("Stufe 1 ok (Mandant {}, Refresh-Token {} Zeichen)", account.tenantId,
                                 first.refresh_token ? first.refresh_token->size() : 0));
        const auto h = home(c, account);
        if (account.tenantId == PERSONAL_TENANT_ID) {
            auto r = declined_is_cancel(interactive(flow, c, BASE_SCOPES, {account.email, std::string("consumers"), std::nullopt},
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


}  // namespace auth
