/*
 * Decides what happens to one HTTP request: admit can refuse it by its headers before the body is
 * read, and handle then routes it. Health is answered here, pairing waits for the user through
 * Inner::pair, and the other known paths need a bearer token before Inner::forward passes them to
 * the interface. No state is kept in these functions; what requests share lives in Inner. Pairing
 * and requests that reach the token check leave a log entry, while health, unknown paths, wrong
 * methods and unreadable bodies do not.
 */
#include "api/server.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/peer.h"
#include "i18n.h"
#include "lib/text.h"

namespace api::server {

namespace {

bool same_ascii(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Trims spaces and tabs and lowers ASCII letters only, so " LocalHost:8080 " becomes
// "localhost:8080" and other bytes stay as they are.
std::string folded(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::string out(v);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The port may be left out, but if given it must be the server's own: on port 8080 both
// "localhost" and "localhost:8080" pass, "localhost:9000" doesn't.
bool host_allowed(std::string_view value, std::uint16_t port) {
    const std::string v = folded(value);
    const std::string p = ":" + std::to_string(port);
    for (std::string_view h : {"127.0.0.1", "localhost", "[::1]"})
        if (v == h || v == std::string(h) + p) return true;
    return false;
}

bool origin_allowed(std::string_view value, std::uint16_t port) {
    const std::string v = folded(value);
    const std::string p = ":" + std::to_string(port);
    for (std::string_view h : {"http://127.0.0.1", "http://localhost", "http://[::1]"})
        if (v == std::string(h) + p) return true;
    return false;
}

// The request headers handed on to the interface, in the spelling it receives whatever case the
// caller used. Authorization isn't among them, so that header stays in the host.
constexpr std::array<std::string_view, 6> FORWARDED_HEADERS = {
    "mcp-protocol-version", "mcp-method", "mcp-name", "accept", "content-type", "mcp-session-id"};

constexpr std::string_view REALM = "Bearer realm=\"drov:anta Zivevuve\"";

std::uint64_t ms_since(std::chrono::steady_clock::time_point t) {
    const auto d = std::chrono::steady_clock::now() - t;
    // Raised to at least 0 before the cast, since a negative count would turn into a huge unsigned
    // number.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// Only an expired token is reported as invalid_token; a missing or unknown one gets the bare
// realm, so a client can tell the two apart.
Reply unauthorized(bool expired) {
    Reply r = expired ? Reply::error(401, i18n::tr("Token abgelaufen.", "Token expired."))
                      : Reply::error(401, i18n::tr("Token fehlt oder wurde widerrufen.", "Token missing or revoked."));
    r.headers.emplace_back("WWW-Authenticate",
                           expired ? std::string(REALM) + ", error=\"invalid_token\"" : std::string(REALM));
    return r;
}

Reply only_post() {
    Reply r = Reply::error(405, "Nur POST.");
    r.headers.emplace_back("Allow", "POST");
    return r;
}

// The token of an "Authorization" value: "Bearer " or "bearer " and the rest, trimmed.
std::optional<std::string> bearer(const std::optional<std::string>& value) {
    if (!value || value->size() < 7) return std::nullopt;
    if (!value->starts_with("Bearer ") && !value->starts_with("bearer ")) return std::nullopt;
    // "Bearer abc" gives "abc". "Bearer " alone gives an empty token rather than nothing, which
    // client_for then turns away for its missing prefix.
    std::string_view token(*value);
    token.remove_prefix(7);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    return std::string(token);
}

// All or nothing: one unknown or non-text entry rejects the whole list, while an empty array
// passes as an empty list.
std::optional<std::vector<clients::Scope>> scopes_of(const cmd::Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<clients::Scope> out;
    for (const auto& s : value) {
        if (s == "read") out.push_back(clients::Scope::read);
        else if (s == "write") out.push_back(clients::Scope::write);
        else return std::nullopt;
    }
    return out;
}

Reply pairing(Inner& inner, const Incoming& in, const std::string& path, const std::string& body, std::uint16_t port) {
    const auto doc = cmd::parse_json(body);
    std::string name;
    // Both scopes are asked for unless the body holds a valid list. A body that isn't a JSON
    // object is no error either; it leaves the name empty and the scopes as they are here.
    std::vector<clients::Scope> scopes{clients::Scope::read, clients::Scope::write};
    if (doc.is_object()) {
        if (auto it = doc.find("name"); it != doc.end() && it->is_string()) name = it->get<std::string>();
        if (auto it = doc.find("scopes"); it != doc.end())
            if (auto s = scopes_of(*it)) scopes = *s;
    }
    // The caller is looked up through a function, so that Inner::pair searches /proc only once the
    // request has got the single pending place.
    auto outcome = inner.pair(name, scopes, [&] { return peer::caller_of(in.peer_port, port); });
    Reply reply;
    if (auto* ok = std::get_if<Paired>(&outcome)) {
        reply = Reply::json(200, clients::to_json(clients::Created{ok->client, ok->token}));
    } else {
        const auto& failed = std::get<PairFailure>(outcome);
        reply = Reply::error(failed.status, failed.message);
    }
    // Written after the wait, so the time logged includes the user's thinking. The client id stays
    // empty even when pairing succeeded.
    inner.record({now_iso(), std::nullopt, name.empty() ? i18n::tr("Freigabe", "Approval") : name, in.method, path,
                  reply.status, ms_since(in.arrived)});
    return reply;
}

}  // namespace

std::optional<std::string> header(const Incoming& request, std::string_view name) {
    for (const auto& [n, v] : request.headers)
        if (same_ascii(n, name)) return v;
    return std::nullopt;
}

std::optional<Reply> admit(const Incoming& request, std::uint16_t port) {
    const auto refused = [] {
        return Reply::error(403, i18n::tr("Nur lokale Programme dürfen zugreifen.", "Only local programs may connect."));
    };
    // Only a header that was sent is checked; its absence alone refuses nothing.
    if (auto host = header(request, "host"); host && !host_allowed(*host, port)) return refused();
    if (auto origin = header(request, "origin"); origin && !origin_allowed(*origin, port)) return refused();
    // No preflight is ever granted: a browser page may not call the API.
    if (request.method == "OPTIONS") return Reply{403, "", std::nullopt, {}};
    return std::nullopt;
}

// A tool call whose params name "search" gives "tools/call search". The name goes before the uri,
// even when it isn't text and so adds nothing. Unparsable JSON gives "mcp", and JSON without a
// text method, such as an array, gives "?".
std::string target_of(std::string_view kind, std::string_view path, std::string_view body) {
    if (kind != "mcp") return std::string(path);
    const auto doc = cmd::parse_json(body);
    if (doc.is_discarded()) return "mcp";
    std::string m = "?";
    if (doc.is_object())
        if (auto it = doc.find("method"); it != doc.end() && it->is_string()) m = it->get<std::string>();
    const cmd::Json* d = nullptr;
    if (doc.is_object()) {
        if (auto params = doc.find("params"); params != doc.end() && params->is_object()) {
            if (auto n = params->find("name"); n != params->end()) d = &*n;
            else if (auto u = params->find("uri"); u != params->end()) d = &*u;
        }
    }
    if (d && d->is_string()) return m + " " + d->get<std::string>();
    return m;
}

Reply handle(Inner& inner, const Incoming& in, BodyRead read, std::string body, std::uint16_t port) {
    const auto q = in.target.find('?');
    // Without a "?" the position is npos and the whole target is the path. "/mcp?x=1" splits into
    // "/mcp" and "x=1".
    const std::string path = in.target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : in.target.substr(q + 1);

    // The outcome of reading the body comes before the routes, so a body over the limit gets 413
    // even on an unknown path.
    if (read == BodyRead::overloaded) return overloaded();
    if (read == BodyRead::too_large) return Reply::error(413, i18n::tr("Anfrage zu groß.", "Request too large."));
    // The body is placed in a JSON string on its way to the interface, and JSON text has to be
    // UTF-8.
    if (read == BodyRead::failed || !text::is_utf8(body))
        return Reply::error(400, i18n::tr("Inhalt ist kein UTF-8.", "Content isn't UTF-8."));

    std::string kind;
    if (path == "/mcp") {
        if (in.method != "POST") return only_post();
        kind = "mcp";
    } else if (path == "/api/v1/pair") {
        // Pairing needs no token, since it is the way to get one; the user's approval takes its
        // place.
        if (in.method != "POST") return only_post();
        return pairing(inner, in, path, body, port);
    } else if (path == "/api/v1/health" && in.method == "GET") {
        return Reply::json(200, cmd::Json{{"api", "v1"},
                                          {"mcp", "/mcp"},
                                          {"name", "drov:anta Zivevuve"},
                                          {"openapi", "/api/v1/openapi.json"},
                                          {"rest", "/api/v1"},
                                          {"version", inner.version()}});
    } else if (path.starts_with("/api/v1/")) {
        kind = "rest";
    } else {
        return Reply::error(404, i18n::tr("Unbekannter Pfad.", "Unknown path."));
    }

    // Reads kind and body by reference, so it may only be called before both are moved into the
    // Forward below.
    const auto log = [&](const std::optional<clients::Client>& c, std::uint16_t status) {
        inner.record({now_iso(), c ? std::optional(c->id) : std::nullopt, c ? c->name : i18n::tr("ohne Token", "no token"),
                      in.method, target_of(kind, path, body), status, ms_since(in.arrived)});
    };
    const auto token = bearer(header(in, "authorization"));
    const auto found = token ? inner.client_for(*token) : Inner::Lookup{};
    if (!found.client || found.expired) {
        Reply r = unauthorized(found.expired);
        // An expired token is logged under its client's name, an unknown one as no token.
        log(found.client, r.status);
        return r;
    }

    // The target has to be worked out now, because kind and body are moved away before the reply
    // is there. Time, status and duration are filled in afterwards.
    LogEntry entry{"", found.client->id, found.client->name, in.method, target_of(kind, path, body), 0, 0};
    Forward f;
    f.kind = std::move(kind);
    f.method = in.method;
    f.path = path;
    f.query = query;
    for (std::string_view name : FORWARDED_HEADERS)
        if (auto v = header(in, name)) f.headers.emplace_back(std::string(name), std::move(*v));
    f.client = std::move(*found.client);
    f.client.hash.clear();  // the public form
    f.body = std::move(body);
    Reply reply = inner.forward(std::move(f));
    entry.at = now_iso();
    entry.status = reply.status;
    entry.ms = ms_since(in.arrived);
    inner.record(std::move(entry));
    return reply;
}

}  // namespace api::server
