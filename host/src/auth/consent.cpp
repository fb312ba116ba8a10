/*
 * Obtains an account's Graph permissions and builds the address where an administrator approves
 * them for a directory. The user paths take a snapshot of the configuration first and report
 * through Outcome values: consent_interactive goes through the browser, check_consent retries a
 * waiting sign-in with its stored refresh token, and refresh_scopes asks again for an account
 * already signed in. They share the pending sign-in and the stored tokens. admin_consent stands
 * apart: it reads only the parameters of the redirect and receives no tokens, so it changes no
 * account by itself.
 */
#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "fsops/fsops.h"

// Consent for oneself, the consent check and the scope refresh; administrator consent and its
// address.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

// Works in two steps: the browser pass asks for the base and shared scopes, then its refresh token
// is used for a silent request with a fuller answer. A pending sign-in takes precedence over
// `hint`, both for the address and for the tenant. The body is a lambda so that every early return
// still reaches the one log_result call.
Outcome<Account> Auth::consent_interactive(std::uint64_t flow, const std::optional<std::string>& hint,
                                           const BrowserOpener& opener, const ReceiverFactory& factory) {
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
        auto r = interactive(flow, pass_config, concat({&BASE_SCOPES, &SHARED_SCOPES}), o, opener, factory);
        if (auto* e = error_of(r)) {
            // Both consent refusals leave here as admin_consent_required with an explaining
            // prefix, so the caller has one kind to handle. Other errors pass through unchanged.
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
            // A failure here is deliberately not returned: `full` remains the browser's answer,
            // and the sign-in finishes with what that answer granted.
            auto silent = silent_full("consent_self", home(c, account), *browser.refresh_token);
            if (auto* ok = std::get_if<TokenResponse>(&silent)) full = *ok;
        }
        return finish(c, full, browser, account);
    };
    auto result = run();
    log_result("consent_self", error_of(result));
    return result;
}

// Has three results: an error, an account once consent is there, or a successful but empty
// optional while approval is still outstanding. Callers must test the inner optional as well as
// the outcome.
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
            // Only interaction_required ends the waiting state, because the stored token can then
            // no longer be used silently. After other errors, such as a failed connection, the
            // pending sign-in stays for a later try.
            if (e->kind == Kind::interaction_required) clear_pending(c);
            return *e;
        }
        TokenResponse first;
        // No browser answer exists on this path, so finish gets a stand-alone one that holds
        // nothing but the stored refresh token.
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

// Without a signed-in account this falls back to check_consent, or to an empty success if nothing
// is pending. With one, it fetches a new token answer and replaces the account's scopes by those
// the answer grants, so permissions can also disappear.
Outcome<std::optional<Account>> Auth::refresh_scopes() {
    const auto c = config();
    const auto a = account();
    if (!a) {
        auto r = pending() ? check_consent() : Outcome<std::optional<Account>>(std::optional<Account>());
        log_result("refresh_scopes", error_of(r));
        return r;
    }
    Outcome<std::optional<Account>> result = [&]() -> Outcome<std::optional<Account>> {
        // Personal accounts have no IT department to approve anything, so the account is returned
        // as it is, without a request.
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
        // Two differences, one in each direction. Going from User.Read, Mail.Read to User.Read,
        // Files.Read logs "2 → 2 Berechtigungen", with Files.Read as new and Mail.Read as
        // withdrawn.
        const auto added = minus(fresh.scopes, a->scopes);
        const auto withdrawn = minus(a->scopes, fresh.scopes);
        std::string line = fmt::format("{} \xE2\x86\x92 {} Berechtigungen", a->scopes.size(), fresh.scopes.size());
        if (!added.empty()) line += ", neu: " + join(added, ", ");
        if (!withdrawn.empty()) line += ", zurückgenommen: " + join(withdrawn, ", ");
        log("refresh_scopes", line);
        // The new scopes are returned only after remember has succeeded; its error takes their
        // place otherwise.
        if (auto e = remember(c, answer, fresh)) return *e;
        return std::optional<Account>(fresh);
    }();
    log_result("refresh_scopes", error_of(result));
    return result;
}

// `flow` identifies this attempt: ended(flow) is checked before the receiver is made and again
// during the wait, so a cancelled attempt stops without an answer.
Outcome<ConsentResult> Auth::admin_consent(std::uint64_t flow, const std::optional<std::string>& tenant,
                                           const BrowserOpener& opener, const ReceiverFactory& factory) {
    const auto c = config();
    if (ended(flow)) return AuthError::cancelled();
    auto made = factory(c);
    if (auto* e = error_of(made)) return *e;
    auto receiver = std::move(std::get<0>(made));
    const std::string state = oauth::random_string(16);
    // The receiver must know the state before the browser opens, since the redirect can arrive at
    // once.
    receiver->expect_state(state);
    const std::string url = oauth::admin_consent_url(c, tenant, receiver->redirect_uri(), state);
    if (auto e = opener(url)) return AuthError::other(*e);
    auto waited = receiver->wait_or_cancel(browser_wait, [this, flow] { return ended(flow); });
    // The receiver is finished with as soon as the wait ends, so it is released before any result
    // is examined, on failure too.
    receiver.reset();
    if (auto* e = error_of(waited)) return *e;
    const auto& p = std::get<redirect::Params>(waited);
    auto it = p.find("state");
    if (it == p.end() || it->second != state)
        return AuthError::other(i18n::tr("Antwort geh\xC3\xB6rt nicht zu dieser Zustimmung (state)",
                                         "Response doesn't belong to this consent (state)"));
    ConsentResult r;
    // `ok` is set only if the redirect carries admin_consent; the comparison ignores case, so
    // "True" counts. The longer error_description is preferred to the bare error code.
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


}  // namespace auth
