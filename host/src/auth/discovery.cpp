/*
 * Finds the directory behind a mail address by fetching the OpenID configuration of its domain and
 * reading the tenant id out of the issuer. Failures give the same empty result as a domain without
 * a tenant, so callers cannot tell them apart.
 */
#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "auth/hint.h"
#include "auth/http.h"

// The tenant of a mail domain, from the identity platform's discovery document.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

std::optional<std::string> Auth::tenant_of(const std::string& email) const {
    auto domain = hint::discovery_domain(email);
    if (!domain) return std::nullopt;
    const auto c = config();
    // trim_slashes prevents a double slash when the configured host ends in "/".
    auto res = http::get(std::string(config::trim_slashes(c.authorityHost)) + "/" + *domain + "/v2.0/.well-known/openid-configuration");
    if (!res.response || res.response->status != 200) return std::nullopt;
    try {
        auto j = cmd::Json::parse(res.response->body);
        auto it = j.find("issuer");
        // The type is checked first because get<std::string> throws on any other JSON type.
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return hint::tenant_of_issuer(it->get<std::string>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}


}  // namespace auth
