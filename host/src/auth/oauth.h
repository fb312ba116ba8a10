// The protocol layer of the sign-in: token requests to the identity platform's v2.0 token
// endpoint, the error kinds every failure is sorted into, the account read from an ID token,
// and the small pieces around the browser (random texts, addresses, percent-encoding).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json.h"

#include "auth/config.h"

namespace auth::oauth {

enum class Kind { interaction_required, admin_consent_required, consent_declined, cancelled, other };

struct AuthError {
    Kind kind = Kind::other;
    std::string message;

    // The kind's prefix ("interaction_required: " …) and the message; for `other` the message.
    std::string display() const;
    static AuthError from_entra(std::string_view code, std::string_view description);
    static AuthError other(std::string m) { return {Kind::other, std::move(m)}; }
    // The user ended the browser step.
    static AuthError cancelled();
};

struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> scope;
    std::optional<std::string> id_token;
};

template <class T>
using Outcome = std::variant<T, AuthError>;

template <class T>
bool ok(const Outcome<T>& o) { return o.index() == 0; }

struct Account {
    std::string name{}, email{}, tenantId{}, userId{};
    std::vector<std::string> scopes{};
    std::optional<std::vector<std::string>> directoryRoles{};
};

// The account's JSON form, keys in order; directoryRoles left out when none.
cmd::Json to_json(const Account& a);
// Pretty form of the account files: two spaces, no line break after the closing brace.
std::string to_file_text(const Account& a);
// Reads an account; nullopt for anything but a complete record.
std::optional<Account> account_from_text(std::string_view text);

Outcome<TokenResponse> post_form(const config::AuthConfig& c,
                                 const std::vector<std::pair<std::string, std::string>>& fields);
Outcome<TokenResponse> exchange_code(const config::AuthConfig& c, const std::string& code,
                                     const std::string& redirect_uri, const std::string& verifier,
                                     const std::vector<std::string>& scopes);
Outcome<TokenResponse> refresh(const config::AuthConfig& c, const std::string& refresh_token,
                               const std::vector<std::string>& scopes);
// "openid profile offline_access" and the scopes, joined with blanks.
std::string scope_text(const std::vector<std::string>& scopes);
// Reads a token answer; the reader's error text on failure.
std::variant<TokenResponse, std::string> parse_token_response(std::string_view body);

Outcome<Account> account_from(const TokenResponse& r);
std::vector<std::string> granted(std::string_view scope_text);

std::string random_string(std::size_t bytes);
std::string base64url(std::string_view bytes);
// The S256 challenge of a PKCE verifier.
std::string challenge_of(std::string_view verifier);
std::string admin_consent_url(const config::AuthConfig& c, const std::optional<std::string>& tenant,
                              const std::string& redirect_uri, const std::string& state);
std::string url_with(std::string_view base, const std::vector<std::pair<std::string, std::string>>& pairs);
std::string enc(std::string_view text);
// The authority followed by "/" and the tenant as one percent-encoded path segment: a tenant
// from the environment or the ID token is used unchecked, and a "?", "#", "/" or line break in
// it must not rewrite the address (nor "." or ".." stand for a step in the path).
std::string tenant_base(const config::AuthConfig& c, std::string_view tenant);
std::string dec(std::string_view text);
std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace auth::oauth
