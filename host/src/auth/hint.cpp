/*
 * Judges mail addresses and issuers as plain text, without any request. An address is reduced to
 * its lower-case domain, which then decides whether it is personal and whether a discovery request
 * may name it; the issuer from such a request is reduced to a tenant id.
 */
#include "auth/hint.h"

#include "auth/config.h"
#include "lib/text.h"

namespace auth::hint {

namespace {

// Microsoft (6), Apple (2), Google (2), Proton (2), Yahoo (1), AOL (1) and three German
// consumer mail providers.
constexpr std::string_view PERSONAL[] = {"outlook", "hotmail", "live", "msn", "passport", "windowslive",
                                         "icloud", "me", "gmail", "googlemail", "proton", "protonmail",
                                         "yahoo", "aol", "gmx", "web", "t-online"};

bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

using text::trim;

std::string domain_of(std::string_view address) {
    const auto at = address.rfind('@');
    return text::ascii_lower(at == std::string_view::npos ? address : address.substr(at + 1));
}

}  // namespace

// Only the first label counts, so "outlook.com" and "outlook.de" both match, while "mail.gmx.net"
// does not because its first label is "mail".
bool personal_domain(std::string_view address) {
    const std::string d = domain_of(address);
    const std::string_view first = std::string_view(d).substr(0, d.find('.'));
    for (auto p : PERSONAL)
        if (first == p) return true;
    return false;
}

std::optional<std::string> discovery_domain(std::string_view address) {
    if (personal_domain(address)) return std::nullopt;
    const std::string d = domain_of(trim(address));
    if (d.empty() || d.find('.') == std::string::npos) return std::nullopt;
    // The result becomes a path segment of the discovery address, so only lower-case letters,
    // digits, dots and hyphens pass. A "/" or a non-ASCII letter yields nothing.
    for (char c : d)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
    return d;
}

std::optional<std::string> tenant_of_issuer(std::string_view issuer) {
    while (!issuer.empty() && issuer.back() == '/') issuer.remove_suffix(1);
    while (issuer.ends_with("/v2.0")) issuer.remove_suffix(5);
    // With the version suffix removed, the tenant is the last path segment: ".../<guid>/v2.0"
    // leaves the GUID. Anything that is not a GUID gives nothing.
    const auto slash = issuer.rfind('/');
    std::string_view last = slash == std::string_view::npos ? issuer : issuer.substr(slash + 1);
    if (!config::is_guid(last) || last == config::PERSONAL_TENANT_ID) return std::nullopt;
    return std::string(last);
}

std::optional<std::string> system_account_hint() {
    auto v = text::env_any("DROVANTA_ACCOUNT_HINT");
    if (!v) return std::nullopt;
    std::string_view t = trim(*v);
    const auto at = t.find('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    if (t.find('.', at + 1) == std::string_view::npos) return std::nullopt;
    for (char c : t)
        if (ws(c)) return std::nullopt;
    return v;
}

}  // namespace auth::hint
