/*
 * Turns the answers of the sign-in service into typed results and builds the requests and
 * addresses that lead to them. A code or a refresh token goes through post_form, which sends the
 * form, sorts a failure into an AuthError and hands a good body to parse_token_response;
 * account_from then reads the person from the ID token in that result. The functions keep no state
 * between calls, so order matters just in the protocol: the verifier from random_string has to
 * exist before challenge_of, and the same verifier goes to exchange_code. Query texts coming back
 * from the browser are split and decoded by parse_query and dec.
 */
#include "auth/oauth.h"

#include <cstdio>
#include <cstdlib>

#include <sodium.h>

#include "auth/http.h"
#include "auth/json_read.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/text.h"

namespace auth::oauth {

// ---------------------------------------------------------------------------------------------
// Errors

AuthError AuthError::cancelled() {
    return {Kind::cancelled, i18n::tr("Anmeldung abgebrochen", "Sign-in cancelled")};
}

// The prefix lets a receiver of plain text tell the kinds apart; `other` leaves the switch and
// returns the bare message.
std::string AuthError::display() const {
    switch (kind) {
    case Kind::interaction_required: return "interaction_required: " + message;
    case Kind::admin_consent_required: return "admin_consent_required: " + message;
    case Kind::consent_declined: return "consent_declined: " + message;
    case Kind::cancelled: return "cancelled: " + message;
    case Kind::other: break;
    }
    return message;
}

// Code and description are joined first and the order of the tests decides. An "invalid_grant"
// whose description holds AADSTS65001 becomes admin_consent_required, although the code alone
// would give interaction_required.
AuthError AuthError::from_entra(std::string_view code, std::string_view description) {
    std::string m(code);
    if (!description.empty()) {
        m += ": ";
        m += description;
    }
    auto has = [&](std::string_view s) { return m.find(s) != std::string::npos; };
    Kind k = Kind::other;
    // The numbered errors come first because they are more exact than the OAuth code sent with
    // them. The loose test for "admin" and "consent" follows, so that it cannot override
    // AADSTS65004, a refusal by the user.
    if (has("AADSTS65004")) k = Kind::consent_declined;
    else if (has("AADSTS65001") || has("AADSTS90094") || has("AADSTS90095") || has("AADSTS90008"))
        k = Kind::admin_consent_required;
    else if (code == "consent_required" || has("consent_required") || (has("admin") && has("consent")))
        k = Kind::admin_consent_required;
    else if (code == "invalid_grant" || code == "login_required" || code == "interaction_required")
        k = Kind::interaction_required;
    else if (code == "access_denied")
        k = Kind::consent_declined;
    return {k, std::move(m)};
}

// ---------------------------------------------------------------------------------------------
// Accounts

cmd::Json to_json(const Account& a) {
    cmd::Json j;
    j["name"] = a.name;
    j["email"] = a.email;
    j["tenantId"] = a.tenantId;
    j["userId"] = a.userId;
    j["scopes"] = a.scopes;
    // No list and an empty list stay different: without a value the key is missing, with an empty
    // list it is written as an empty array.
    if (a.directoryRoles) j["directoryRoles"] = *a.directoryRoles;
    return j;
}

std::string to_file_text(const Account& a) { return to_json(a).dump(2); }

std::optional<Account> account_from_text(std::string_view text) {
    auto j = json_read::strict(text);
    if (!j || !j->is_object()) return std::nullopt;
    // at() throws for a missing key and get() for a wrong type, so one catch turns every
    // incomplete record into nullopt and no half-filled account gets out.
    try {
        Account a;
        a.name = j->at("name").get<std::string>();
        a.email = j->at("email").get<std::string>();
        a.tenantId = j->at("tenantId").get<std::string>();
        a.userId = j->at("userId").get<std::string>();
        a.scopes = j->at("scopes").get<std::vector<std::string>>();
        // This is the one optional field: a missing key and a null both leave it without a value,
        // while a wrong type still rejects the record.
        if (auto it = j->find("directoryRoles"); it != j->end() && !it->is_null())
            a.directoryRoles = it->get<std::vector<std::string>>();
        return a;
    } catch (const cmd::Json::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Token requests

std::string scope_text(const std::vector<std::string>& scopes) {
    // The fixed scopes make the service send what the rest relies on: openid brings the ID token
    // that account_from needs, offline_access the refresh token. For the list {"User.Read"} the
    // result is "openid profile offline_access User.Read".
    std::string s = "openid profile offline_access";
    for (const auto& x : scopes) {
        s += ' ';
        s += x;
    }
    return s;
}

// The error is a bare text because post_form puts the translated introduction before it. Just
// access_token is required; the other fields may be missing.
std::variant<TokenResponse, std::string> parse_token_response(std::string_view body) {
    try {
        auto j = cmd::Json::parse(body);
        if (!j.is_object()) return std::string("invalid type: expected a token record");
        TokenResponse r;
        auto it = j.find("access_token");
        if (it == j.end()) return std::string("missing field `access_token`");
        r.access_token = it->get<std::string>();
        // Null counts as missing. A value of another type throws in get() and ends in the catch
        // below, so it fails the whole answer instead of being dropped.
        auto opt_text = [&](const char* key) -> std::optional<std::string> {
            auto f = j.find(key);
            if (f == j.end() || f->is_null()) return std::nullopt;
            return f->get<std::string>();
        };
        r.refresh_token = opt_text("refresh_token");
        r.scope = opt_text("scope");
        r.id_token = opt_text("id_token");
        if (auto f = j.find("expires_in"); f != j.end() && !f->is_null()) {
            // The type is tested by hand because a numeric conversion would quietly accept a
            // negative number or a fraction. 3599 passes; -1, 3599.5 and the text "3599" are
            // refused.
            if (!f->is_number_unsigned()) return std::string("invalid type for `expires_in`, expected u64");
            r.expires_in = f->get<std::uint64_t>();
        }
        return r;
    } catch (const cmd::Json::exception& e) {
        return std::string(e.what());
    }
}

Outcome<TokenResponse> post_form(const config::AuthConfig& c,
                                 const std::vector<std::pair<std::string, std::string>>& fields) {
    const std::string url = tenant_base(c, c.tenantId) + "/oauth2/v2.0/token";
    auto res = http::post_form(url, fields);
    // No response means that the exchange itself failed. An HTTP error status does have a response
    // and is handled below.
    if (!res.response)
        return AuthError::other(i18n::tr("Anmeldedienst nicht erreichbar: ", "Sign-in service not reachable: ") + res.error);
    const auto& r = *res.response;
    if (r.status >= 400) {
        // These defaults serve an error body that is not the expected JSON, such as an HTML page
        // from a proxy: the message becomes "error: " and the body. Each field is replaced on its
        // own, so a body with just one of them still contributes it.
        std::string code = "error", description = r.body;
        try {
            auto j = cmd::Json::parse(r.body);
            if (j.is_object()) {
                if (auto e = j.find("error"); e != j.end() && e->is_string()) code = e->get<std::string>();
                if (auto d = j.find("error_description"); d != j.end() && d->is_string()) description = d->get<std::string>();
            }
        } catch (const cmd::Json::exception&) {
        }
        return AuthError::from_entra(code, description);
    }
    // A status below 400 is no proof of a token; a body that cannot be read as one becomes an
    // error of kind `other`.
    auto parsed = parse_token_response(r.body);
    if (auto* e = std::get_if<std::string>(&parsed))
        return AuthError::other(i18n::tr("Antwort des Anmeldedienstes: ", "Sign-in service response: ") + *e);
    return std::get<TokenResponse>(std::move(parsed));
}

// The service compares redirect_uri with the one in the authorization request and the verifier
// with the challenge sent there, so both must be the values of the same sign-in attempt.
Outcome<TokenResponse> exchange_code(const config::AuthConfig& c, const std::string& code,
                                     const std::string& redirect_uri, const std::string& verifier,
                                     const std::vector<std::string>& scopes) {
    return post_form(c, {{"client_id", c.clientId},
                         {"grant_type", "authorization_code"},
                         {"code", code},
                         {"redirect_uri", redirect_uri},
                         {"code_verifier", verifier},
                         {"scope", scope_text(scopes)}});
}

// If the answer brings no new refresh token, the result has none either; the token passed in is
// not copied into it.
Outcome<TokenResponse> refresh(const config::AuthConfig& c, const std::string& refresh_token,
                               const std::vector<std::string>& scopes) {
    return post_form(c, {{"client_id", c.clientId},
                         {"grant_type", "refresh_token"},
                         {"refresh_token", refresh_token},
                         {"scope", scope_text(scopes)}});
}

// ---------------------------------------------------------------------------------------------
// ID token

namespace {
// A claim of another type is treated like a missing one, so an odd claim leaves a field empty and
// does not fail the account.
std::optional<std::string> text_claim(const cmd::Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

Outcome<Account> account_from(const TokenResponse& r) {
    if (!r.id_token) return AuthError::other(i18n::tr("Kein ID-Token", "No ID token"));
    const std::string& t = *r.id_token;
    // The token has the form header.payload.signature. For "h.p.s" the first cut leaves "p.s" and
    // the second "p"; without a second dot the remainder is taken whole.
    const auto dot = t.find('.');
    if (dot == std::string::npos) return AuthError::other("ID-Token unlesbar");
    std::string payload = t.substr(dot + 1);
    payload = payload.substr(0, payload.find('.'));
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    if (sodium_init() < 0) return AuthError::other("libsodium");
    // Decoding turns four characters into at most three bytes, so a buffer of the encoded length
    // is large enough.
    std::string bytes(payload.size(), '\0');
    std::size_t len = 0;
    // Padding was stripped above because this variant refuses "=". With no end pointer given, a
    // character outside the alphabet makes the call fail instead of stopping there quietly.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return AuthError::other("Invalid base64url in the ID token");
    // Without this cut the unused zero bytes at the end would reach the JSON parser and make it
    // fail.
    bytes.resize(len);
    cmd::Json j;
    try {
        j = cmd::Json::parse(bytes);
    } catch (const cmd::Json::exception& e) {
        return AuthError::other(e.what());
    }
    if (!j.is_object()) return AuthError::other("invalid type: expected a map of claims");
    Account a;
    a.name = text_claim(j, "name").value_or("");
    // The first claim that is not empty wins: an empty preferred_username falls through to email
    // and then to upn. If none has text, the address stays empty.
    for (const char* k : {"preferred_username", "email", "upn"}) {
        auto v = text_claim(j, k);
        if (v && !v->empty()) {
            a.email = *v;
            break;
        }
    }
    a.tenantId = text_claim(j, "tid").value_or("");
    a.userId = text_claim(j, "oid").value_or("");
    // Without the claim directoryRoles has no value, which differs from an empty array, where the
    // roles are known to be none. Entries that are not text are skipped.
    if (auto w = j.find("wids"); w != j.end() && w->is_array()) {
        std::vector<std::string> roles;
        for (const auto& e : *w)
            if (e.is_string()) roles.push_back(e.get<std::string>());
        a.directoryRoles = std::move(roles);
    }
    // The scopes come from the token answer and not from the ID token; an answer without `scope`
    // gives an empty list.
    a.scopes = granted(r.scope.value_or(""));
    return a;
}

// Splits at white space, strips the resource prefix and leaves out the sign-in scopes. "openid
// User.Read" gives just "User.Read"; order and duplicates are kept.
std::vector<std::string> granted(std::string_view text) {
    const std::string prefix = std::string(config::GRAPH_RESOURCE) + "/";
    std::vector<std::string> out;
    std::size_t i = 0;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < text.size()) {
        while (i < text.size() && ws(text[i])) ++i;
        std::size_t s = i;
        while (i < text.size() && !ws(text[i])) ++i;
        // An empty word means that the loop above ran over trailing blanks to the end of the text.
        if (s == i) break;
        std::string_view w = text.substr(s, i - s);
        while (w.starts_with(prefix)) w.remove_prefix(prefix.size());
        // The test runs after the prefix is removed, so a prefixed "openid" is dropped too.
        if (w == "email" || w == "openid" || w == "profile" || w == "offline_access") continue;
        out.emplace_back(w);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Random texts and addresses

std::string base64url(std::string_view bytes) {
    if (sodium_init() < 0) {
        std::fputs("Zufallszahlen des Betriebssystems\n", stderr);
        std::abort();
    }
    // The computed length counts the closing zero byte: 32 bytes need 44, of which 43 are text.
    // The resize below cuts the string to the text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// `n` counts random bytes, not characters: 32 give a text of 43 characters, the shortest length
// PKCE allows for a verifier. If the library cannot start, the program ends rather than go on with
// predictable values.
std::string random_string(std::size_t n) {
    if (sodium_init() < 0) {
        std::fputs("Zufallszahlen des Betriebssystems\n", stderr);
        std::abort();
    }
    std::string bytes(n, '\0');
    randombytes_buf(bytes.data(), n);
    return base64url(bytes);
}

std::string challenge_of(std::string_view verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // The hash covers the verifier's characters as they are sent later, not the random bytes
    // behind them; the service does the same calculation on the text.
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string admin_consent_url(const config::AuthConfig& c, const std::optional<std::string>& tenant,
                              const std::string& redirect_uri, const std::string& state) {
    std::string t = tenant.value_or(c.tenantId);
    // Personal accounts have no administrator who could consent, so the two aliases that include
    // them are replaced by the one for organisations. A concrete tenant is kept.
    if (t == "consumers" || t == "common") t = "organizations";
    const std::string base = tenant_base(c, t) + "/v2.0/adminconsent";
    return url_with(base, {{"client_id", c.clientId},
                           {"scope", std::string(config::GRAPH_RESOURCE) + "/.default"},
                           {"redirect_uri", redirect_uri},
                           {"state", state}});
}

std::string tenant_base(const config::AuthConfig& c, std::string_view tenant) {
    std::string segment = enc(tenant);
    if (segment == "." || segment == "..") segment = segment == "." ? "%2E" : "%2E%2E";
    return std::string(config::trim_slashes(c.authorityHost)) + "/" + segment;
}

// Values are encoded but names are written as given, so names must need no encoding. `base` must
// not have a query yet, since "?" is added in each case.
std::string url_with(std::string_view base, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out(base);
    out += '?';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += '&';
        out += pairs[i].first;
        out += '=';
        out += enc(pairs[i].second);
    }
    return out;
}

std::string enc(std::string_view text) { return text::percent_encode(text); }

std::string dec(std::string_view t) {
    auto hv = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // At least three characters must be left, so the two reads below stay inside the text.
        // "%41" gives 4 * 16 + 1 = 65, the letter A; "%4" at the end and "%zz" are copied
        // unchanged.
        if (t[i] == '%' && t.size() - i >= 3) {
            const int hi = hv(t[i + 1]), lo = hv(t[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += t[i] == '+' ? ' ' : t[i];
    }
    // The UTF-8 step waits until all bytes are there, because one character may be spread over
    // several escapes: "%C3%BC" is two bytes that form "ü" together.
    return fsops::utf8_lossy(bytes);
}

std::map<std::string, std::string> parse_query(std::string_view q) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    // The index may equal the size: a trailing "&" then gives one empty piece, and the next start
    // lies past the end and stops the loop.
    while (i <= q.size()) {
        std::size_t amp = q.find('&', i);
        if (amp == std::string_view::npos) amp = q.size();
        std::string_view piece = q.substr(i, amp - i);
        i = amp + 1;
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        // Decoding follows the split, so an encoded "&" or "=" stays part of its value. The first
        // "=" divides, so "code=a=b" has the value "a=b"; of a repeated name the last value stays.
        out[dec(piece.substr(0, eq))] = dec(piece.substr(eq + 1));
    }
    return out;
}

}  // namespace auth::oauth
