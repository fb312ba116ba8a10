#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "fsops/fsops.h"
#include "auth/http.h"

// Access tokens from the cache or a silent refresh.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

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


}  // namespace auth
